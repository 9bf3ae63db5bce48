/*
 * Routes NSI records between connections and components, and decides which connection is master
 * and which are slaves. Requests reach a component as NSI_MSG_RX through the module table; answers
 * return to nsi_MsgRcv, which puts them on a slot's reply or data queue for its writer. A message
 * carries its connection id just before its data, and the queue counters are raised and lowered by
 * that id. Roles start in nsi_ConnAdmit, can change through the master control request and end in
 * nsi_ConnNotify. Updates of slot flags and queue counters take the record's lock, which is
 * recursive because callers may already hold it.
 */
#include "sensor/src/nsi/nsi_internal.h"

#include "common/NsiClientList.h"
#include "common/NsiMasterAnnouncement.h"
#include "common/NsiPing.h"
#include "common/NsiPoll.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSrc[] = "nsi_dispatch";

// Reads the id from the four bytes of head room that nsi_MsgAlloc reserves in front of the data,
// so the handle must still be live.
uint32_t idOf(nsiMsgHandle_t h)
{
    uint32_t id;
    std::memcpy(&id, nsiPort_MsgData(h) - 4, 4);
    return id;
}

// Splits the word into 8, 8 and 16 bits: 0x010D002B gives "1.13.43".
std::string versionText(uint32_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d.%d.%d", (int)(v >> 24), (int)(v >> 16 & 0xFF), (int)(v & 0xFFFF));
    return b;
}

// Queues a message on a connection and wakes its writer when the queue was empty, or while the
// writer gathers a burst (it stops gathering once a signing budget is queued).
void enqueue(nsiCtx_t& x, int slot, nsiMsgHandle_t h, bool reply)
{
    auto& q = reply ? x.slot[slot].replyQ : x.slot[slot].dataQ;
    // Read before the push, since the queue is never empty after it. The caller holds the record's
    // lock, so the writer's state cannot change in between.
    bool wasEmpty = q.empty();
    q.push_back(h);
    if (wasEmpty || x.slot[slot].txGathering)
        nsi_Wake(x, slot);
}

// Turns an admitted connection into the master. A slave gives back its place in x.slaves first;
// otherwise the count would stay one too high once it no longer carries the slave flag.
void makeMaster(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        if (s.flags & NSI_SF_SLAVE)
            x.slaves--;
        s.flags = (uint16_t)((s.flags & ~NSI_SF_SLAVE) | NSI_SF_MASTER);
    }
    nsi_SetMaster(x, slot);
}

// Handles a request to become master or to disconnect another client, and sets the slave limit.
// Target 0 claims the master role, which works only if it is free or already held by the
// requester. Another target names a connection by address and port; removing the master passes its
// role to the requester.
void masterCtl(nsiCtx_t& x, nsiMsgHandle_t h)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint32_t id = idOf(h);
    // The fields read below end at byte 10, so the length is checked before they are touched.
    if (nsi_RxLength(rec) < 12) {
        nsi_SendStatus(&x, h, NSI_ERR_LENGTH);
        return;
    }
    int r = nsi_SlotOf(x, id);
    if (r < 0 || !nsi_IsPrivileged(&x, id)) {
        nsi_SendStatus(&x, h, NSI_ERR_PRIV);
        return;
    }
    uint32_t target = nsi_Get32(rec + 4);
    uint16_t port = nsi_Get16(rec + 8);
    uint8_t newMax = rec[10];
    if (target == 0) {
        if (x.master < 0) {
            makeMaster(x, r);
        } else if (x.master != r) {
            nsi_SendStatus(&x, h, NSI_ERR_UNSPEC);
            return;
        }
    } else {
        int t = -1;
        for (int i = 0; i < NSI_SLOTS && t < 0; i++)
            if (i != r && nsi_Established(x, i) && x.slot[i].peerAddr == target && x.slot[i].peerPort == port)
                t = i;
        if (t < 0) {
            nsi_SendStatus(&x, h, NSI_ERR_UNSPEC);
            return;
        }
        // Noted before the fault, because tearing down the master can reset x.master to -1.
        bool wasMaster = t == x.master;
        nsi_FaultBy(x, t, NSI_ERR_KICKED, r);
        if (wasMaster) {
            makeMaster(x, r);
        } else if (x.master != r) {
            // The requester removed a client but is not master, so the slave limit stays as it
            // was.
            nsi_SendStatus(&x, h, NSI_OK);
            return;
        }
    }
    // Must follow makeMaster, which resets the limit to 3. A request for 1 gives 1; a request for
    // 7 gives 3.
    x.maxSlaveCount = std::min<int>(newMax, 3);
    nsi_SendStatus(&x, h, NSI_OK);
}

void clientList(nsiCtx_t& x, nsiMsgHandle_t h)
{
    uint32_t id = idOf(h);
    // A requester that has no slot gives a negative r, and then no slot is left out of the list.
    int r = nsi_SlotOf(x, id);
    int n = 0;
    for (int i = 0; i < NSI_SLOTS; i++)
        if (i != r && nsi_Established(x, i))
            n++;
    using L = NsiClientList;
    using E = L::Entry;
    // The reply gets its own block of the full size instead of growing the request's.
    uint32_t size = L::headerBytes + E::bytes * (uint32_t)n;
    uint8_t* d = nullptr;
    nsiMsgHandle_t reply = nsi_MsgAlloc(&x, id, NSI_MSG_REPLY, size, NSI_COMP_ID, &d);
    if (!reply) {
        nsi_SendStatus(&x, h, NSI_ERR_UNSPEC);
        return;
    }
    std::memset(d, 0, size);
    nsi_Put16(d, (uint16_t)size);
    nsi_Put16(d + 2, L::answerType);
    d[L::entrySize] = E::bytes;
    d[L::entriesAt] = L::headerBytes;
    uint8_t* e = d + L::headerBytes;
    uint64_t now = nsi_Usecs(x);
    // Uses the same condition as the counting loop above, as the block has room for exactly n
    // entries.
    for (int i = 0; i < NSI_SLOTS; i++) {
        if (i == r || !nsi_Established(x, i))
            continue;
        nsiSock_t& s = x.slot[i];
        nsi_Put32(e + E::address, s.peerAddr);
        nsi_Put16(e + E::port, s.peerPort);
        nsi_Put32(e + E::version, s.version);
        // Microseconds to whole seconds, rounded down: 90500000 becomes 90.
        nsi_Put32(e + E::connectedSecs, (uint32_t)((now - s.connectTime) / 1000000));
        std::memcpy(e + E::name, s.name, E::nameBytes);
        e += E::bytes;
    }
    nsi_Send(reply, size);
    nsi_MsgFree(&x, h);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Counting.

void nsi_Count(nsiCtx_t* x, uint32_t connId, int delta)
{
    // Components' tests build and free records with no server running.
    if (!x)
        return;
    std::lock_guard<std::recursive_mutex> g(x->lock);
    x->queued = (uint32_t)((int64_t)x->queued + delta);
    // The low byte of the id is the slot index. Both broadcast ids have 0xFF there, which is
    // beyond the slots, so a broadcast counts in the total only.
    uint32_t s = connId & 0xFF;
    if (s < NSI_SLOTS && connId != NSI_ID_ALL)
        x->slot[s].queued += delta;
}

// Takes one message off the counters by slot instead of by id. Duplicates of a broadcast need
// this, since they are counted on a slot that a broadcast id does not name.
void nsi_Uncount(nsiCtx_t& x, int slot)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    x.queued--;
    x.slot[slot].queued--;
}

uint32_t nsi_MsgConnId(nsiMsgHandle_t h) { return idOf(h); }

// Returns a counted message, or 0 with *data null. Its count is given back by nsi_MsgFree or
// nsi_Uncount, so freeing it through the port alone would leave the total too high.
nsiMsgHandle_t nsi_MsgAlloc(nsiCtx_t* x, uint32_t connId, uint32_t msgId, uint32_t size, uint16_t srcCompId, uint8_t** data)
{
    uint8_t* d = nullptr;
    nsiMsgHandle_t h = nsiPort_MsgAlloc(msgId, size, srcCompId, 4, &d);
    if (!h) {
        *data = nullptr;
        return 0;
    }
    std::memcpy(d - 4, &connId, 4);
    nsi_Count(x, connId, 1);
    *data = d;
    return h;
}

void nsi_MsgFree(nsiCtx_t* x, nsiMsgHandle_t h)
{
    // The id lies inside the block, so it has to be read before the block is freed.
    nsi_Count(x, idOf(h), -1);
    nsiPort_MsgFree(h);
}

// Hands the message to component 5, whose nsi_MsgRcv puts it on the connection's reply queue. The
// caller must not use the handle afterwards.
void nsi_Send(nsiMsgHandle_t h, uint32_t length)
{
    nsiPort_MsgSetLen(h, length);
    nsiPort_MsgSetId(h, NSI_MSG_REPLY);
    nsiPort_MsgSend(h, NSI_COMP_ID);
}

// Turns the request's own block into the status answer and consumes the handle in either case. The
// block needs room for eight bytes, even if the request was shorter.
void nsi_SendStatus(nsiCtx_t* x, nsiMsgHandle_t h, uint16_t code)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t type = nsi_RxType(rec);
    // Bits 8 to 11 are zero in a request. A record with them set is dropped, so a status never
    // answers an answer or a notice.
    if (((type >> 8) & 0xF) != 0) {
        nsi_MsgFree(x, h);
        return;
    }
    nsi_Put16(rec, 8);
    // Request 0x0006 is answered as 0x0106.
    nsi_Put16(rec + 2, (uint16_t)(type + 0x100));
    nsi_Put16(rec + 4, code);
    nsi_Put16(rec + 6, 0);
    nsi_Send(h, 8);
}

// The top four bits of the type select one of 16 entries, so 0x1000 fills entry 1. A later
// registration for the same entry replaces the earlier one.
void nsi_RegisterModule(nsiCtx_t* x, uint16_t compId, uint16_t type)
{
    if (x)
        x->moduleTable[type >> 12] = compId;
}

void nsi_DeliverToModule(nsiCtx_t& x, int slot, nsiMsgHandle_t h)
{
    uint16_t type = nsi_RxType(nsiPort_MsgData(h));
    nsiPort_MsgSetId(h, NSI_MSG_RX);
    nsiPort_MsgSend(h, x.moduleTable[type >> 12]);
}

// ---------------------------------------------------------------------------------------------
// Component 5.

int nsi_CompInit(uint16_t compId, void* context) { return 0; }

// Component 5's receiver: core requests go to nsi_CoreRequest, and outgoing records are queued on
// one connection or duplicated for several.
void nsi_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t h)
{
    nsiCtx_t& x = *static_cast<nsiCtx_t*>(context);
    uint32_t msgId = nsiPort_MsgId(h);
    if (msgId == NSI_MSG_RX) {
        nsi_CoreRequest(x, h);
        return;
    }
    if (msgId != NSI_MSG_REPLY && msgId != NSI_MSG_DATA) {
        nsiPort_MsgFree(h);
        return;
    }
    bool reply = msgId == NSI_MSG_REPLY;
    uint32_t id = idOf(h);
    // Held over both the check of a slot and the push, so a connection cannot close between them.
    std::lock_guard<std::recursive_mutex> g(x.lock);
    if (id == NSI_ID_ALL || id == NSI_ID_SLAVES) {
        for (int i = 0; i < NSI_SLOTS; i++) {
            uint16_t f = x.slot[i].flags;
            if (!(f & NSI_SF_CONNECTED) || (id == NSI_ID_SLAVES && !(f & NSI_SF_SLAVE)))
                continue;
            nsiMsgHandle_t d = nsiPort_MsgDup(h);
            if (!d)
                nsiPort_Fatal(kSrc, __LINE__, 0, "hDup != PE_MSG_RESERVED_HANDLE");
            // Counted by hand, because the broadcast id leads nsi_Count to no slot. With three
            // receivers the total rises by three, then falls by one when the original is freed.
            x.queued++;
            x.slot[i].queued++;
            enqueue(x, i, d, reply);
        }
        nsi_MsgFree(&x, h);
        return;
    }
    uint32_t s = id & 0xFF;
    // Compares the whole id, not just the slot byte, so a record whose id differs from the slot's
    // present one is freed instead of queued.
    if (s < NSI_SLOTS && x.slot[s].connId == id && (x.slot[s].flags & NSI_SF_CONNECTED)) {
        enqueue(x, (int)s, h, reply);
        return;
    }
    nsi_MsgFree(&x, h);
}

// Answers the requests that the server handles itself. Each path consumes the message, by reusing
// it as the answer or by freeing it.
void nsi_CoreRequest(nsiCtx_t& x, nsiMsgHandle_t h)
{
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t type = nsi_RxType(rec);
    uint16_t len = nsi_RxLength(rec);
    if (((type >> 8) & 0xF) != 0) {
        nsi_MsgFree(&x, h);
        return;
    }
    if (type >= 0x1000) {
        nsi_SendStatus(&x, h, NSI_ERR_SERVICE);
        return;
    }
    int slot = nsi_SlotOf(x, idOf(h));
    switch (type) {
    case NsiPoll::type:
        // Runs before nsi_SysInfo so that the answer carries a fresh CPU load.
        if (x.env.cpuSample)
            x.env.cpuSample();
        nsi_SysInfo(x, rec, slot >= 0 ? x.slot[slot].peerAddr : 0);
        nsi_Send(h, NsiPoll::Answer::length);
        return;
    case NsiPing::type: {
        uint16_t outLen = std::max<uint16_t>(len, NsiPing::length);
        // A short ping is lengthened to the full size, so the upper half of the status field did
        // not come from the peer and is cleared. Longer pings are echoed with their remaining
        // bytes as received.
        if (len < NsiPing::length)
            nsi_Put16(rec + NsiPing::status + 2, 0);
        nsi_Put16(rec, outLen);
        nsi_Put16(rec + 2, NsiPing::answerType);
        nsi_Put16(rec + NsiPing::status, 0);
        nsi_Send(h, outLen);
        return;
    }
    case 0x0005:
        clientList(x, h);
        return;
    case 0x0006:
        masterCtl(x, h);
        return;
    default:
        nsi_SendStatus(&x, h, NSI_ERR_UNKNOWN);
    }
}

// ---------------------------------------------------------------------------------------------
// Roles.

void nsi_FaultBy(nsiCtx_t& x, int slot, uint16_t code, int preempt)
{
    nsiSock_t& s = x.slot[slot];
    // The kicker's address and name are copied before the fault is raised, so they do not depend
    // on its slot later. A preempt of -1 means that no client caused the fault, and clears what an
    // earlier one left.
    if (preempt >= 0) {
        s.kickerAddr = x.slot[preempt].peerAddr;
        std::memcpy(s.kickerName, x.slot[preempt].name, 64);
        s.kickerKnown = true;
    } else {
        s.kickerKnown = false;
    }
    nsi_ConnFault(x, slot, code);
}

// Picks a role from the role byte: 0x80 asks for master, 0x40 for slave, 0x20 allows displacing
// others. Free places are tried first. With a master and three of three slaves present, 0xC0 is
// refused with NSI_ERR_SESSIONS, 0xE0 displaces the oldest slave and 0xA0 displaces the master.
void nsi_ConnAdmit(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t role = s.role;
    bool master;
    if (x.master < 0 && (role & 0x80)) {
        master = true;
    } else if (x.slaves < x.maxSlaveCount && (role & 0x40)) {
        master = false;
    } else if (!(role & 0x20)) {
        nsi_ConnFault(x, slot, NSI_ERR_SESSIONS);
        // Also reached when the slave limit is 0, so 0x60 then displaces the master, since there
        // is no slave place to take.
        return;
    } else if (x.maxSlaveCount > 0 && (role & 0x40)) {
        nsi_EvictOldestSlave(x, slot);
        master = false;
    } else {
        if (x.master >= 0)
            nsi_FaultBy(x, x.master, NSI_ERR_KICKED, slot);
        master = true;
    }
    uint16_t f;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        s.flags &= (uint16_t)~(NSI_SF_WAIT_CONN | NSI_SF_WAIT_CONN3);
        s.flags |= master ? (NSI_SF_CONNECTED | NSI_SF_MASTER) : (NSI_SF_CONNECTED | NSI_SF_SLAVE | NSI_SF_NOTICE);
        f = s.flags;
    }
    nsi_ConnNotify(x, slot, true, f);
}

// Updates the role bookkeeping and tells the registered modules that a connection came up or went
// down. The role comes from the flags argument, not from the slot, and the slot must still hold
// the connection's id.
void nsi_ConnNotify(nsiCtx_t& x, int slot, bool up, uint16_t flags)
{
    nsiSock_t& s = x.slot[slot];
    if (up) {
        nsi_PeerEvent(x, slot, "Up Ver=%s %s", versionText(s.version).c_str(), nsi_ConnDescribe(x, slot).c_str());
        if (flags & NSI_SF_MASTER)
            nsi_SetMaster(x, slot);
        else if (flags & NSI_SF_SLAVE)
            x.slaves++;
    } else {
        // Compares with the current master, so a displaced master that closes late does not clear
        // its successor.
        if (x.master == slot)
            nsi_SetMaster(x, -1);
        else if (flags & NSI_SF_SLAVE)
            x.slaves--;
    }
    // A component registered under two type groups gets the notice twice. Entries of component 5
    // are skipped.
    for (int m = 15; m >= 0; m--) {
        uint16_t comp = x.moduleTable[m];
        if (comp == NSI_COMP_ID)
            continue;
        uint8_t* d = nullptr;
        nsiMsgHandle_t h = 0;
        // Bounded retries: a pool that stays empty must not stop the reader past its watchdog.
        for (int tries = 0; tries < 100 && !h && !nsi_Stopping(x); tries++) {
            h = nsi_MsgAlloc(&x, s.connId, NSI_MSG_RX, 4, NSI_COMP_ID, &d);
            if (!h)
                nsi_SleepUs(10000);
        }
        if (!h) {
            nsiPort_Log(x.log, NSI_LEVEL_EVENT, "Notice %03X lost for module %d", up ? NSI_NOTICE_UP : NSI_NOTICE_DOWN, m);
            continue;
        }
        uint16_t len = 4, type = up ? NSI_NOTICE_UP : NSI_NOTICE_DOWN;
        // Written in host order, as nsi_RxLength and nsi_RxType expect, and not with nsi_Put16 as
        // for records to a peer.
        std::memcpy(d, &len, 2);
        std::memcpy(d + 2, &type, 2);
        nsiPort_MsgSend(h, comp);
    }
}

// Records the new master, or -1 for none, puts the slave limit back to 3 and marks connected
// clients from version 1.1.0 on for a master announcement.
void nsi_SetMaster(nsiCtx_t& x, int slot)
{
    std::lock_guard<std::recursive_mutex> g(x.lock);
    x.master = slot;
    x.maxSlaveCount = 3;
    for (nsiSock_t& s : x.slot)
        if ((s.flags & NSI_SF_CONNECTED) && s.version >= 0x01010000)
            s.flags |= NSI_SF_NOTICE;
}

// Queues one master announcement on the connection's data queue. If no message can be had,
// NSI_SF_NOTICE stays set, so the announcement remains due.
void nsi_MasterNotice(nsiCtx_t& x, int slot)
{
    nsiSock_t& s = x.slot[slot];
    uint8_t* d = nullptr;
    using M = NsiMasterAnnouncement;
    nsiMsgHandle_t h = nsi_MsgAlloc(&x, s.connId, NSI_MSG_DATA, M::length, NSI_COMP_ID, &d);
    if (!h)
        return;
    {
        std::lock_guard<std::recursive_mutex> g(x.lock);
        // Cleared before x.master is read: a change of master after this point sets the flag again
        // and leads to another announcement.
        s.flags &= (uint16_t)~NSI_SF_NOTICE;
    }
    int m = x.master;
    nsi_Put16(d, M::length);
    nsi_Put16(d + 2, M::type);
    nsi_Put32(d + M::address, m >= 0 ? x.slot[m].peerAddr : 0);
    nsi_Put16(d + M::port, m >= 0 ? x.slot[m].peerPort : 0);
    d[M::flags] = (uint8_t)((m == slot ? M::flagMaster : 0) | ((s.flags & NSI_SF_PRIV) ? M::flagPrivileged : 0));
    d[M::flags + 1] = 0;
    nsiPort_MsgSetLen(h, M::length);
    // Sent directly, because nsi_Send would change the message id and put it on the reply queue.
    nsiPort_MsgSend(h, NSI_COMP_ID);
}

// Faults the connected slave with the smallest connectTime; on a tie the lower slot goes. Without
// a slave it does nothing.
void nsi_EvictOldestSlave(nsiCtx_t& x, int preempt)
{
    int oldest = -1;
    for (int i = 0; i < NSI_SLOTS; i++) {
        uint16_t f = nsi_SlotFlags(x, i);
        if ((f & NSI_SF_CONNECTED) && (f & NSI_SF_SLAVE) &&
            (oldest < 0 || x.slot[i].connectTime < x.slot[oldest].connectTime))
            oldest = i;
    }
    if (oldest >= 0)
        nsi_FaultBy(x, oldest, NSI_ERR_KICKED, preempt);
}

// Disconnects the connection with the most queued messages until the total is at most 448. A pass
// makes progress only if the fault lowers the total or ends the slot's connected state.
void nsi_DropFullest(nsiCtx_t& x)
{
    while (nsi_QueuedTotal(x) > (uint32_t)NSI_MAX_QUEUED) {
        int fullest = -1;
        {
            std::lock_guard<std::recursive_mutex> g(x.lock);
            for (int i = 0; i < NSI_SLOTS; i++)
                if ((x.slot[i].flags & NSI_SF_CONNECTED) &&
                    (fullest < 0 || x.slot[i].queued > x.slot[fullest].queued))
                    fullest = i;
        }
        // With no connection left to drop, the loop ends even if the total is still too high.
        if (fullest < 0)
            return;
        nsi_FaultBy(x, fullest, NSI_ERR_BACKLOG, -1);
    }
}
