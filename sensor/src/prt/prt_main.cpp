// Component "PRT": its requests, its once-a-second timer, the scans of the adapters and the
// network list they keep.

#include "sensor/src/prt/prt.h"

#include "common/NsiWifiRecords.h"
#include "common/NsiProtoInfo.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"
#include "sensor/src/nsi/nsi_api.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

// The position of a name is the level number passed to the log calls: 0 for status lines, 1 for
// BSS events, 2 for the station summary.
const char* const prtLevels[] = {"Status", "ShowAP", "ShowSTA", nullptr};

// Status values placed in replies: kLength for a Monitor request that is too short, kUnspec for a
// bad channel list or a list reply without a message, kPriv for a connection that is not master,
// kUnknown for an unhandled request type.
constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kUnknown = 0x0F00;
constexpr uint16_t kUnspec = 0x0F03;
constexpr uint16_t kLength = 0x0F07;
constexpr uint16_t kPriv = 0x0F09;

uint32_t nowS(const prtCtx_t* ctx)
{
    return ctx->env.now ? ctx->env.now() : static_cast<uint32_t>(std::time(nullptr));
}

// A big-endian 16-bit value at the end of a record being built.
void put16(std::vector<uint8_t>& r, uint16_t v)
{
    r.push_back(static_cast<uint8_t>(v >> 8));
    r.push_back(static_cast<uint8_t>(v));
}

bool supported(uint16_t f) { return std::find(std::begin(prt_Supported), std::end(prt_Supported), f) != std::end(prt_Supported); }

std::string macText(const std::array<uint8_t, 6>& m)
{
    char b[24];
    std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// The mode a log line shows: "a" above 2484 MHz, else from the highest and lowest rates.
const char* mode(const prtNetwork_t& n)
{
    if (n.channel > 2484)
        return "a";
    int hi = 0, lo = 1000;
    bool has11 = false;
    for (uint8_t r : n.rates) {
        // The top bit of an 802.11 rate byte marks a basic rate and is masked off. The rest counts
        // units of 500 kbit/s, so 22 is 11 Mbit/s and 4 is 2 Mbit/s.
        const int v = r & 0x7F;
        if (!v)
            continue;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
        has11 |= v == 22;
    }
    const bool first = has11 || lo <= 4;
    if (hi > 22)
        return first ? "b+g" : "g";
    return first ? "b" : "??";
}

void showBss(const prtNetwork_t& n, bool detected, int rssi)
{
    // Leaves before the address and SSID texts are built when the level is off.
    if (!deLog2Enabled(prt_Log(), 1))
        return;
    deLog2Printf(prt_Log(), 1, "%s %s %s[%d]%s CF=%u %s BI=%u SSID=%s", (n.flags & 2) ? "IBSS" : "BSS",
                 macText(n.bssid).c_str(), detected ? "Detected" : "Undetected", rssi, (n.flags & 4) ? "*" : "",
                 n.channel, mode(n), n.beacon, prt_SsidText(n.ssid.data(), n.ssidLen).c_str());
}

// Logs the event only once its record is in the batch. False means nothing was queued: ageNetworks
// then keeps the network for another try, and prt_UpdateBss does not add a new one.
bool queueBss(prtCtx_t* ctx, const prtNetwork_t& n, bool detected)
{
    uint8_t rec[60];
    prt_BssRecord(n, detected, rec);
    if (!prt_Queue(ctx, rec, sizeof rec))
        return false;
    // The signal is read back from the finished record, so the log shows the value sent. The cast
    // restores the sign: 0xC4 becomes -60.
    showBss(n, detected, static_cast<int8_t>(rec[46]));
    return true;
}

// Consumes the request whether or not a reply message was had, so callers must not touch req
// afterwards. On 0 they return without sending anything.
peMsgHandle_t replyMsg(prtCtx_t* ctx, peMsgHandle_t req, uint32_t len, uint8_t** out)
{
    // Allocated before the request is freed, because the connection id is read from the request.
    peMsgHandle_t h = nsi_MsgAlloc(ctx->env.nsi, nsi_MsgConnId(req), NSI_MSG_REPLY, len, ctx->comp, out);
    nsi_MsgFree(ctx->env.nsi, req);
    return h;
}

void protoInfo(prtCtx_t* ctx, peMsgHandle_t req)
{
    using P = NsiProtoInfo;
    // The record grows in a vector because the offset of each later section is known only when the
    // sections before it are complete. The header fields are filled in along the way and the total
    // length last.
    std::vector<uint8_t> r(P::headerBytes);
    nsi_Put16(r.data() + 2, P::answerType);
    nsi_Put16(r.data() + P::status, 0);
    r[P::supportedCount] = static_cast<uint8_t>(std::size(prt_Supported));
    r[P::nicValue] = 0xF8;
    nsi_Put16(r.data() + P::form, P::form1);
    r[P::seenCount] = static_cast<uint8_t>(std::min<size_t>(ctx->seen.size(), 255));
    r[P::adapterCount] = static_cast<uint8_t>(std::min<size_t>(ctx->adapters.size(), 255));
    nsi_Put16(r.data() + P::supportedAt, P::headerBytes);
    for (uint16_t f : prt_Supported)
        put16(r, f);
    // The offset stays 0 when there is no seen channel; the adapter offset below follows the same
    // rule.
    if (!ctx->seen.empty())
        nsi_Put16(r.data() + P::seenAt, static_cast<uint16_t>(r.size()));
    for (size_t i = 0; i < ctx->seen.size() && i < 255; ++i)
        put16(r, ctx->seen[i]);
    if (!ctx->adapters.empty())
        nsi_Put16(r.data() + P::adaptersAt, static_cast<uint16_t>(r.size()));
    int pos = 0;
    for (const prtAdapter_t& a : ctx->adapters) {
        // An adapter without a name is shown as the last digit of its position: the first is "0"
        // and the eleventh is "0" again. Cutting the texts at 254 lets the length with its
        // terminating zero fit in one byte.
        std::string name = a.info.name.empty() ? std::to_string(pos % 10) : a.info.name.substr(0, 254);
        const std::string desc = a.info.description.substr(0, 254);
        // An adapter's fields in their order (NsiProtoInfo::Adapter).
        for (int k = 3; k >= 0; --k)
            r.push_back(static_cast<uint8_t>(a.info.driverVersion >> (8 * k)));
        r.insert(r.end(), a.info.mac.begin(), a.info.mac.end());
        r.push_back(static_cast<uint8_t>(name.size() + 1));
        // Length 0 means that no description follows, not even a terminating zero.
        r.push_back(static_cast<uint8_t>(desc.empty() ? 0 : desc.size() + 1));
        r.insert(r.end(), name.begin(), name.end());
        r.push_back(0);
        if (!desc.empty()) {
            r.insert(r.end(), desc.begin(), desc.end());
            r.push_back(0);
        }
        ++pos;
        if (r.size() > 1800)
            break;  // the record stays within one message
    }
    nsi_Put16(r.data(), static_cast<uint16_t>(r.size()));
    uint8_t* out = nullptr;
    peMsgHandle_t h = replyMsg(ctx, req, static_cast<uint32_t>(r.size()), &out);
    if (!h)
        return;
    std::memcpy(out, r.data(), r.size());
    nsi_Send(h, static_cast<uint32_t>(r.size()));
}

// Reads the channels and flags from ctx->mon, so a successful reply must be built after the new
// settings are stored. Any other status gives the bare 10-byte header with zeros behind the
// status.
void monitorReply(prtCtx_t* ctx, peMsgHandle_t req, uint16_t status)
{
    std::vector<uint8_t> r(10);
    nsi_Put16(r.data() + 2, 0x4101);
    nsi_Put16(r.data() + 4, status);
    if (status == kOk) {
        const bool withSeen = (ctx->mon.flags & 0x20) && !ctx->seen.empty();
        r[6] = static_cast<uint8_t>(14 | (withSeen ? 0x10 : 0));
        // Counts the monitored channels alone. With 3 monitored and 5 seen channels appended, the
        // record is 10 + 6 + 10 = 26 bytes long.
        r[7] = static_cast<uint8_t>(ctx->mon.channels.size());
        nsi_Put16(r.data() + 8, 10);
        for (uint16_t f : ctx->mon.channels)
            put16(r, f);
        if (withSeen)
            for (uint16_t f : ctx->seen)
                put16(r, f);
    }
    nsi_Put16(r.data(), static_cast<uint16_t>(r.size()));
    uint8_t* out = nullptr;
    peMsgHandle_t h = replyMsg(ctx, req, static_cast<uint32_t>(r.size()), &out);
    if (!h)
        return;
    std::memcpy(out, r.data(), r.size());
    nsi_Send(h, static_cast<uint32_t>(r.size()));
}

// Handles a request in two stages: it is parsed and checked in local variables, then stored in
// ctx->mon. A refused request therefore leaves the running settings as they were.
void protoMonitor(prtCtx_t* ctx, peMsgHandle_t req)
{
    const uint32_t conn = nsi_MsgConnId(req);
    const bool master = ctx->env.isMaster ? ctx->env.isMaster(conn) : nsi_IsMaster(ctx->env.nsi, conn);
    if (!master) {
        nsi_SendStatus(ctx->env.nsi, req, kPriv);
        return;
    }
    const uint8_t* q = static_cast<const uint8_t*>(peMsgGetDataPtr(req));
    // The length the message states and the bytes really received can differ; the smaller one
    // bounds every read below.
    const uint32_t len = std::min<uint32_t>(nsi_RxLength(q), peMsgGetDataLen(req));
    // The last fixed field is the 16-bit list offset at byte 16, so 18 bytes are the minimum.
    if (len <= 17) {
        deLog2Printf(prt_Log(), 0, "Bad Monitor len=%u", len);
        monitorReply(ctx, req, kLength);
        return;
    }
    const uint32_t interval = nsi_Get16(q + 4);
    const uint8_t flags = q[6] & 0xE0;
    const uint32_t scanReq = nsi_Get16(q + 10);
    uint32_t get = q[12];
    const uint32_t nf = q[15], off = nsi_Get16(q + 16);
    std::vector<uint16_t> chans;
    // Without flags or channels the list is not read and chans stays empty, which switches
    // monitoring off below.
    if (flags && nf) {
        // The list must start at an even offset behind the 18 fixed bytes and end within the
        // message: three channels at offset 18 need len to be at least 24. The 32-bit sum cannot
        // wrap with a 16-bit offset and an 8-bit count.
        if ((off & 1) || off < 18 || off + 2 * nf > len) {
            deLog2Printf(prt_Log(), 0, "Bad Monitor len=%u off=%u nf=%u", len, off, nf);
            monitorReply(ctx, req, kUnspec);
            return;
        }
        for (uint32_t i = 0; i < nf && chans.size() < PRT_MAX_CHANNELS; ++i) {
            const uint16_t f = nsi_Get16(q + off + 2 * i);
            // Unsupported and repeated channels are skipped without an error, so the reply may
            // list fewer than were asked for.
            if (supported(f) && std::find(chans.begin(), chans.end(), f) == chans.end())
                chans.push_back(f);
        }
    }
    prtMonitor_t& m = ctx->mon;
    // The comparison uses the period as requested, before it is limited below. A request for 3
    // with get 0 gives a scan period of 6 and a get period of 3; 10 with get 4 is kept as it is.
    if (get == 0 || get > scanReq)
        get = scanReq;
    m.reportInterval = interval ? interval : 20;
    m.scanPeriod = (scanReq == 0 || scanReq > 60 || scanReq < 6) ? 6 : scanReq;
    m.getPeriod = get;
    m.scanCd = m.scanPeriod;
    m.getCd = m.getPeriod;
    // Zero makes the first summary due at the next timer tick instead of after a full interval.
    m.summaryCd = 0;
    if (chans.empty()) {
        deLog2Puts(prt_Log(), 0, "Monitor with 0 freqs specified");
        // The reset also zeroes the scan period and the report interval, so the timer neither
        // scans nor summarises, and it forgets the connection. It comes before the reply, which
        // then reports no channels.
        m = prtMonitor_t{};
        monitorReply(ctx, req, kOk);
        return;
    }
    m.conn = conn;
    m.seq = 0;
    m.channels = chans;
    m.flags = flags;
    deLog2Printf(prt_Log(), 0, "Mon %d chans, int=%u, scan=%u, get=%u", static_cast<int>(chans.size()), m.reportInterval,
                 m.scanPeriod, m.getPeriod);
    // Sent before the scan, so the answer is handed over ahead of the events that the scan
    // produces.
    monitorReply(ctx, req, kOk);
    prt_Scan(ctx, true);
}

// Answers from the stored network list without starting a scan: flag 1 marks the networks found by
// the latest one. The limit of 255 fits the one-byte count and keeps the length, at most 12 + 60 *
// 255 = 15312, within 16 bits.
void apList(prtCtx_t* ctx, peMsgHandle_t req)
{
    std::vector<const prtNetwork_t*> seen;
    for (const prtNetwork_t& n : ctx->networks)
        if ((n.flags & 1) && seen.size() < 255)
            seen.push_back(&n);
    uint8_t* out = nullptr;
    const uint32_t len = seen.empty() ? 9 : 12 + 60 * static_cast<uint32_t>(seen.size());
    // replyMsg is not used here because it frees the request even on failure, and the request is
    // still needed for the short reply.
    peMsgHandle_t h = nsi_MsgAlloc(ctx->env.nsi, nsi_MsgConnId(req), NSI_MSG_REPLY, len, ctx->comp, &out);
    if (!h) {
        // No message to be had: the short reply in the request's place, which holds more than the
        // request's own 4 bytes.
        uint8_t* r = static_cast<uint8_t*>(peMsgGetDataPtr(req));
        if (peMsgGetRoom(req) < 9) {
            nsi_SendStatus(ctx->env.nsi, req, kUnspec);
            return;
        }
        nsi_Put16(r, 9);
        nsi_Put16(r + 2, 0x4105);
        nsi_Put16(r + 4, kUnspec);
        r[6] = 0;
        r[7] = 0;
        r[8] = 60;
        nsi_Send(req, 9);
        return;
    }
    nsi_MsgFree(ctx->env.nsi, req);
    // Bytes 9 to 11 are not set below, so they must be cleared. An empty list has a message of 9
    // bytes, and clearing 12 would run past it.
    std::memset(out, 0, len < 12 ? len : 12);
    nsi_Put16(out, static_cast<uint16_t>(len));
    nsi_Put16(out + 2, 0x4105);
    nsi_Put16(out + 4, kOk);
    out[6] = seen.empty() ? 0 : 12;                    // offset of the first record
    out[7] = static_cast<uint8_t>(seen.size());        // records
    out[8] = 60;                                       // record size
    for (size_t i = 0; i < seen.size(); ++i)
        prt_BssRecord(*seen[i], true, out + 12 + 60 * i);
    nsi_Send(h, len);
}

// Clearing the networks queues no lost events. After a new Monitor request they are detected and
// announced afresh.
void forgetSettings(prtCtx_t* ctx)
{
    ctx->mon = prtMonitor_t{};
    ctx->networks.clear();
}

}  // namespace

deLog2Module_t* prt_Log() { return deLog2Named("PRT", prtLevels, {7, 0, 0}); }

// protoInfo sends the values in this order, two bytes each, so the table takes 84 bytes of that
// record.
const uint16_t prt_Supported[42] = {2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447, 2452, 2457, 2462, 2467, 2472, 2484,
                                    5170, 5180, 5190, 5200, 5210, 5220, 5230, 5240, 5260, 5280, 5300, 5320, 5500, 5520,
                                    5540, 5560, 5580, 5600, 5620, 5640, 5660, 5680, 5700, 5745, 5765, 5785, 5805, 5825};

// Returns null when memory runs out. The caller owns the context and releases it with prtDestroy.
prtCtx_t* prtCreate(std::unique_ptr<platform::WlanApi> wlan, const prtEnv_t& env)
{
    auto* ctx = new (std::nothrow) prtCtx_t{};
    if (!ctx)
        return nullptr;
    ctx->wlan = std::move(wlan);
    ctx->env = env;
    return ctx;
}

// A batch still being collected is freed without being sent. A null context is accepted.
void prtDestroy(prtCtx_t* ctx)
{
    if (ctx && ctx->batch)
        nsi_MsgFree(ctx->env.nsi, ctx->batch);
    delete ctx;
}

void prtRegister(prtCtx_t* ctx)
{
    // Static, so the address passed on stays valid after this function returns.
    static const peComponentDef_t def = {prt_Init, prt_MsgRcv, prt_Timeout};
    peComponentRegister(PRT_COMP_ID, &def, 0, 3, "PRT", ctx);
}

bool prt_Monitored(const prtCtx_t* ctx, uint16_t channel)
{
    return std::find(ctx->mon.channels.begin(), ctx->mon.channels.end(), channel) != ctx->mon.channels.end();
}

int prt_Init(peComponentId_t compId, void* context)
{
    auto* ctx = static_cast<prtCtx_t*>(context);
    ctx->comp = compId;
    deLog2Register(prt_Log());
    ctx->timer = peTimerCreate(peTimeToTicks(2, 1000), 2, 1, compId, nullptr);
    nsi_RegisterModule(ctx->env.nsi, compId, 0x4000);
    // No monitor flags are set yet, so this first pass finds adapters and channels but queues no
    // network events.
    prt_Scan(ctx, true);
    if (ctx->adapters.empty())
        deLog2Puts(prt_Log(), 0, "No 802.11 Card Present -- BSS Data Not Available");
    return 0;
}

// Each branch passes the message on to be answered or freed, so it must not be used after the
// switch.
void prt_MsgRcv(peComponentId_t, void* context, peMsgHandle_t msg)
{
    auto* ctx = static_cast<prtCtx_t*>(context);
    // Fewer than 4 bytes cannot hold the length and type, so such a message is freed without a
    // reply.
    if (peMsgGetId(msg) != NSI_MSG_RX || peMsgGetDataLen(msg) < 4) {
        peMsgFree(msg);
        return;
    }
    const uint8_t* q = static_cast<const uint8_t*>(peMsgGetDataPtr(msg));
    switch (nsi_RxType(q)) {
    case 0x4000: protoInfo(ctx, msg); break;
    case 0x4001: protoMonitor(ctx, msg); break;
    case 0x4005: apList(ctx, msg); break;
    case NSI_NOTICE_DOWN:
        // Monitoring ends only when the connection that set it goes down; the loss of another one
        // leaves it running.
        if (nsi_MsgConnId(msg) == ctx->mon.conn)
            forgetSettings(ctx);
        nsi_SendStatus(ctx->env.nsi, msg, 0);
        break;
    case NSI_NOTICE_UP: nsi_SendStatus(ctx->env.nsi, msg, 0); break;
    default: nsi_SendStatus(ctx->env.nsi, msg, kUnknown); break;
    }
}

void prt_Timeout(peComponentId_t, void* context, peTimerHandle_t)
{
    auto* ctx = static_cast<prtCtx_t*>(context);
    prtMonitor_t& m = ctx->mon;
    if (m.scanPeriod) {
        // A scan request and a plain read of the results have separate countdowns, both restarted
        // in prt_Scan. With a scan period of 10 and a get period of 4, the results are read at
        // ticks 4 and 8, and tick 10 reads them and requests a scan.
        if (m.scanCd <= 1) {
            prt_Scan(ctx, true);
        } else {
            --m.scanCd;
            if (m.getCd <= 1)
                prt_Scan(ctx, false);
            else
                --m.getCd;
        }
    }
    if (m.reportInterval) {
        // The countdown runs whether or not summaries are wanted; flag 0x40 decides only whether
        // one is sent when it ends.
        if (m.summaryCd <= 1) {
            m.summaryCd = m.reportInterval;
            if (m.flags & 0x40)
                prt_SendSummary(ctx);
        } else {
            --m.summaryCd;
        }
    }
    // Summary records queued above leave in this tick instead of waiting for the next scan.
    prt_SendBatch(ctx);
}

namespace {

// A scanned BSS on channel ch as a network seen by the adapter.
prtNetwork_t networkOf(const platform::WlanBss& b, uint16_t ch, const decltype(prtNetwork_t::adapter)& adapter)
{
    prtNetwork_t c;
    c.channel = ch;
    c.flags = static_cast<uint8_t>((b.privacy ? 4 : 0) | (b.ibss ? 2 : 0));
    c.ssidLen = static_cast<uint8_t>(std::min<size_t>(b.ssid.size(), 32));
    std::copy(b.ssid.begin(), b.ssid.begin() + c.ssidLen, c.ssid.begin());
    c.bssid = b.bssid;
    c.adapter = adapter;
    // At most 8 rates are kept. Unused slots stay zero, which the rate loop in mode() skips, and
    // an empty list makes prt_UpdateBss ignore the network.
    std::copy(b.rates.begin(), b.rates.begin() + std::min<size_t>(b.rates.size(), 8), c.rates.begin());
    c.beacon = static_cast<uint16_t>(std::min<uint32_t>(b.beaconPeriod, 0xFFFF));
    // Only a negative reading counts as a sample, and -130 is stored as -127. Otherwise rssiCount
    // stays 0 and prt_UpdateBss ignores the candidate.
    if (b.hasRssi && b.rssiDbm < 0) {
        const int r = std::max(b.rssiDbm, -127);
        c.rssiMax = c.rssiMin = static_cast<int8_t>(r);
        c.rssiSum = r;
        c.rssiCount = 1;
    }
    return c;
}

// The adapters not present in this scan go; the seen channels become those of the rest.
void dropRemovedAdapters(prtCtx_t* ctx)
{
    for (auto it = ctx->adapters.begin(); it != ctx->adapters.end();) {
        if (it->present) {
            ++it;
            continue;
        }
        deLog2Printf(prt_Log(), 0, "802.11 Card Removed: %s",
                     (it->info.description.empty() ? it->info.name : it->info.description).c_str());
        // erase returns the following element, so the loop must not advance again.
        it = ctx->adapters.erase(it);
        if (ctx->adapters.empty())
            deLog2Puts(prt_Log(), 0, "No 802.11 Card Present -- BSS Data Not Available");
    }
    // Rebuilt from scratch, so a channel that only a removed adapter had seen disappears. The
    // result is unsorted until prt_Scan sorts it.
    ctx->seen.clear();
    for (const prtAdapter_t& a : ctx->adapters)
        for (uint16_t ch : a.channels)
            if (std::find(ctx->seen.begin(), ctx->seen.end(), ch) == ctx->seen.end() && ctx->seen.size() < 255)
                ctx->seen.push_back(ch);
}

// Networks: seen ones are fresh; others are dropped, a monitored one reported lost after 13 s.
void ageNetworks(prtCtx_t* ctx)
{
    const prtMonitor_t& m = ctx->mon;
    const uint32_t now = nowS(ctx);
    for (auto it = ctx->networks.begin(); it != ctx->networks.end();) {
        if (it->flags & 1) {
            it->lastSeen = now;
            ++it;
            continue;
        }
        // A network that is no longer monitored skips this block and is erased without a lost
        // event.
        if ((m.flags & 0x80) && prt_Monitored(ctx, it->channel)) {
            // A network last seen at second 1000 is kept through 1012 and reported lost from 1013
            // on. If the event cannot be queued, the entry stays and the next scan tries again.
            if (now - it->lastSeen < PRT_LOST_AFTER_S || !queueBss(ctx, *it, false)) {
                ++it;
                continue;
            }
        }
        it = ctx->networks.erase(it);
    }
}

}  // namespace

// Works by marking and sweeping: the seen flag of each network and the present flag of each
// adapter are cleared, set again for whatever this pass finds, and those left unmarked are then
// dropped or aged.
void prt_Scan(prtCtx_t* ctx, bool requestScan)
{
    prtMonitor_t& m = ctx->mon;
    // A pass with a scan request also reads the results, so it restarts both countdowns; a plain
    // read restarts this one alone.
    m.getCd = m.getPeriod;
    if (requestScan)
        m.scanCd = m.scanPeriod;
    for (prtNetwork_t& n : ctx->networks)
        n.flags &= ~1;
    const bool hadAdapters = !ctx->adapters.empty();
    for (prtAdapter_t& a : ctx->adapters)
        a.present = false;
    std::vector<platform::WlanAdapterInfo> found;
    std::string error;
    // Without Wi-Fi access found stays empty, so the loop below, which uses ctx->wlan unchecked,
    // does not run.
    if (ctx->wlan && !ctx->wlan->adapters(&found, &error))
        deLog2Printf(prt_Log(), 0, "Wi-Fi adapters cannot be listed: %s", error.c_str());
    bool appeared = false;
    for (const platform::WlanAdapterInfo& info : found) {
        // Address and index must both match, so a card that returns under another index counts as
        // a new adapter.
        auto it = std::find_if(ctx->adapters.begin(), ctx->adapters.end(),
                               [&](const prtAdapter_t& a) { return a.info.mac == info.mac && a.info.index == info.index; });
        if (it == ctx->adapters.end()) {
            ctx->adapters.push_front(prtAdapter_t{info, false, {}, false});
            it = ctx->adapters.begin();
            appeared = true;
            deLog2Puts(prt_Log(), 0, "802.11 Adapter Enabled for BSS Scanning:");
            deLog2Printf(prt_Log(), 0, "       %s", info.description.c_str());
            deLog2Printf(prt_Log(), 0, "       %s", info.name.c_str());
            deLog2Printf(prt_Log(), 0, "       Version: %08x  MAC: %s", info.driverVersion, macText(info.mac).c_str());
        }
        prtAdapter_t& a = *it;
        std::vector<platform::WlanBss> bss;
        if (!ctx->wlan->scanResults(info, &bss, &error)) {
            if (!a.listFailLogged)
                deLog2Printf(prt_Log(), 0, "%s FAILED BSSID_LIST (%s)", info.name.c_str(), error.c_str());
            a.listFailLogged = true;
            continue;  // the adapter counts as gone
        }
        a.present = true;
        for (const platform::WlanBss& b : bss) {
            const uint16_t ch = static_cast<uint16_t>(std::min<uint32_t>(b.freqMhz, 0xFFFF));
            // Channels are collected before the monitoring filter, because protoInfo reports them
            // even when nothing is monitored.
            if (std::find(a.channels.begin(), a.channels.end(), ch) == a.channels.end() && a.channels.size() < PRT_MAX_CHANNELS)
                a.channels.push_back(ch);
            if (!(m.flags & 0x80) || !prt_Monitored(ctx, ch))
                continue;
            prt_UpdateBss(ctx, networkOf(b, ch, info.mac));
        }
        // The results were already read above, so what this request brings in is picked up by a
        // later pass.
        if (requestScan) {
            const platform::WlanApi::ScanRequest s = ctx->wlan->requestScan(info, &error);
            // A missing permission is logged once per context, while other failures are logged
            // each time.
            if (s == platform::WlanApi::ScanRequest::NotPermitted && !ctx->scanDenialLogged) {
                ctx->scanDenialLogged = true;
                deLog2Printf(prt_Log(), 0, "%s: no right to request 802.11 scans; the adapter's cached results are used",
                             info.name.c_str());
            } else if (s == platform::WlanApi::ScanRequest::Failed) {
                deLog2Printf(prt_Log(), 0, "%s: scan request failed (%s)", info.name.c_str(), error.c_str());
            }
        }
    }
    // The seen channels of the adapters still present.
    const std::vector<uint16_t> previous = ctx->seen;
    dropRemovedAdapters(ctx);
    ageNetworks(ctx);
    std::sort(ctx->seen.begin(), ctx->seen.end());
    // This stays set while flag 0x20 is off, so a later Monitor request that asks for channel
    // lists gets one at its first scan even if no channel has changed.
    if (appeared || (hadAdapters && ctx->adapters.empty()))
        m.chanListPending = true;
    const bool changed = previous != ctx->seen;
    if ((m.flags & 0x20) && (changed || m.chanListPending)) {
        using C = NsiWifiRecords::Channels;
        std::vector<uint8_t> r(C::headerBytes);
        nsi_Put16(r.data(), static_cast<uint16_t>(C::headerBytes + 2 * ctx->seen.size()));
        nsi_Put16(r.data() + 2, C::type);
        r[C::count] = static_cast<uint8_t>(ctx->seen.size());
        nsi_Put16(r.data() + C::listAt, ctx->seen.empty() ? 0 : C::headerBytes);
        for (uint16_t f : ctx->seen)
            put16(r, f);
        // A list that could not be queued remains pending and is tried again at the next scan,
        // with the channels known then.
        m.chanListPending = !prt_Queue(ctx, r.data(), static_cast<uint32_t>(r.size()));
    }
    prt_SendBatch(ctx);
}

void prt_UpdateBss(prtCtx_t* ctx, prtNetwork_t cand)
{
    // A candidate without a signal sample, beacon period or first rate is ignored. A stored
    // network with the same BSSID is not marked as seen by it and goes on ageing.
    if (cand.rssiCount == 0 || cand.beacon == 0 || cand.rates[0] == 0)
        return;
    auto it = std::find_if(ctx->networks.begin(), ctx->networks.end(), [&](const prtNetwork_t& n) { return n.bssid == cand.bssid; });
    if (it != ctx->networks.end()) {
        // An empty SSID in the candidate is not a difference: a stored "lab" stays the same
        // network when a later result carries no name.
        const bool ssidDiffers = cand.ssidLen != 0 && (cand.ssidLen != it->ssidLen ||
                                                      std::memcmp(cand.ssid.data(), it->ssid.data(), cand.ssidLen) != 0);
        const bool storedEmptyOnly = it->ssidLen == 0 && cand.ssidLen != 0;
        // Mask 6 compares the ad hoc and privacy bits and leaves out the seen bit, which changes
        // from scan to scan. A real change reports the old network as lost, then continues below
        // to announce the new one.
        if (it->channel != cand.channel || (it->flags & 6) != (cand.flags & 6) || it->beacon != cand.beacon || ssidDiffers ||
            storedEmptyOnly) {
            queueBss(ctx, *it, false);
            ctx->networks.erase(it);
        } else if (it->adapter == cand.adapter) {
            // After a summary the maximum and minimum are 0, which no negative reading could
            // exceed, so the first sample must replace them.
            if (it->rssiCount == 0) {
                it->rssiMax = it->rssiMin = cand.rssiMax;
            } else {
                it->rssiMax = std::max(it->rssiMax, cand.rssiMax);
                it->rssiMin = std::min(it->rssiMin, cand.rssiMin);
            }
            ++it->rssiCount;
            it->rssiSum += cand.rssiSum;
            it->flags |= 1;
            return;
        } else {
            // When several adapters hear the same network, the stronger signal wins. With a stored
            // maximum of -50, a candidate at -60 is ignored and one at -40 takes over, reported as
            // lost and detected again. Without samples, as after a summary, the other adapter
            // takes over at once.
            if (it->rssiMax >= cand.rssiMax && it->rssiCount != 0)
                return;
            queueBss(ctx, *it, false);
            ctx->networks.erase(it);
        }
    }
    cand.flags |= 1;
    cand.lastSeen = nowS(ctx);
    // Stored only when the detected event was queued; otherwise the next scan meets the network as
    // new and announces it then.
    if (queueBss(ctx, cand, true))
        ctx->networks.push_front(cand);
}

void prt_SendSummary(prtCtx_t* ctx)
{
    prtMonitor_t& m = ctx->mon;
    // Advances even when there is nothing to report, so the number counts intervals rather than
    // summaries sent.
    ++m.seq;
    std::vector<prtNetwork_t*> list;
    for (prtNetwork_t& n : ctx->networks)
        if ((n.flags & 1) && n.rssiCount)
            list.push_back(&n);
    if (list.empty())
        return;
    deLog2Puts(prt_Log(), 2, "*****************************************************");
    std::vector<std::array<uint8_t, 44>> recs;
    for (size_t i = 0; i < list.size(); ++i) {
        prtNetwork_t& n = *list[i];
        // The cast keeps the division signed; with the unsigned count the negative sum would wrap.
        // It rounds toward zero: -60 and -61 sum to -121 and give -60.
        const int8_t avg = static_cast<int8_t>(n.rssiSum / int32_t(n.rssiCount));
        std::array<uint8_t, 44> r{};
        // The last record carries the negated number to mark the end: three networks in summary 7
        // are sent with 7, 7 and -7.
        prt_StaRecord(n, i + 1 == list.size() ? -m.seq : m.seq, avg, r.data());
        recs.push_back(r);
        deLog2Printf(prt_Log(), 2, "%02x:%02x:%02x:%02x:%02x:%02x %s(%4d,%4d,%4d)  %u MHz", n.bssid[0], n.bssid[1],
                     n.bssid[2], n.bssid[3], n.bssid[4], n.bssid[5], (n.flags & 2) ? "adhoc" : "infra", n.rssiMin, avg,
                     n.rssiMax, n.channel);
        n.lastAvg = avg;
        // The next interval starts without samples. The records are already copied into recs, so
        // the retries below do not depend on these fields.
        n.rssiMax = n.rssiMin = 0;
        n.rssiSum = 0;
        n.rssiCount = 0;
    }
    deLog2Puts(prt_Log(), 2, "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
    // A record that cannot be queued is tried again every 10 ms, for at most 5 s.
    for (const std::array<uint8_t, 44>& r : recs) {
        // The limit applies to each record separately, 500 waits of 10 ms, and the calling task is
        // blocked meanwhile. A record given up does not stop the ones after it.
        for (int tries = 0; !prt_Queue(ctx, r.data(), 44); ++tries) {
            if (tries >= 500) {
                deLog2Puts(prt_Log(), 0, "Summary record dropped: no message");
                break;
            }
            if (ctx->env.sleepMs)
                ctx->env.sleepMs(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}
