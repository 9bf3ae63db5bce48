/*
 * Turns raw stream messages from the sensor into StreamMsg records. parseAny reads the 16-bit type
 * at byte 2 and picks the parser; interferer and 802.11 messages refill the record already in the
 * caller's slot, the other kinds take one from the recycler. The parse context supplies what the
 * message lacks: granted frequencies, masks, channel maps and the sensor's version. It also owns
 * the recycled records, so one context must not run two parses at once. Offsets and counts come
 * from the message and are compared with its length, and a message that does not fit gives no
 * record.
 */
#include "serverLib/Qeb/records/StreamRecordParser.h"

#include "common/NsiAirQuality.h"
#include "common/NsiDeviceEvent.h"
#include "common/NsiGeiger.h"
#include "common/NsiHwFft.h"
#include "common/NsiPvTrace.h"
#include "common/NsiSnapshot.h"
#include "common/NsiWifiRecords.h"
#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/records/PvfData.h"
#include "serverLib/Qeb/records/PvtData.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/SnapshotBufferData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <vector>

namespace qeb {

namespace {

// Version 1.2, with 1 in the top byte and 2 in the next, so versions can be compared as plain
// numbers.
constexpr uint32_t kNsi12 = 0x01020000;

// The cast gives the top bit its sign back: 0xFF80 becomes -128, which a field in 1/128 steps
// turns into -1.0.
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(NsiBytes::getU16(p)); }
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(NsiBytes::getU32(p)); }

// Id of the channel whose centre is exactly centerKHz, else 0.
uint32_t channelAt(const ChannelMap* map, uint32_t centerKHz)
{
    if (!map)
        return 0;
    // The match is exact, with no tolerance, and the first entry wins if two share a centre.
    for (const auto& e : map->entries)
        if (e.centerKHz == centerKHz)
            return e.channelId;
    return 0;
}

// Refills `set` with the selected channels of `map`, in channel order; null when none is
// selected. `maskAt(k)` gives the selection bits of channels 32k to 32k + 31 (bit i for channel
// 32k + i). The set is refilled in place when nothing else holds it.
template <class MaskAt>
void selectChannels(std::shared_ptr<ChannelMap>& set, const ChannelMap& map, size_t n, MaskAt&& maskAt)
{
    // A count of 1 means no one else can see the set, so clearing it in place keeps its storage.
    // The fence makes the reads of a holder that has just let go finish before the refill starts.
    if (set && set.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        set->entries.clear();
    } else {
        set = std::make_shared<ChannelMap>();
    }
    auto& to = set->entries;
    // The map may be shorter than the number of channels the message speaks of, and n must not
    // index past it.
    n = std::min(n, map.entries.size());
    for (size_t k = 0; 32 * k < n; ++k) {
        uint32_t bits = maskAt(k);
        // Drops bits beyond the last channel: with n = 40, word 1 keeps its low 8 bits. A full
        // word skips this, since shifting a 32-bit value by 32 is undefined.
        if (n - 32 * k < 32)
            bits &= (1u << (n - 32 * k)) - 1;
        // Takes the lowest set bit and then clears it, so 0b1010 yields channels 1 and 3 of the
        // word, in rising order.
        for (; bits; bits &= bits - 1)
            to.push_back(map.entries[32 * k + static_cast<size_t>(std::countr_zero(bits))]);
    }
    // Callers set hasChannelMap whatever the result, so a set flag with a null map means that no
    // channel was selected.
    if (to.empty())
        set.reset();
}

// memcpy for the few bytes of an address or a channel set, inline: a library call costs more than
// the copy. Two overlapping fixed-size moves cover any length up to twice their size.
[[gnu::always_inline]] inline void copySmall(void* to, const void* from, size_t n)
{
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    // 16-byte chunks as vectors: they stay in registers, where a struct of two words went through
    // the stack.
    using v16 = uint8_t __attribute__((vector_size(16)));
    // Copies the first k and the last k bytes, which overlap when n is below 2k: for n = 6 and k =
    // 4 they are bytes 0 to 3 and 2 to 5. It needs k <= n <= 2k. The argument serves for its type;
    // its value is overwritten.
    auto twice = [&](auto chunk) {
        constexpr size_t k = sizeof chunk;
        std::memcpy(&chunk, s, k);
        decltype(chunk) tail;
        std::memcpy(&tail, s + n - k, k);
        std::memcpy(d, &chunk, k);
        std::memcpy(d + n - k, &tail, k);
    };
    // Short lengths first: addresses are a few bytes.
    if (n <= 8) {
        // Below four bytes no chunk fits, so the bytes are copied one by one.
        if (n >= 4)
            twice(uint32_t{});
        else
            for (size_t i = 0; i < n; ++i)
                d[i] = s[i];
    } else if (n <= 16) {
        twice(uint64_t{});
    } else if (n <= 32) {
        v16 a, b;
        std::memcpy(&a, s, 16);
        std::memcpy(&b, s + n - 16, 16);
        std::memcpy(d, &a, 16);
        std::memcpy(d + n - 16, &b, 16);
    } else if (n <= 64) {
        // Two chunks from the front and two from the back cover 33 to 64 bytes: n = 40 copies from
        // 0, 16, 8 and 24.
        v16 a, b, c, e;
        std::memcpy(&a, s, 16);
        std::memcpy(&b, s + 16, 16);
        std::memcpy(&c, s + n - 32, 16);
        std::memcpy(&e, s + n - 16, 16);
        std::memcpy(d, &a, 16);
        std::memcpy(d + 16, &b, 16);
        std::memcpy(d + n - 32, &c, 16);
        std::memcpy(d + n - 16, &e, 16);
    } else {
        std::memcpy(d, s, n);
    }
}

// Fills `block` (heldLen bytes when not null) with the n bytes at p: in place when nothing else
// holds it and it has the same length, else a new block; none when n is 0.
[[gnu::always_inline]] inline void fillBytes(std::shared_ptr<uint8_t[]>& block, size_t heldLen, const uint8_t* p, size_t n)
{
    // Returning here also means that p is not read for an empty value, so it may be null.
    if (n == 0) {
        if (block)
            block.reset();
        return;
    }
    // The caller passes the old length because the record's own length field may have been cleared
    // or overwritten by now. A block that someone else still holds is left to them and replaced.
    if (block && heldLen == n && block.use_count() == 1)
        std::atomic_thread_fence(std::memory_order_acquire); // the last reader is done with it
    else
        block = std::shared_ptr<uint8_t[]>(new uint8_t[n]);
    copySmall(block.get(), p, n);
}

// Refills `block` (heldLen bytes when not null) with n bytes at p, in place when the length is the
// same; `len` and `heldLen` become n.
[[gnu::always_inline]] inline void refillBlock(std::shared_ptr<uint8_t[]>& block, uint32_t& heldLen, uint32_t& len, const uint8_t* p, size_t n)
{
    fillBytes(block, heldLen, p, n);
    // heldLen follows too, so that if the same attribute comes twice in one message the second is
    // compared with the block as it is now.
    heldLen = len = static_cast<uint32_t>(n);
}

// Values of the extra transmitters: only as many as there are extra slots are kept, all are
// counted.
template <class T>
struct MoreValues {
    // Callers must keep the index below both size() and the number of slots, because size() also
    // counts values that were not kept.
    std::array<T, StreamRecordParser::kExtraSlots> kept; // the first `count` are set
    size_t count = 0;
    void clear() { count = 0; }
    void push_back(T v)
    {
        // Values past the slots are counted but dropped, which lets the caller report how many
        // there were.
        if (count < kept.size())
            kept[count] = v;
        ++count;
    }
    size_t size() const { return count; }
    T operator[](size_t i) const { return kept[i]; }
};

// A new record's time stamp.
int32_t timeNow() { return static_cast<int32_t>(std::time(nullptr)); }

// The lengths of the blocks an interferer record held before it was cleared: a block this parse
// fills is reused when it has the same length.
struct HeldLengths {
    uint32_t networkAddr = 0, block18 = 0, block21 = 0;
};

// Every plain field back to what a new record holds (no kind, no transmitter type), stamped `now`;
// the blocks stay for this parse to reuse or drop (see dropStaleBlocks), their lengths go to `held`.
void clearInterferer(InterfererEventData& r, HeldLengths& held, int32_t now)
{
    static constexpr InterfererFields blank{};
    // The lengths are saved first, because the assignment below clears them while the blocks
    // themselves stay.
    held.networkAddr = r.networkAddrLen;
    held.block18 = r.block18Len;
    held.block21 = r.block21Len;
    static_cast<InterfererFields&>(r) = blank;
    r.txList.clear();
    r.timeStamp = now;
}

// Lets go of the blocks a parse did not fill: a block is this parse's when its length (for the
// channel set, its flag) is set.
[[gnu::always_inline]] inline void dropStaleBlocks(InterfererEventData& r)
{
    if (!r.networkAddrLen && r.networkAddr)
        r.networkAddr.reset();
    if (!r.block18Len && r.block18)
        r.block18.reset();
    if (!r.block21Len && r.block21)
        r.block21.reset();
    if (!r.hasChannelMap && r.channelMap)
        r.channelMap.reset();
}

// The stream's interferer record to fill into `slot`, cleared and stamped `now`.
[[gnu::always_inline]] inline InterfererEventData* recycledInterferer(RecordRecycler::Kept<InterfererEventData>& kept,
                                        std::shared_ptr<StreamMsg>& slot, HeldLengths& held, int32_t now)
{
    // The flag is not used: a new record goes through the same clearing, which also gives it the
    // caller's time stamp.
    bool reused;
    InterfererEventData* r = RecordRecycler::fill(kept, slot, reused);
    clearInterferer(*r, held, now);
    return r;
}

// Extra transmitter j of `main` into `slot`: the main record's values with this transmitter's own
// (power, duration and phase when given, type or -1) and instance bit j << 29. What only the main
// record carries (ISI value, device and PMAC blocks, transmitter list) stays clear; the network
// address and the channel set are copies of the main record's.
[[gnu::always_inline]] inline void extraInterferer(RecordRecycler::Kept<InterfererEventData>& kept, std::shared_ptr<StreamMsg>& slot,
                     const InterfererEventData& main, size_t j, int32_t now, float power, const uint32_t* value2,
                     const uint32_t* value3, int32_t value4)
{
    bool reused;
    InterfererEventData* x = RecordRecycler::fill(kept, slot, reused);
    // Must be read before the next line, which replaces it with the main record's address length.
    const uint32_t heldAddrLen = x->networkAddrLen;
    static_cast<InterfererFields&>(*x) = static_cast<const InterfererFields&>(main);
    x->timeStamp = now;
    // The transmitter number goes into the top three bits: 1 gives 0x20000000, 2 gives 0x40000000
    // and 7 gives 0xE0000000. More than seven extra transmitters could not be told apart.
    x->instanceId = main.instanceId | static_cast<uint32_t>(j << 29);
    x->hasTxPower = 1;
    x->txPower = power;
    x->hasTxValue2 = value2 ? 1 : 0;
    x->txValue2 = value2 ? *value2 : 0;
    x->hasTxValue3 = value3 ? 1 : 0;
    x->txValue3 = value3 ? *value3 : 0;
    x->txValue4 = value4;
    // The field copy brought the main record's values and lengths along. They are cleared because
    // the extra record does not carry these blocks, and a length must not outlive its block.
    x->flaggedValue = 0;
    x->flaggedState = 0;
    x->block18Len = 0;
    x->block21Len = 0;
    if (x->block18)
        x->block18.reset();
    if (x->block21)
        x->block21.reset();
    x->txList.clear();
    // Each record its own copy: a block of its own is reused without count traffic.
    fillBytes(x->networkAddr, heldAddrLen, main.networkAddr.get(), main.networkAddrLen);
    if (main.channelMap) {
        if (x->channelMap && x->channelMap.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            auto& to = x->channelMap->entries;
            const auto& from = main.channelMap->entries;
            static_assert(std::is_trivially_copyable_v<ChannelMapEntry>);
            // With equal sizes the entries are overwritten as raw bytes, which the assertion above
            // permits; otherwise the vector assignment adjusts the size.
            if (to.size() == from.size())
                copySmall(to.data(), from.data(), from.size() * sizeof from[0]);
            else
                to = from;
        } else {
            x->channelMap = std::make_shared<ChannelMap>(*main.channelMap);
        }
    } else if (x->channelMap) {
        x->channelMap.reset();
    }
}

// The library's own calls of these go straight to them rather than through the exported names.
float fixedPoint(const uint8_t* p, int width, int fractionBits)
{
    // fractionBits must lie between 0 and width - 1. A null pointer, a bad bit count or an
    // unsupported width gives 0.
    if (!p || fractionBits < 0 || fractionBits > width - 1)
        return 0.0f;
    // A double holds any 32-bit integer exactly, so rounding happens once, in the final cast to
    // float. With 32 bits and 31 fraction bits, 0x40000000 gives 0.5.
    double v;
    switch (width) {
    case 8: v = static_cast<int8_t>(p[0]); break;
    case 16: v = s16(p); break;
    case 32: v = s32(p); break;
    default: return 0.0f;
    }
    // A power of two scales exactly, as ldexp would, without the library call.
    return static_cast<float>(v / static_cast<double>(uint64_t(1) << fractionBits));
}

// Splits the byte into a 7-bit value and a state: 0x85 gives 5 in state 2, 0x05 gives 5 in state
// 1. 0x80 gives value 0 but state 2, so it stays distinct from a plain 0.
void flagged(uint8_t b, uint32_t& value, uint32_t& state)
{
    if (b & 0x80) {
        value = b & 0x7F;
        state = 2;
    } else {
        value = b;
        state = b == 0 ? 0 : 1;
    }
}

// Declared ahead because parseInterferer calls interfererInto before its definition, and that in
// turn calls the two functions for the message forms.
InterfererEventData* interfererFlags(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                     std::shared_ptr<StreamMsg>& slot);
InterfererEventData* interfererAttributes(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                          std::shared_ptr<StreamMsg>& slot, StreamRecordParser::ExtraRecords& extras);
StreamRecordParser::Result interfererInto(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                          std::shared_ptr<StreamMsg>& out, StreamRecordParser::ExtraRecords& extras);
StreamRecordParser::Result wifiInto(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                    std::shared_ptr<StreamMsg>& out);

// The codes are not in the order of the event types: 1 becomes 3 and 2 stays 2. An unknown code
// makes both callers reject the message.
bool mapEvent(uint8_t code, uint32_t& eventType)
{
    switch (code) {
    case 0: eventType = 1; return true;
    case 1: eventType = 3; return true;
    case 2: eventType = 2; return true;
    default: return false;
    }
}

} // namespace

float StreamRecordParser::fixedPointField(const uint8_t* p, int width, int fractionBits)
{
    return fixedPoint(p, width, fractionBits);
}

// RecordBodies uses this for the byte stored in capture files, so file and stream records decode
// alike.
void StreamRecordParser::decodeFlagged(uint8_t b, uint32_t& value, uint32_t& state)
{
    flagged(b, value, state);
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseHwFft(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    const size_t len = rec.size();
    if (len <= NsiHwFft::Record::headerBytes)
        return {};
    // The data offset comes from the message. An offset equal to the length is accepted and gives
    // a record with a size of 0 and no data.
    const size_t offset = rec[NsiHwFft::Record::binsAt];
    if (offset > len) // the data would start past the record
        return {};
    const size_t n = len - offset;
    RecordRecycler& rc = ctx.records;
    std::shared_ptr<HwFftData> out;
    std::shared_ptr<uint8_t[]> held;
    size_t heldBytes = 0;
    bool reused;
    if (ctx.hwFftSubType == HWFFT_HD_SUBTYPE_3 || ctx.hwFftSubType == HWFFT_HD_SUBTYPE_4) {
        auto hd = RecordRecycler::take(rc.hwFftHD, reused);
        if (reused) {
            heldBytes = hd->getSize();
            // The array is moved out before the record is reset, as the reset would drop it. That
            // leaves held as its single owner in this parse, which array() requires for reuse.
            held = std::move(hd->data);
            *hd = HwFftHDData();
        }
        hd->setCount(static_cast<unsigned>(n));
        out = hd;
    } else {
        out = RecordRecycler::take(rc.hwFft, reused);
        if (reused) {
            heldBytes = out->getSize();
            held = std::move(out->data);
            *out = HwFftData();
        }
        // The size of the plain record is the number of data bytes, as is the value given to
        // setCount above.
        out->count = static_cast<uint32_t>(n);
    }
    out->subType = ctx.hwFftSubType;
    out->param1 = ctx.hwFftParam1;
    out->param2 = ctx.hwFftParam2;
    if (n) {
        // A kept array fits when its byte size is exactly n, so a stream with messages of constant
        // length stops allocating once consumers let go.
        out->data = RecordRecycler::array(std::move(held), heldBytes, n);
        std::memcpy(out->data.get(), rec.data() + offset, n);
    }
    return out;
}

namespace {

// Point count of a PVF/PVT record, 0 when it carries none.
size_t sweepPoints(std::span<const uint8_t> rec)
{
    using R = NsiPvTrace;
    // The message must have room for the header and one point, and the offset to the points must
    // be non-zero and inside it.
    if (rec.size() < R::headerBytes + R::pointBytes || rec[R::pointsAt] == 0 || rec[R::pointsAt] > rec.size())
        return 0;
    // A remainder smaller than one point is dropped. An offset equal to the message length gives
    // 0, which the callers treat as a rejection.
    return (rec.size() - rec[R::pointsAt]) / R::pointBytes;
}

std::shared_ptr<float[]> sweepValues(std::span<const uint8_t> rec, size_t n, std::shared_ptr<float[]>&& held,
                                     size_t heldCount)
{
    std::shared_ptr<float[]> values = RecordRecycler::array(std::move(held), heldCount, n);
    const uint8_t* p = rec.data() + rec[NsiPvTrace::pointsAt];
    // Powers are signed 16-bit values in steps of 1/128 dB: -12800 becomes -100.0.
    for (size_t i = 0; i < n; ++i)
        values[i] = s16(p + NsiPvTrace::pointBytes * i) / 128.0f;
    return values;
}

} // namespace

std::shared_ptr<StreamMsg> StreamRecordParser::parsePvf(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    // The points are counted before a record is taken, so a message without them leaves the kept
    // records untouched.
    const size_t n = sweepPoints(rec);
    if (n == 0)
        return {};
    bool reused;
    auto out = RecordRecycler::take(ctx.records.pvf, reused);
    // Array and count are set aside before the reset clears them. For a new record they are null
    // and 0, and array() then allocates.
    std::shared_ptr<float[]> held = std::move(out->data);
    const size_t heldCount = out->count;
    if (reused)
        *out = PvfData();
    out->sensorLevel = ctx.sensorLevel;
    out->centerFreqKHz = ctx.centerFreqKHz;
    out->spanKHz = ctx.spanKHz;
    out->recordLevel = rec[NsiPvTrace::settledPercent];
    out->count = static_cast<uint32_t>(n);
    out->data = sweepValues(rec, n, std::move(held), heldCount);
    return out;
}

std::shared_ptr<StreamMsg> StreamRecordParser::parsePvt(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    const size_t n = sweepPoints(rec);
    if (n == 0)
        return {};
    bool reused;
    auto out = RecordRecycler::take(ctx.records.pvt, reused);
    std::shared_ptr<float[]> held = std::move(out->data);
    const size_t heldCount = out->count;
    // Assigning a new PvtData restores the defaults and also brings a fresh time stamp, because
    // the base part is assigned too. A record that take() has just made has both already.
    if (reused)
        *out = PvtData();
    out->triggered = ctx.pvtTriggered ? 1 : 0;
    out->centerFreqKHz = ctx.centerFreqKHz;
    out->resolutionHz = ctx.resolutionHz;
    out->sensorLevel = ctx.sensorLevel;
    out->recordLevel = rec[NsiPvTrace::settledPercent];
    out->count = static_cast<uint32_t>(n);
    out->data = sweepValues(rec, n, std::move(held), heldCount);
    return out;
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseAirQuality(const StreamParseContext& ctx,
                                                               std::span<const uint8_t> rec)
{
    using R = NsiAirQuality::Record;
    const size_t len = rec.size();
    // The message does not name its channels: the monitored band's channel map gives their number
    // and order, so without one the values cannot be placed.
    if (len <= R::headerBytes || rec[R::valuesAt] == 0 || !ctx.bandChannelMap || ctx.bandChannelMap->entries.empty())
        return {};
    const auto& channels = ctx.bandChannelMap->entries;
    const size_t n = channels.size();
    const uint32_t mask = ctx.aqMask;

    bool reused;
    auto out = RecordRecycler::take(ctx.records.airQuality, reused);
    std::shared_ptr<SmcAqDataEntry[]> held = std::move(out->entries);
    const size_t heldCount = out->count;
    if (reused)
        *out = SmcAqData();
    out->count = static_cast<uint32_t>(n);
    out->entries = RecordRecycler::array(std::move(held), heldCount, n);
    // A reused array still holds the values of an earlier message. Resetting the entries makes
    // slots whose mask bit is off read as 0.
    for (size_t i = 0; i < n; ++i) {
        out->entries[i] = SmcAqDataEntry();
        out->entries[i].channel = channels[i];
    }
    // Bits 0 to 6 of the mask are the measurement slots. Bit 8, used below, has no flag here and
    // shows in the entry's flagged fields.
    for (int k = 0; k < 7; ++k)
        out->hasValue[k] = (mask >> k) & 1;

    size_t p = rec[R::valuesAt];
    const uint8_t* r = rec.data();
    // Each section is checked before it is read; one that would end past the record rejects it.
    auto section = [&](int bit, bool wide, auto&& store) -> bool {
        // A measurement that is switched off takes no bytes in the message, so the position does
        // not move.
        if (!((mask >> bit) & 1))
            return true;
        // Two-byte values start at an even offset from the start of the message: 37 moves up to
        // 38, while 38 stays.
        if (wide)
            p = (p + 1) & ~size_t{1};
        const size_t bytes = wide ? 2 * n : n;
        // p is compared with len first, as len - p would otherwise wrap round to a huge number.
        if (p > len || bytes > len - p)
            return false;
        for (size_t i = 0; i < n; ++i)
            store(out->entries[i], r + p + (wide ? 2 * i : i));
        p += bytes;
        return true;
    };
    // The sections lie in the message in this order and share the position p, so they cannot be
    // reordered. The chain stops at the first one that does not fit. Scales differ by slot: a raw
    // 384 in slot 1 is 1.5, and a raw 51 in slot 2 is 25.5.
    const bool ok =
        section(0, false, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[0].asFloat = static_cast<int8_t>(*v); }) &&
        section(1, true, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[1].asFloat = s16(v) / 256.0f; }) &&
        section(2, false, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[2].asFloat = *v * 0.5f; }) &&
        section(3, true, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[3].asUnsigned = NsiBytes::getU16(v); }) &&
        section(4, true, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[4].asUnsigned = NsiBytes::getU16(v); }) &&
        section(5, false, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[5].asFloat = static_cast<int8_t>(*v); }) &&
        section(6, true, [](SmcAqDataEntry& e, const uint8_t* v) { e.values[6].asFloat = s16(v) / 256.0f; }) &&
        section(8, false, [](SmcAqDataEntry& e, const uint8_t* v) { flagged(*v, e.flaggedValue, e.flaggedState); });
    // The partly filled record stays with the recycler, which clears it before it is handed out
    // again.
    if (!ok)
        return {};
    return out;
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseInterferer(const StreamParseContext& ctx,
                                                               std::span<const uint8_t> rec, ExtraRecords& extras)
{
    // Starts from an empty slot, so the record comes through take() and not from a refill in
    // place.
    std::shared_ptr<StreamMsg> out;
    parseInterferer(ctx, rec, out, extras);
    return out;
}

StreamRecordParser::Result StreamRecordParser::parseInterferer(const StreamParseContext& ctx,
                                                               std::span<const uint8_t> rec,
                                                               std::shared_ptr<StreamMsg>& out, ExtraRecords& extras)
{
    return interfererInto(ctx, rec, out, extras);
}

namespace {

StreamRecordParser::Result interfererInto(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                          std::shared_ptr<StreamMsg>& out, StreamRecordParser::ExtraRecords& extras)
{
    using Result = StreamRecordParser::Result;
    // A message too short to hold a type gets type 0, which matches neither form and is rejected
    // below.
    const uint16_t type = rec.size() < 4 ? 0 : NsiBytes::getU16(rec.data() + 2);
    InterfererEventData* r = nullptr;
    if (type == NsiDeviceEvent::type)
        r = interfererAttributes(ctx, rec, out, extras);
    else if (type == 0x2219)
        r = interfererFlags(ctx, rec, out);
    // The attribute form settles the extra slots itself when it succeeds. After a failure, or for
    // the flags form, which has no extra transmitters, they must not keep records from an earlier
    // message.
    if (!r || type != NsiDeviceEvent::type)
        for (auto& x : extras)
            x.reset();
    // The parsers may fail halfway, with a partly filled record in the slot; it is emptied so that
    // the caller does not see it.
    if (!r) {
        out.reset();
        return Result::Rejected;
    }
    return Result::Parsed;
}

// Parses the form in which a 32-bit flag word says which values follow. They are packed in bit
// order from the offset in byte 21: flags 0x21 mean a 4-byte template id and then a 2-byte power.
// The steps must stay in this order, because each starts where the one before it ended.
InterfererEventData* interfererFlags(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                     std::shared_ptr<StreamMsg>& slot)
{
    const size_t len = rec.size();
    if (len <= 23)
        return {};
    HeldLengths held;
    InterfererEventData* out = recycledInterferer(ctx.records.interferer, slot, held, timeNow());
    if (!mapEvent(rec[20], out->eventType))
        return {};
    const uint8_t* r = rec.data();
    out->instanceId = NsiBytes::getU32(r + 4);
    const uint32_t flags = NsiBytes::getU32(r + 16);
    size_t p = rec[21];
    // Written as a subtraction after p <= len has been tested, so a large n cannot overflow the
    // sum.
    auto have = [&](size_t n) { return p <= len && n <= len - p; };

    if (flags & (1u << 0)) {
        if (!have(4)) return {};
        out->hasTemplateId = 1;
        out->templateId = NsiBytes::getU32(r + p);
        p += 4;
    }
    if (flags & (1u << 1)) {
        if (!have(4)) return {};
        out->hasAttr0 = 1;
        out->attr0 = NsiBytes::getU32(r + p);
        p += 4;
    }
    if (flags & (1u << 2)) {
        if (!have(4)) return {};
        out->hasAttr1 = 1;
        out->attr1 = NsiBytes::getU32(r + p);
        p += 4;
    }
    if (flags & (1u << 3)) {
        if (!have(4)) return {};
        out->hasTxValue2 = 1;
        out->txValue2 = NsiBytes::getU32(r + p);
        p += 4;
    }
    if (flags & (1u << 4)) {
        if (!have(4)) return {};
        out->hasAttr3 = 1;
        // A signed fraction with 31 fraction bits, so the result lies from -1 up to 1.
        out->attr3 = fixedPoint(r + p, 32, 31);
        p += 4;
    }
    if (flags & (1u << 5)) {
        if (!have(2)) return {};
        out->hasTxPower = 1;
        // This form gives the power in steps of 1/256, while the attribute form uses 1/128; the
        // two scales must not be mixed up.
        out->txPower = s16(r + p) / 256.0f;
        p += 2;
    }
    if (flags & (1u << 6)) {
        if (!have(2)) return {};
        out->hasAttr5 = 1;
        out->attr5 = s16(r + p) / 256.0f;
        p += 2;
    }
    if (flags & (1u << 7)) {
        if (!have(2)) return {};
        out->hasAttr6 = 1;
        out->attr6 = NsiBytes::getU16(r + p);
        p += 2;
    }
    if (flags & (1u << 8)) {
        if (!have(1)) return {};
        // The byte has no field in the record but must be stepped over, or the values after it
        // would be read from the wrong place.
        p += 1;
    }
    if ((flags & (1u << 9)) && ctx.sessionChannelMap && !ctx.sessionChannelMap->entries.empty()) {
        const size_t n = ctx.sessionChannelMap->entries.size();
        // One bit per session channel, rounded up to whole 32-bit words: 40 channels take 2 words.
        const size_t words = (n + 31) / 32;
        if (!have(4 * words)) return {};
        const uint8_t* bits = r + p;
        // The last word holds channels 0 to 31.
        auto maskAt = [bits, words](size_t k) { return NsiBytes::getU32(bits + 4 * (words - 1 - k)); };
        out->hasChannelMap = 1;
        selectChannels(out->channelMap, *ctx.sessionChannelMap, n, maskAt);
        p += 4 * words;
    }
    if (flags & (1u << 10)) {
        if (!have(1)) return {};
        // One length byte comes before the address. The length is checked again once p has moved
        // past that byte.
        const size_t l = r[p];
        ++p;
        if (!have(l)) return {};
        refillBlock(out->networkAddr, held.networkAddr, out->networkAddrLen, r + p, l);
        p += l;
    }
    // Must come after the last value: a block whose length is still 0 now was left by an earlier
    // message.
    dropStaleBlocks(*out);
    return out;
}

// What the attributes say about the extra transmitters, and the shown level of a record
// without a power attribute.
struct ExtraTransmitterValues {
    MoreValues<float> powers;    // powers of the extra transmitters
    MoreValues<uint32_t> value2; // durations of the extra transmitters
    MoreValues<uint32_t> value3; // phases of the extra transmitters
    MoreValues<uint8_t> value4;  // types of the extra transmitters
    bool haveDigits = false;
    float digitsLevel = 0.0f;
};

// The channel-map attribute (l bytes at v) into out's channel map; a shorter one is ignored.
void channelMapAttribute(const StreamParseContext& ctx, const uint8_t* v, size_t l, InterfererEventData& out)
{
    if (!ctx.sessionChannelMap || ctx.sessionChannelMap->entries.empty())
        return;
    const size_t n = ctx.sessionChannelMap->entries.size();
    // One bit per channel, rounded up to whole bytes: 40 channels need 5. Bytes past that number
    // are ignored.
    const size_t bytes = (n + 7) / 8;
    if (l < bytes)
        return;
    // Byte j holds channels 8j to 8j + 7; before 1.2 the bytes came in reverse order.
    auto maskAt = [v, bytes](auto byteAt) {
        // Joins up to four bytes into the 32-bit group that selectChannels asks for, lower
        // channels in the lower bits. The inner bound stops at the last byte: for 5 bytes, group 1
        // consists of byte 4 alone.
        return [v, bytes, byteAt](size_t k) {
            uint32_t m = 0;
            for (size_t j = 4 * k; j < bytes && j < 4 * k + 4; ++j)
                m |= uint32_t(v[byteAt(j)]) << (8 * (j - 4 * k));
            return m;
        };
    };
    out.hasChannelMap = 1;
    // Both orders share the code above and differ in the byte index: with 5 bytes, an older
    // sensor's channels 0 to 7 are in byte 4.
    if (ctx.nsiVersion >= kNsi12)
        selectChannels(out.channelMap, *ctx.sessionChannelMap, n, maskAt([](size_t j) { return j; }));
    else
        selectChannels(out.channelMap, *ctx.sessionChannelMap, n, maskAt([bytes](size_t j) { return bytes - 1 - j; }));
}

// The attributes that carry the extra transmitters' values besides the main record's.
void transmitterAttribute(uint8_t type, const uint8_t* v, size_t l, InterfererEventData& out,
                          ExtraTransmitterValues& extra)
{
    using E = NsiDeviceEvent;
    switch (type) {
    case E::durationUs:
        // The first value belongs to the main record and the rest to the extra transmitters; 12
        // bytes give one and two. Bytes that do not fill a value are dropped. Clearing the list
        // first means that a repeated attribute replaces the earlier one.
        if (l >= 4) {
            out.hasTxValue2 = 1;
            out.txValue2 = NsiBytes::getU32(v);
            extra.value2.clear();
            for (size_t i = 1; i < l / 4; ++i)
                extra.value2.push_back(NsiBytes::getU32(v + 4 * i));
        }
        break;
    case E::power:
        if (l >= 2) {
            out.hasTxPower = 1;
            // Steps of 1/128: a raw -6400 is -50.0. The number of further powers later decides how
            // many extra records are built.
            out.txPower = s16(v) / 128.0f;
            extra.powers.clear();
            for (size_t i = 1; i < l / 2; ++i)
                extra.powers.push_back(s16(v + 2 * i) / 128.0f);
        }
        break;
    case E::phaseUs:
        if (l >= 4) {
            out.hasTxValue3 = 1;
            out.txValue3 = NsiBytes::getU32(v);
            extra.value3.clear();
            for (size_t i = 1; i < l / 4; ++i)
                extra.value3.push_back(NsiBytes::getU32(v + 4 * i));
        }
        break;
    case E::transmitterType:
        if (l >= 1) {
            // A type takes one byte. Without this attribute txValue4 keeps the blank record's
            // value for no type.
            out.txValue4 = v[0];
            extra.value4.clear();
            for (size_t i = 1; i < l; ++i)
                extra.value4.push_back(v[i]);
        }
        break;
    case 23:
        if (l >= 2) {
            // Byte 0 says whether digits are shown, and up to three ASCII digits follow. The level
            // is the largest of them: '2', '7', '4' give 7. Positions past the value count as -255
            // and so cannot win over a digit.
            extra.haveDigits = v[0] != 0;
            int best = -255;
            for (size_t i = 1; i <= 3; ++i)
                best = std::max(best, i < l ? v[i] - '0' : -255);
            extra.digitsLevel = static_cast<float>(best);
        }
        break;
    default:
        break;
    }
}

// One type-length-value attribute (l bytes at v, all inside the record) into out; a value
// shorter than its type needs is ignored, an unknown type skipped.
void interfererAttribute(const StreamParseContext& ctx, uint8_t type, const uint8_t* v, size_t l,
                         InterfererEventData& out, HeldLengths& held, ExtraTransmitterValues& extra)
{
    using E = NsiDeviceEvent;
    // A value that is too short leaves its flag clear, so readers see the attribute as absent and
    // not as 0.
    switch (type) {
    case E::centreKHz:
        if (l >= 4) { out.hasAttr0 = 1; out.attr0 = NsiBytes::getU32(v); }
        break;
    case E::bandwidthKHz:
        if (l >= 4) { out.hasAttr1 = 1; out.attr1 = NsiBytes::getU32(v); }
        break;
    case E::pllError:
        if (l >= 4) { out.hasAttr3 = 1; out.attr3 = fixedPoint(v, 32, 31); }
        break;
    case E::duty:
        if (l >= 2) { out.hasAttr5 = 1; out.attr5 = s16(v) / 256.0f; }
        break;
    case E::pulsesPerSec:
        if (l >= 2) { out.hasAttr6 = 1; out.attr6 = NsiBytes::getU16(v); }
        break;
    case E::channelMap:
        channelMapAttribute(ctx, v, l, out);
        break;
    case E::networkAddress:
        refillBlock(out.networkAddr, held.networkAddr, out.networkAddrLen, v, l);
        break;
    case E::deviation:
        // The second word is optional: 4 bytes set attr9a alone, 8 bytes set attr9b as well.
        if (l >= 4) {
            out.hasAttr9a = 1;
            out.attr9a = NsiBytes::getU32(v);
            if (l >= 8) {
                out.hasAttr9b = 1;
                out.attr9b = NsiBytes::getU32(v + 4);
            }
        }
        break;
    case E::symbolRate:
        if (l >= 4) { out.hasAttr10 = 1; out.attr10 = NsiBytes::getU32(v); }
        break;
    case E::bitsPerSymbol:
        if (l >= 1) { out.hasAttr11 = 1; out.attr11 = v[0]; }
        break;
    case E::guard:
        if (l >= 4) { out.hasAttr12 = 1; out.attr12 = NsiBytes::getU32(v); }
        break;
    case E::peakToAverage:
        // A signed byte in steps of 1/16: 40 becomes 2.5.
        if (l >= 1) { out.hasAttr13 = 1; out.attr13 = static_cast<int8_t>(v[0]) * 0.0625f; }
        break;
    case E::modulation:
        if (l >= 1) out.kindCode = v[0];
        break;
    case E::periodUs:
        if (l >= 4) { out.hasAttr15 = 1; out.attr15 = NsiBytes::getU32(v); }
        break;
    case E::deviceAddress:
        refillBlock(out.block18, held.block18, out.block18Len, v, l);
        break;
    case E::groupId:
        // This holds for a message with a single power; with extra transmitters
        // buildExtraTransmitters replaces it by the instance id.
        if (l >= 4) out.groupId = NsiBytes::getU32(v);
        break;
    case E::frequencyRange:
        if (l >= 8) {
            out.hasAttr20 = 1;
            out.attr20a = NsiBytes::getU32(v);
            out.attr20b = NsiBytes::getU32(v + 4);
        }
        break;
    case E::pmac:
        refillBlock(out.block21, held.block21, out.block21Len, v, l);
        break;
    case E::interference:
        if (l >= 1) flagged(v[0], out.flaggedValue, out.flaggedState);
        break;
    default:
        // Types not handled here may still be transmitter values; what is unknown there as well is
        // ignored.
        transmitterAttribute(type, v, l, out, extra);
        break;
    }
}

// The extra transmitters' records from the main one (out) and their values; the slots past
// those built are emptied.
void buildExtraTransmitters(const StreamParseContext& ctx, InterfererEventData& out, const ExtraTransmitterValues& extra,
                            int32_t now, StreamRecordParser::ExtraRecords& extras)
{
    // The powers decide how many extra records there are; durations, phases and types fill them in
    // but do not add any.
    const size_t m = extra.powers.size();
    size_t built = 0;
    if (m >= 1) {
        // Set before the extra records copy the main one's fields, so that the whole group carries
        // the same id.
        out.groupId = out.instanceId;
        // One main and at most seven extra records fit; further values are never acted on.
        if (m > StreamRecordParser::kExtraSlots)
            qebAddLogEntry(QEB_WARNING, L"Dropped %u transmitter values beyond the extra slots of instance %u",
                           static_cast<unsigned>(m - StreamRecordParser::kExtraSlots), out.instanceId);
        built = std::min(m, StreamRecordParser::kExtraSlots);
        // j counts from 1 because it also goes into the instance id, while lists and slots count
        // from 0. A list that is shorter than the powers gives null, and so a clear flag, or type
        // -1.
        for (size_t j = 1; j <= built; ++j)
            extraInterferer(ctx.records.interfererExtras[j - 1], extras[j - 1], out, j, now, extra.powers[j - 1],
                            j <= extra.value2.size() ? &extra.value2.kept[j - 1] : nullptr,
                            j <= extra.value3.size() ? &extra.value3.kept[j - 1] : nullptr,
                            j <= extra.value4.size() ? int32_t{extra.value4[j - 1]} : -1);
    } else if (!out.hasTxPower && extra.haveDigits) {
        out.txPower = extra.digitsLevel; // shown level only: the flag stays clear
    }
    // Slots may still hold transmitters from an earlier message with more of them.
    for (size_t j = built; j < extras.size(); ++j)
        if (extras[j])
            extras[j].reset();
}

InterfererEventData* interfererAttributes(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                          std::shared_ptr<StreamMsg>& slot, StreamRecordParser::ExtraRecords& extras)
{
    using E = NsiDeviceEvent;
    const size_t len = rec.size();
    if (len < E::headerBytes)
        return {};
    const uint8_t* r = rec.data();
    const size_t start = r[E::valuesAt];
    // An offset of 0 means that there are no attributes. Any other value inside the header would
    // read header bytes as attributes, so it is rejected.
    if (start != 0 && start < E::headerBytes)
        return {};
    HeldLengths held;
    const int32_t now = timeNow(); // one stamp for the record and its extra transmitters
    InterfererEventData* out = recycledInterferer(ctx.records.interferer, slot, held, now);
    if (!mapEvent(r[E::event], out->eventType))
        return {};
    out->instanceId = NsiBytes::getU32(r + E::instanceId);
    out->hasTemplateId = 1;
    out->templateId = NsiBytes::getU32(r + E::templateId);

    ExtraTransmitterValues extra;
    if (start != 0) {
        const uint8_t* const end = r + len;
        // An offset past the end is cut to the end, which gives a record without attributes
        // instead of a pointer outside the message.
        const uint8_t* q = r + std::min(start, len);
        // An attribute starts with a type byte and a length byte, so a single byte left at the end
        // is ignored.
        while (end - q >= 2) {
            const uint8_t type = q[0];
            const size_t l = q[1];
            const uint8_t* v = q + 2;
            // A length that runs past the message rejects all of it, including the attributes
            // already read.
            if (l > static_cast<size_t>(end - v))
                return {};
            interfererAttribute(ctx, type, v, l, *out, held, extra);
            q = v + l;
        }
    }

    dropStaleBlocks(*out); // before the extra transmitters copy them
    buildExtraTransmitters(ctx, *out, extra, now, extras);
    if (ctx.nsiVersion < kNsi12) {
        out->setTxData(0);
        if (extra.powers.size() >= 2)
            out->instanceId |= 0x20000000;
    }
    return out;
}

} // namespace

namespace {

// Fills `w` (cleared as a new record) from an 802.11 record of at least 4 bytes.
StreamRecordParser::Result fillWifi802(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                       Wifi802EventData* w)
{
    using Result = StreamRecordParser::Result;
    const size_t len = rec.size();
    const uint8_t* r = rec.data();
    const uint16_t type = NsiBytes::getU16(r + 2);
    w->flagByte47 = 0;
    w->infoWord50 = 0;
    w->capFlag1 = 0;
    w->networkCategory = -1;
    w->capFlag2 = 0;
    const ChannelMap* map = ctx.sessionChannelMap.get();

    // Reports the level to the session if this is the watched address. It is called during the
    // parse, before the record is complete, and works when no callback is set.
    auto watch = [&](const uint8_t* mac, int8_t level, bool lost) {
        if (ctx.watchingAddress && ctx.wifiGeigerSignal && std::memcmp(mac, ctx.watchedMac.data(), 6) == 0)
            ctx.wifiGeigerSignal(mac, level, lost);
    };

    using B = NsiWifiRecords::Bss;
    using S = NsiWifiRecords::Station;
    switch (type) {
    case B::type: {
        if (len < B::minLength)
            return Result::Rejected;
        const uint8_t cap = r[B::flags];
        // The detected bit serves twice: when it is clear the watched address is reported as lost,
        // and the record gets kind 2 instead of 1.
        watch(r + B::bssid, static_cast<int8_t>(r[B::rssi]), !(cap & B::flagDetected));
        w->kind = (cap & B::flagDetected) ? 1 : 2;
        w->capFlag1 = (cap >> 1) & 1;
        w->capFlag2 = (cap >> 2) & 1;
        w->freqMHz = NsiBytes::getU16(r + B::channelMHz);
        // The message gives MHz and the map holds kHz: 2412 is looked up as 2412000. An unlisted
        // frequency gives channel 0.
        w->channelId = channelAt(map, w->freqMHz * 1000);
        std::memcpy(w->mac, r + B::bssid, 6);
        w->infoByte5 = r[B::ssidLength];
        std::memcpy(w->ssid, r + B::ssid, B::ssidBytes);
        w->rssi = static_cast<int8_t>(r[B::rssi]);
        w->flagByte47 = r[B::flag47] != 0;
        // A 48-byte record ends before byte 48.
        w->infoByte48 = len > B::info48 ? r[B::info48] : 0;
        // A shorter record has no rates. The field was cleared before the parse, so the count
        // below then comes to 0.
        if (len >= B::length) {
            w->infoWord50 = NsiBytes::getU16(r + B::beaconPeriod);
            std::memcpy(w->rates, r + B::rates, B::rateBytes);
        }
        // The list ends at the first zero or after 8 rates: 130, 132, 0 gives 2.
        w->rateCount = 0;
        while (w->rateCount < 8 && w->rates[w->rateCount] != 0)
            ++w->rateCount;
        break;
    }
    case S::type: {
        if (len < S::minLength)
            return Result::Rejected;
        // A station whose own address differs from its network's is left out with a result of its
        // own, so the caller can tell it from a malformed message. This comes before watch(), so
        // it raises no signal either.
        if (std::memcmp(r + S::bssid, r + S::address, 6) != 0)
            return Result::DroppedSilently;
        // The level lies at byte 38, past the end of a record shorter than 39 bytes.
        if (len < S::rssiAverage + 1)
            return Result::Rejected;
        watch(r + S::bssid, static_cast<int8_t>(r[S::rssiAverage]), false);
        w->kind = 3;
        w->channelId = 0;
        w->freqMHz = 0;
        std::memcpy(w->mac, r + S::address, 6);
        w->infoByte5 = 0;
        w->rateCount = 0;
        w->rssi = static_cast<int8_t>(r[S::rssiAverage]);
        w->infoByte48 = (len >= S::length && (ctx.wifiMonitorByte6 & 1)) ? r[S::info43] : 0;
        break;
    }
    case NsiWifiRecords::Channels::type:
        if (len < NsiWifiRecords::Channels::headerBytes)
            return Result::Rejected;
        w->kind = 0;
        break;
    case 0x221B: {
        if (len < 12)
            return Result::Rejected;
        // The codes map out of order: 0, 2 and 1 become kinds 5, 6 and 7.
        switch (r[8]) {
        case 0: w->kind = 5; break;
        case 2: w->kind = 6; break;
        case 1: w->kind = 7; break;
        default: return Result::Rejected;
        }
        const uint32_t freqKHz = NsiBytes::getU32(r + 4);
        // The division drops the part below 1 MHz, so the channel is looked up with the full kHz
        // value on the next line.
        w->freqMHz = freqKHz / 1000;
        w->channelId = (map && !map->entries.empty()) ? channelAt(map, freqKHz) : 0;
        break;
    }
    default:
        return Result::Rejected;
    }
    return Result::Parsed;
}

StreamRecordParser::Result wifiInto(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                    std::shared_ptr<StreamMsg>& out)
{
    using Result = StreamRecordParser::Result;
    if (rec.size() < 4) {
        out.reset();
        return Result::Rejected;
    }
    // The record is taken before the type is checked. If the message is then refused the slot is
    // emptied, but the recycler keeps the record for the next one.
    bool reused;
    Wifi802EventData* w = RecordRecycler::fill(ctx.records.wifi, out, reused);
    if (reused) {
        // Back to a new record's contents: one block copy.
        static constexpr Wifi802Fields blank{};
        static_cast<Wifi802Fields&>(*w) = blank;
        w->timeStamp = static_cast<int32_t>(std::time(nullptr));
    }
    const Result result = fillWifi802(ctx, rec, w);
    // Covers silently dropped messages as well as rejected ones; the two differ in the returned
    // result.
    if (result != Result::Parsed)
        out.reset();
    return result;
}

} // namespace

StreamRecordParser::Result StreamRecordParser::parseWifi802(const StreamParseContext& ctx,
                                                             std::span<const uint8_t> rec,
                                                             std::shared_ptr<StreamMsg>& out)
{
    return wifiInto(ctx, rec, out);
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseGeiger(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    using R = NsiGeiger::Record;
    using S = NsiGeiger::Sample;
    const size_t len = rec.size();
    // Without samples there is nothing to report, and an offset inside the header would read
    // header bytes as samples.
    if (len < 24 || rec[R::sampleCount] == 0 || rec[R::samplesAt] < R::headerBytes)
        return {};
    const size_t offset = rec[R::samplesAt];
    const size_t count = rec[R::sampleCount];
    const size_t stride = rec[R::sampleSize];
    // Each sample's index is read, so shorter samples carry no valid data.
    if (stride < S::minBytes || offset + stride * count > len)
        return {};
    bool reused;
    auto out = RecordRecycler::take(ctx.records.geiger, reused);
    auto held = std::move(out->samples);
    const size_t heldCount = out->count;
    if (reused)
        *out = GeigerEventData();
    out->targetId = ctx.geigerTargetId;
    out->count = static_cast<uint32_t>(count);
    out->samples = RecordRecycler::array(std::move(held), heldCount, count);
    // Steps by the size the message gives, so samples longer than the fields read here still line
    // up.
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* s = rec.data() + offset + k * stride;
        out->samples[k].index = s[S::index];
        out->samples[k].level1 = s16(s + S::level) / 128.0f;
        out->samples[k].level2 = s16(s + S::spread) / 128.0f;
    }
    return out;
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseFastRss(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    const size_t len = rec.size();
    if (len < 24)
        return {};
    const size_t offset = rec[16];
    const size_t count = rec[17];
    const size_t stride = rec[18];
    // A sample needs 6 bytes, 4 for the id and 2 for the level. This line makes sure that one
    // sample fits; the next test covers all of them.
    if (count == 0 || offset < 20 || stride < 6 || stride > len || offset > len - stride)
        return {};
    // Three samples of 6 bytes from offset 20 need a message of at least 38 bytes.
    if (offset + count * stride > len)
        return {};
    bool reused;
    auto out = RecordRecycler::take(ctx.records.fastRss, reused);
    auto held = std::move(out->samples);
    const size_t heldCount = out->count;
    if (reused)
        *out = FastRssEventData();
    out->count = static_cast<uint32_t>(count);
    out->samples = RecordRecycler::array(std::move(held), heldCount, count);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* s = rec.data() + offset + k * stride;
        out->samples[k].deviceId = NsiBytes::getU32(s);
        // Signed, in steps of 1/128: a raw -8960 is -70.0.
        out->samples[k].level = s16(s + 4) / 128.0f;
    }
    return out;
}

std::shared_ptr<StreamMsg> StreamRecordParser::parseSnapshot(const StreamParseContext& ctx, std::span<const uint8_t> rec)
{
    using R = NsiSnapshot::Record;
    if (rec.size() < 37)
        return {};
    bool reused;
    auto out = RecordRecycler::take(ctx.records.snapshot, reused);
    auto held = std::move(out->bytes);
    const size_t heldBytes = out->length;
    if (reused)
        *out = SnapshotBufferData();
    // The message is kept whole, so a consumer can put the capture together from the fragments,
    // headers included. Fragments of equal length can reuse a kept array.
    out->length = static_cast<uint32_t>(rec.size());
    out->bytes = RecordRecycler::array(std::move(held), heldBytes, rec.size());
    std::memcpy(out->bytes.get(), rec.data(), rec.size());
    out->moreFollows = (rec[R::flags] & R::flagMore) != 0;
    return out;
}

StreamRecordParser::Result StreamRecordParser::parseAny(const StreamParseContext& ctx, std::span<const uint8_t> rec,
                                                         std::shared_ptr<StreamMsg>& out, ExtraRecords& extras)
{
    if (rec.size() < 4) {
        out.reset();
        return Result::Rejected;
    }
    const uint16_t type = NsiBytes::getU16(rec.data() + 2);
    switch (type) {
    // These two families come first because they refill the record still held in out. Emptying out
    // beforehand would force the slower way through take().
    case 0x2219:
    case NsiDeviceEvent::type: return interfererInto(ctx, rec, out, extras);
    case 0x221B:
    case NsiWifiRecords::Bss::type:
    case NsiWifiRecords::Station::type:
    case NsiWifiRecords::Channels::type: return wifiInto(ctx, rec, out);
    default: break;
    }
    // Letting go first matters: while out holds the last record, the recycler is not its only
    // owner and could not hand it out again.
    out.reset();
    switch (type) {
    case NsiHwFft::Record::type: out = parseHwFft(ctx, rec); break;
    case NsiPvTrace::pvfType: out = parsePvf(ctx, rec); break;
    case NsiPvTrace::pvtType: out = parsePvt(ctx, rec); break;
    case NsiAirQuality::Record::type: out = parseAirQuality(ctx, rec); break;
    case NsiGeiger::Record::type: out = parseGeiger(ctx, rec); break;
    case 0x2226: out = parseFastRss(ctx, rec); break;
    case NsiSnapshot::Record::type: out = parseSnapshot(ctx, rec); break;
    default: break;
    }
    // These parsers signal refusal by a null record, so an unknown type and a malformed message
    // look the same to the caller.
    return out ? Result::Parsed : Result::Rejected;
}

} // namespace qeb
