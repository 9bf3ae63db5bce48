#include "sensor/src/nsi/nsi_internal.h"

#include "common/NsiClientList.h"
#include "common/NsiMasterAnnouncement.h"
#include "common/NsiPing.h"
#include "common/NsiPoll.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSrc[] = "nsi_dispatch";

uint32_t idOf(nsiMsgHandle_t h)
{
    uint32_t id;
    std::memcpy(&id, nsiPort_MsgData(h) - 4, 4);
    return id;
}

std::string versionText(uint32_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d.%d.%d", (int)(v >> 24), (int)(v >> 16 & 0xFF), (int)(v & 0xFFFF));
    return b;
}

// Queues a message on a connection and wakes its writer when the queue was empty, or while the
// writer gathers a burst (it stops gathering once a signing budget is queued).
void enqueue(int slot, nsiMsgHandle_t h, bool reply)
{
    auto& q = reply ? nsi_Ctx().slot[slot].replyQ : nsi_Ctx().slot[slot].dataQ;
    bool wasEmpty = q.empty();
    q.push_back(h);
    if (wasEmpty || nsi_Ctx().slot[slot].txGathering)
        nsi_Wake(slot);
}

void makeMaster(int slot)
{
    nsiSock_t& s = nsi_Ctx().slot[slot];
    {
        std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
        if (s.flags & NSI_SF_SLAVE)
            nsi_Ctx().slaves--;
        s.flags = (uint16_t)((s.flags & ~NSI_SF_SLAVE) | NSI_SF_MASTER);
    }
    nsi_SetMaster(slot);
}

void masterCtl(nsiMsgHandle_t h)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint32_t id = idOf(h);
    if (nsi_RxLength(rec) < 12) {
        nsi_SendStatus(h, NSI_ERR_LENGTH);
        return;
    }
    int r = nsi_SlotOf(id);
    if (r < 0 || !nsi_IsPrivileged(id)) {
        nsi_SendStatus(h, NSI_ERR_PRIV);
        return;
    }
    uint32_t target = nsi_Get32(rec + 4);
    uint16_t port = nsi_Get16(rec + 8);
    uint8_t newMax = rec[10];
    if (target == 0) {
        if (nsi_Ctx().master < 0) {
            makeMaster(r);
        } else if (nsi_Ctx().master != r) {
            nsi_SendStatus(h, NSI_ERR_UNSPEC);
            return;
        }
    } else {
        int t = -1;
        for (int i = 0; i < NSI_SLOTS && t < 0; i++)
            if (i != r && nsi_Established(i) && nsi_Ctx().slot[i].peerAddr == target && nsi_Ctx().slot[i].peerPort == port)
                t = i;
        if (t < 0) {
            nsi_SendStatus(h, NSI_ERR_UNSPEC);
            return;
        }
        bool wasMaster = t == nsi_Ctx().master;
        nsi_FaultBy(t, NSI_ERR_KICKED, r);
        if (wasMaster) {
            makeMaster(r);
        } else if (nsi_Ctx().master != r) {
            nsi_SendStatus(h, NSI_OK);
            return;
        }
    }
    nsi_Ctx().maxSlaveCount = std::min<int>(newMax, 3);
    nsi_SendStatus(h, NSI_OK);
}

void clientList(nsiMsgHandle_t h)
{
    uint32_t id = idOf(h);
    int r = nsi_SlotOf(id);
    int n = 0;
    for (int i = 0; i < NSI_SLOTS; i++)
        if (i != r && nsi_Established(i))
            n++;
    using L = NsiClientList;
    using E = L::Entry;
    // The reply gets its own block of the full size instead of growing the request's.
    uint32_t size = L::headerBytes + E::bytes * (uint32_t)n;
    uint8_t* d = nullptr;
    nsiMsgHandle_t reply = nsi_MsgAlloc(id, NSI_MSG_REPLY, size, NSI_COMP_ID, &d);
    if (!reply) {
        nsi_SendStatus(h, NSI_ERR_UNSPEC);
        return;
    }
    std::memset(d, 0, size);
    nsi_Put16(d, (uint16_t)size);
    nsi_Put16(d + 2, L::answerType);
    d[L::entrySize] = E::bytes;
    d[L::entriesAt] = L::headerBytes;
    uint8_t* e = d + L::headerBytes;
    uint64_t now = nsi_GetUsecs();
    for (int i = 0; i < NSI_SLOTS; i++) {
        if (i == r || !nsi_Established(i))
            continue;
        nsiSock_t& s = nsi_Ctx().slot[i];
        nsi_Put32(e + E::address, s.peerAddr);
        nsi_Put16(e + E::port, s.peerPort);
        nsi_Put32(e + E::version, s.version);
        nsi_Put32(e + E::connectedSecs, (uint32_t)((now - s.connectTime) / 1000000));
        std::memcpy(e + E::name, s.name, E::nameBytes);
        e += E::bytes;
    }
    nsi_Send(reply, size);
    nsi_MsgFree(h);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Counting.

void nsi_Count(uint32_t connId, int delta)
{
    // Components' tests build and free records with no server running.
    if (!nsi_Exists())
        return;
    std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
    nsi_Ctx().queued = (uint32_t)((int64_t)nsi_Ctx().queued + delta);
    uint32_t s = connId & 0xFF;
    if (s < NSI_SLOTS && connId != NSI_ID_ALL)
        nsi_Ctx().slot[s].queued += delta;
}

void nsi_Uncount(int slot)
{
    std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
    nsi_Ctx().queued--;
    nsi_Ctx().slot[slot].queued--;
}

uint32_t nsi_MsgConnId(nsiMsgHandle_t h) { return idOf(h); }

nsiMsgHandle_t nsi_MsgAlloc(uint32_t connId, uint32_t msgId, uint32_t size, uint16_t srcCompId, uint8_t** data)
{
    uint8_t* d = nullptr;
    nsiMsgHandle_t h = nsiPort_MsgAlloc(msgId, size, srcCompId, 4, &d);
    if (!h) {
        *data = nullptr;
        return 0;
    }
    std::memcpy(d - 4, &connId, 4);
    nsi_Count(connId, 1);
    *data = d;
    return h;
}

void nsi_MsgFree(nsiMsgHandle_t h)
{
    nsi_Count(idOf(h), -1);
    nsiPort_MsgFree(h);
}

void nsi_Send(nsiMsgHandle_t h, uint32_t length)
{
    nsiPort_MsgSetLen(h, length);
    nsiPort_MsgSetId(h, NSI_MSG_REPLY);
    nsiPort_MsgSend(h, NSI_COMP_ID);
}

void nsi_SendStatus(nsiMsgHandle_t h, uint16_t code)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t type = nsi_RxType(rec);
    if (((type >> 8) & 0xF) != 0) {
        nsi_MsgFree(h);
        return;
    }
    nsi_Put16(rec, 8);
    nsi_Put16(rec + 2, (uint16_t)(type + 0x100));
    nsi_Put16(rec + 4, code);
    nsi_Put16(rec + 6, 0);
    nsi_Send(h, 8);
}

void nsi_RegisterModule(uint16_t compId, uint16_t type)
{
    if (nsi_Exists())
        nsi_Ctx().moduleTable[type >> 12] = compId;
}

void nsi_DeliverToModule(int slot, nsiMsgHandle_t h)
{
    uint16_t type = nsi_RxType(nsiPort_MsgData(h));
    nsiPort_MsgSetId(h, NSI_MSG_RX);
    nsiPort_MsgSend(h, nsi_Ctx().moduleTable[type >> 12]);
}

// ---------------------------------------------------------------------------------------------
// Component 5.

int nsi_CompInit(uint16_t compId, void* context) { return 0; }

void nsi_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t h)
{
    uint32_t msgId = nsiPort_MsgId(h);
    if (msgId == NSI_MSG_RX) {
        nsi_CoreRequest(h);
        return;
    }
    if (msgId != NSI_MSG_REPLY && msgId != NSI_MSG_DATA) {
        nsiPort_MsgFree(h);
        return;
    }
    bool reply = msgId == NSI_MSG_REPLY;
    uint32_t id = idOf(h);
    std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
    if (id == NSI_ID_ALL || id == NSI_ID_SLAVES) {
        for (int i = 0; i < NSI_SLOTS; i++) {
            uint16_t f = nsi_Ctx().slot[i].flags;
            if (!(f & NSI_SF_CONNECTED) || (id == NSI_ID_SLAVES && !(f & NSI_SF_SLAVE)))
                continue;
            nsiMsgHandle_t d = nsiPort_MsgDup(h);
            if (!d)
                nsiPort_Fatal(kSrc, __LINE__, 0, "hDup != PE_MSG_RESERVED_HANDLE");
            nsi_Ctx().queued++;
            nsi_Ctx().slot[i].queued++;
            enqueue(i, d, reply);
        }
        nsi_MsgFree(h);
        return;
    }
    uint32_t s = id & 0xFF;
    if (s < NSI_SLOTS && nsi_Ctx().slot[s].connId == id && (nsi_Ctx().slot[s].flags & NSI_SF_CONNECTED)) {
        enqueue((int)s, h, reply);
        return;
    }
    nsi_MsgFree(h);
}

void nsi_CoreRequest(nsiMsgHandle_t h)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t type = nsi_RxType(rec);
    uint16_t len = nsi_RxLength(rec);
    if (((type >> 8) & 0xF) != 0) {
        nsi_MsgFree(h);
        return;
    }
    if (type >= 0x1000) {
        nsi_SendStatus(h, NSI_ERR_SERVICE);
        return;
    }
    int slot = nsi_SlotOf(idOf(h));
    switch (type) {
    case NsiPoll::type:
        if (nsi_Ctx().env.cpuSample)
            nsi_Ctx().env.cpuSample();
        nsi_SysInfo(rec, slot >= 0 ? nsi_Ctx().slot[slot].peerAddr : 0);
        nsi_Send(h, NsiPoll::Answer::length);
        return;
    case NsiPing::type: {
        uint16_t outLen = std::max<uint16_t>(len, NsiPing::length);
        if (len < NsiPing::length)
            nsi_Put16(rec + NsiPing::status + 2, 0);
        nsi_Put16(rec, outLen);
        nsi_Put16(rec + 2, NsiPing::answerType);
        nsi_Put16(rec + NsiPing::status, 0);
        nsi_Send(h, outLen);
        return;
    }
    case 0x0005:
        clientList(h);
        return;
    case 0x0006:
        masterCtl(h);
        return;
    default:
        nsi_SendStatus(h, NSI_ERR_UNKNOWN);
    }
}

// ---------------------------------------------------------------------------------------------
// Roles.

void nsi_FaultBy(int slot, uint16_t code, int preempt)
{
    nsiSock_t& s = nsi_Ctx().slot[slot];
    if (preempt >= 0) {
        s.kickerAddr = nsi_Ctx().slot[preempt].peerAddr;
        std::memcpy(s.kickerName, nsi_Ctx().slot[preempt].name, 64);
        s.kickerKnown = true;
    } else {
        s.kickerKnown = false;
    }
    nsi_ConnFault(slot, code);
}

void nsi_ConnAdmit(int slot)
{
    nsiSock_t& s = nsi_Ctx().slot[slot];
    uint8_t role = s.role;
    bool master;
    if (nsi_Ctx().master < 0 && (role & 0x80)) {
        master = true;
    } else if (nsi_Ctx().slaves < nsi_Ctx().maxSlaveCount && (role & 0x40)) {
        master = false;
    } else if (!(role & 0x20)) {
        nsi_ConnFault(slot, NSI_ERR_SESSIONS);
        return;
    } else if (nsi_Ctx().maxSlaveCount > 0 && (role & 0x40)) {
        nsi_EvictOldestSlave(slot);
        master = false;
    } else {
        if (nsi_Ctx().master >= 0)
            nsi_FaultBy(nsi_Ctx().master, NSI_ERR_KICKED, slot);
        master = true;
    }
    uint16_t f;
    {
        std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
        s.flags &= (uint16_t)~(NSI_SF_WAIT_CONN | NSI_SF_WAIT_CONN3);
        s.flags |= master ? (NSI_SF_CONNECTED | NSI_SF_MASTER) : (NSI_SF_CONNECTED | NSI_SF_SLAVE | NSI_SF_NOTICE);
        f = s.flags;
    }
    nsi_ConnNotify(slot, true, f);
}

void nsi_ConnNotify(int slot, bool up, uint16_t flags)
{
    nsiSock_t& s = nsi_Ctx().slot[slot];
    if (up) {
        nsi_PeerEvent(slot, "Up Ver=%s %s", versionText(s.version).c_str(), nsi_ConnDescribe(slot).c_str());
        if (flags & NSI_SF_MASTER)
            nsi_SetMaster(slot);
        else if (flags & NSI_SF_SLAVE)
            nsi_Ctx().slaves++;
    } else {
        if (nsi_Ctx().master == slot)
            nsi_SetMaster(-1);
        else if (flags & NSI_SF_SLAVE)
            nsi_Ctx().slaves--;
    }
    for (int m = 15; m >= 0; m--) {
        uint16_t comp = nsi_Ctx().moduleTable[m];
        if (comp == NSI_COMP_ID)
            continue;
        uint8_t* d = nullptr;
        nsiMsgHandle_t h = 0;
        // Bounded retries: a pool that stays empty must not stop the reader past its watchdog.
        for (int tries = 0; tries < 100 && !h && !nsi_Stopping(); tries++) {
            h = nsi_MsgAlloc(s.connId, NSI_MSG_RX, 4, NSI_COMP_ID, &d);
            if (!h)
                nsi_SleepUs(10000);
        }
        if (!h) {
            nsiPort_Log(NSI_LOG_NSI, NSI_LEVEL_EVENT, "Notice %03X lost for module %d", up ? NSI_NOTICE_UP : NSI_NOTICE_DOWN, m);
            continue;
        }
        uint16_t len = 4, type = up ? NSI_NOTICE_UP : NSI_NOTICE_DOWN;
        std::memcpy(d, &len, 2);
        std::memcpy(d + 2, &type, 2);
        nsiPort_MsgSend(h, comp);
    }
}

void nsi_SetMaster(int slot)
{
    std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
    nsi_Ctx().master = slot;
    nsi_Ctx().maxSlaveCount = 3;
    for (nsiSock_t& s : nsi_Ctx().slot)
        if ((s.flags & NSI_SF_CONNECTED) && s.version >= 0x01010000)
            s.flags |= NSI_SF_NOTICE;
}

void nsi_MasterNotice(int slot)
{
    nsiSock_t& s = nsi_Ctx().slot[slot];
    uint8_t* d = nullptr;
    using M = NsiMasterAnnouncement;
    nsiMsgHandle_t h = nsi_MsgAlloc(s.connId, NSI_MSG_DATA, M::length, NSI_COMP_ID, &d);
    if (!h)
        return;
    {
        std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
        s.flags &= (uint16_t)~NSI_SF_NOTICE;
    }
    int m = nsi_Ctx().master;
    nsi_Put16(d, M::length);
    nsi_Put16(d + 2, M::type);
    nsi_Put32(d + M::address, m >= 0 ? nsi_Ctx().slot[m].peerAddr : 0);
    nsi_Put16(d + M::port, m >= 0 ? nsi_Ctx().slot[m].peerPort : 0);
    d[M::flags] = (uint8_t)((m == slot ? M::flagMaster : 0) | ((s.flags & NSI_SF_PRIV) ? M::flagPrivileged : 0));
    d[M::flags + 1] = 0;
    nsiPort_MsgSetLen(h, M::length);
    nsiPort_MsgSend(h, NSI_COMP_ID);
}

void nsi_EvictOldestSlave(int preempt)
{
    int oldest = -1;
    for (int i = 0; i < NSI_SLOTS; i++) {
        uint16_t f = nsi_SlotFlags(i);
        if ((f & NSI_SF_CONNECTED) && (f & NSI_SF_SLAVE) &&
            (oldest < 0 || nsi_Ctx().slot[i].connectTime < nsi_Ctx().slot[oldest].connectTime))
            oldest = i;
    }
    if (oldest >= 0)
        nsi_FaultBy(oldest, NSI_ERR_KICKED, preempt);
}

void nsi_DropFullest()
{
    while (nsi_QueuedTotal() > (uint32_t)NSI_MAX_QUEUED) {
        int fullest = -1;
        {
            std::lock_guard<std::recursive_mutex> g(nsi_Ctx().lock);
            for (int i = 0; i < NSI_SLOTS; i++)
                if ((nsi_Ctx().slot[i].flags & NSI_SF_CONNECTED) &&
                    (fullest < 0 || nsi_Ctx().slot[i].queued > nsi_Ctx().slot[fullest].queued))
                    fullest = i;
        }
        if (fullest < 0)
            return;
        nsi_FaultBy(fullest, NSI_ERR_BACKLOG, -1);
    }
}
