/*
 * Keeps a registry of streams, a linked list in engine.strm with the newest at the head, and
 * reports closed stream ids to their connection. A stream enters through smc2strm_Open or
 * smc2strm_Add, is marked dead by smc2strm_Delete, children first, and is unlinked by
 * smc2strm_Free. Free gathers closed ids into a record parked on a remaining stream of the
 * connection, until the record fills, no stream remains there or smc2strm_FlushClosed sends it.
 * Control requests reach streams through their CtrlCb.
 */
#include "sensor/src/smc/smc2_strm.h"

#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/pe_timer.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc2_assert.h"
#include "sensor/src/smc/smc_engine.h"

#include <cstring>

namespace {

constexpr peComponentId_t kL2Comp = 9;
constexpr uint16_t kClosedType = 0x2112;
constexpr uint16_t kInvalidStream = 0x2F10;

// A deleted stream stays linked until it is freed, so lookups must test this as well as the id.
bool live(const smc2strm_t* s) { return s->Type > smc2strm_reg_delete; }

uint8_t* recordOf(peMsgHandle_t h) { return static_cast<uint8_t*>(peMsgGetDataPtr(h)); }

// Sends a stream-closed record with the length its count gives.
void sendClosed(peMsgHandle_t h)
{
    // With three ids gathered, the field holds 3 and becomes 8 + 4 * 3 = 20 bytes.
    uint8_t* rec = recordOf(h);
    uint16_t count = nsi_Get16(rec);  // the count is kept in the length field until sent
    nsi_Put16(rec, static_cast<uint16_t>(8 + 4 * count));
    nsi_Send(h, 8 + 4u * count);
}

}  // namespace

uint16_t smc2strm_Add(smcEngine_t& engine, smc2strm_t* strm)
{
    smc2strm_t*& head = engine.strm.head;
    SMC2_ASSERT(strm->Type > smc2strm_reg_delete);
    strm->RefCnt = 0;
    strm->hClosed = 0;
    strm->CtrlCb = nullptr;
    // Ids must be positive and unique among the live streams of a connection; a deleted stream's
    // id can be used again before that stream is freed. The refused type makes a later
    // smc2strm_Free do nothing, as the record was never linked.
    if (strm->Id <= 0 || smc2strm_Find(engine, strm->Id, strm->Conn, 0) != nullptr) {
        strm->Type = smc2strm_reg_refused;
        return kInvalidStream;
    }
    // Counted only once accepted, so a refusal leaves the parent's count alone.
    if (strm->Ref)
        strm->Ref->RefCnt++;
    strm->next = head;
    head = strm;
    return 0;
}

smc2strm_t* smc2strm_Find(smcEngine_t& engine, int32_t id, uint32_t conn, uint32_t type)
{
    smc2strm_t*& head = engine.strm.head;
    for (smc2strm_t* s = head; s; s = s->next)
        if (s->Id == id && (conn == smc2strm_conn_any || s->Conn == conn) && live(s) && (type == 0 || s->Type == type))
            return s;
    return nullptr;
}

// Returns the status of smc2strm_Add, which clears CtrlCb, so a control callback has to be set
// after this call.
uint16_t smc2strm_Open(smcEngine_t& engine, smc2strm_t* strm, uint32_t type, int32_t id, uint32_t conn, void* owner,
                       void (*deleteCb)(smcEngine_t& engine, smc2strm_t* strm), smc2strm_t* ref)
{
    strm->Type = type;
    strm->Id = id;
    strm->Conn = conn;
    strm->Ref = ref;
    strm->Owner = owner;
    strm->DeleteCb = deleteCb;
    return smc2strm_Add(engine, strm);
}

void smc2strm_Delete(smcEngine_t& engine, smc2strm_t* strm)
{
    smc2strm_t*& head = engine.strm.head;
    if (strm->Type == smc2strm_reg_delete)
        return;
    // Marked before anything else, so a nested delete of the same stream returns at once and
    // lookups no longer find it.
    strm->Type = smc2strm_reg_delete;
    if (strm->RefCnt > 0) {
        // Children are registered after their parent, so they lie between the head and it.
        bool found = true;
        while (found && strm->RefCnt > 0) {
            found = false;
            for (smc2strm_t* s = head; s && s != strm; s = s->next) {
                if (s->Ref == strm && s->Type != smc2strm_reg_delete) {
                    smc2strm_Delete(engine, s);
                    found = true;
                    break;  // the registry may have changed
                }
            }
        }
        SMC2_ASSERT(strm->RefCnt == 0);
    }
    // The parent's count drops here, not in smc2strm_Free, so a parent deleting its children
    // reaches zero even if they are still linked.
    if (strm->Ref) {
        strm->Ref->RefCnt--;
        strm->Ref = nullptr;
    }
    // Comes last because the callback may free the record; nothing here touches it afterwards.
    if (strm->DeleteCb)
        strm->DeleteCb(engine, strm);
}

void smc2strm_DeleteConn(smcEngine_t& engine, uint32_t conn)
{
    smc2strm_t*& head = engine.strm.head;
    bool found = true;
    // Restarts from the head after each delete, since that can also remove children. Every pass
    // turns at least one live stream dead, so the loop ends even if the records stay linked.
    while (found) {
        found = false;
        for (smc2strm_t* s = head; s; s = s->next) {
            if (s->Conn == conn && live(s)) {
                smc2strm_Delete(engine, s);
                found = true;
                break;
            }
        }
    }
}

void smc2strm_Free(smcEngine_t& engine, smc2strm_t* strm)
{
    smc2strm_t*& head = engine.strm.head;
    if (strm->Type == smc2strm_reg_refused)
        return;
    SMC2_ASSERT(strm->RefCnt == 0 && strm->Ref == 0);

    // Unlink it and take its parked message.
    for (smc2strm_t** pp = &head; *pp; pp = &(*pp)->next) {
        if (*pp == strm) {
            *pp = strm->next;
            break;
        }
    }
    strm->next = nullptr;
    peMsgHandle_t hMsg = strm->hClosed;
    strm->hClosed = 0;

    // The oldest remaining stream of the connection parks the record.
    smc2strm_t* keeper = nullptr;
    // No break: the head is the newest, so the last match is the oldest. New streams go in at the
    // head, so the keeper stays the same until it is freed itself.
    for (smc2strm_t* s = head; s; s = s->next)
        if (s->Conn == strm->Conn)
            keeper = s;
    // The freed stream and the keeper can't both hold a record, as there is one per connection.
    if (keeper && keeper->hClosed) {
        SMC2_ASSERT(hMsg == 0);
        hMsg = keeper->hClosed;
        keeper->hClosed = 0;
    } else if (hMsg == 0) {
        uint8_t* rec = nullptr;
        hMsg = nsi_MsgAlloc(engine.If.nsi, strm->Conn, NSI_MSG_REPLY, SMC2STRM_CLOSED_LEN, kL2Comp, &rec);
        if (!hMsg) {
            engine.demux.smc2_Cnt.NoBuf++;  // no message: this id is not reported
            return;
        }
        nsi_Put16(rec, 0);
        nsi_Put16(rec + 2, kClosedType);
        nsi_Put16(rec + 4, 0);
        nsi_Put16(rec + 6, 0);
        if (engine.strm.smc2strm_FlushTimer)
            peTimerStart(engine.strm.smc2strm_FlushTimer);
    }

    uint8_t* rec = recordOf(hMsg);
    uint16_t count = nsi_Get16(rec);
    // Ids start at offset 8: with two already stored, the third goes to offset 16 and the count
    // becomes 3.
    nsi_Put32(rec + 8 + 4 * count, static_cast<uint32_t>(strm->Id));
    nsi_Put16(rec, ++count);

    // Without a keeper there is nowhere to park the record, so it goes out at once, even with a
    // single id.
    if (keeper && count < SMC2STRM_CLOSED_MAX)
        keeper->hClosed = hMsg;
    else
        sendClosed(hMsg);
}

void smc2strm_FlushClosed(smcEngine_t& engine)
{
    smc2strm_t*& head = engine.strm.head;
    for (smc2strm_t* s = head; s; s = s->next) {
        if (s->hClosed) {
            peMsgHandle_t h = s->hClosed;
            s->hClosed = 0;
            sendClosed(h);
        }
    }
}

// Answers in the request's own message, so connection, id and control byte are read before the
// reply overwrites them. A matched stream without a CtrlCb is answered with kInvalidStream.
void smc2strm_Ctrl(smcEngine_t& engine, peMsgHandle_t hMsg)
{
    smc2strm_t*& head = engine.strm.head;
    uint8_t* rec = recordOf(hMsg);
    if (nsi_RxLength(rec) < 12) {
        nsi_SendStatus(engine.If.nsi, hMsg, NSI_ERR_LENGTH);
        return;
    }
    uint32_t conn = nsi_MsgConnId(hMsg);
    int32_t id = static_cast<int32_t>(nsi_Get32(rec + 4));
    uint8_t ctrl = rec[8];
    uint16_t status = kInvalidStream;
    smc2strm_t* match = nullptr;
    for (smc2strm_t* s = head; s; s = s->next) {
        if (s->Id == id && (conn == smc2strm_conn_any || s->Conn == conn) && live(s)) {
            match = s;
            break;
        }
    }
    if (match) {
        if (match->CtrlCb) {
            match->CtrlCb(engine, match, ctrl);
            status = 0;
        }
    } else if (id == 0) {
        // Id 0 can't name a stream, since smc2strm_Add refuses it, so it addresses all live
        // streams of the connection and succeeds even if none has a callback.
        for (smc2strm_t* s = head; s; s = s->next)
            if ((conn == smc2strm_conn_any || s->Conn == conn) && live(s) && s->CtrlCb)
                s->CtrlCb(engine, s, ctrl);
        status = 0;
    }
    nsi_Put16(rec, 12);
    nsi_Put16(rec + 2, 0x211A);
    nsi_Put16(rec + 4, status);
    nsi_Put16(rec + 6, 0);
    nsi_Put32(rec + 8, static_cast<uint32_t>(id));
    nsi_Send(hMsg, 12);
}

// Visits deleted streams that are still linked too. fn must not free the stream it is given,
// because its next pointer is read afterwards.
void smc2strm_ForEach(smcEngine_t& engine, void (*fn)(smcEngine_t& engine, smc2strm_t* strm, void* arg), void* arg)
{
    smc2strm_t*& head = engine.strm.head;
    for (smc2strm_t* s = head; s; s = s->next)
        fn(engine, s, arg);
}

void smc2_SendData(peMsgHandle_t hMsg, uint32_t length)
{
    peMsgSetDataLen(hMsg, length);
    peMsgSetId(hMsg, NSI_MSG_DATA);
    peMsgSend(hMsg, NSI_COMP_ID);
}
