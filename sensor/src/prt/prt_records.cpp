// The records of module 4 and the batch that carries them to every connection.

#include "sensor/src/prt/prt.h"

#include "common/NsiWifiRecords.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"

#include <algorithm>
#include <cstring>

// Builds the two fixed-size 802.11 records in a caller's buffer and gathers queued records into
// one message addressed to NSI_ID_ALL. prt_Queue makes that message on first use, keeps its write
// position in ctx, and sends it when the next record no longer fits. A partly filled batch stays
// in ctx until prt_SendBatch is called, so a caller must finish its run of records with that call.
uint32_t prt_BssRecord(const prtNetwork_t& n, bool detected, uint8_t* r)
{
    using B = NsiWifiRecords::Bss;
    std::memset(r, 0, B::length);
    nsi_Put16(r, B::length);
    nsi_Put16(r + 2, B::type);
    // The mask drops bit 0 of the stored flags, so 0x07 with detected false goes out as 0x06.
    r[B::flags] = static_cast<uint8_t>((detected ? B::flagDetected : 0) | (n.flags & 0x06));  // ad hoc, privacy
    r[B::ssidLength] = n.ssidLen;
    std::memcpy(r + B::ssid, n.ssid.data(), std::min<size_t>(n.ssidLen, B::ssidBytes));
    std::memcpy(r + B::bssid, n.bssid.data(), 6);
    nsi_Put16(r + B::channelMHz, n.channel);
    // The division truncates toward zero: a sum of -141 over 2 samples gives -70. With no samples
    // the last average is used.
    int rssi = n.rssiCount ? n.rssiSum / int32_t(n.rssiCount) : n.lastAvg;
    if (rssi >= 0)
        rssi = -127;
    r[B::rssi] = static_cast<uint8_t>(static_cast<int8_t>(rssi));
    nsi_Put16(r + B::beaconPeriod, n.beacon);
    std::memcpy(r + B::rates, n.rates.data(), B::rateBytes);
    return B::length;
}

uint32_t prt_StaRecord(const prtNetwork_t& n, int32_t seq, int8_t avg, uint8_t* r)
{
    using S = NsiWifiRecords::Station;
    std::memset(r, 0, S::length);
    nsi_Put16(r, S::length);
    nsi_Put16(r + 2, S::type);
    nsi_Put32(r + S::sequence, static_cast<uint32_t>(seq));
    std::memcpy(r + S::bssid, n.bssid.data(), 6);
    std::memcpy(r + S::address, n.bssid.data(), 6);  // a summary: the BSSID again
    r[S::rssiMax] = static_cast<uint8_t>(n.rssiMax);
    r[S::rssiMin] = static_cast<uint8_t>(n.rssiMin);
    r[S::rssiAverage] = static_cast<uint8_t>(avg);
    return S::length;
}

bool prt_Queue(prtCtx_t* ctx, const uint8_t* rec, uint32_t len)
{
    PE_ASSERT_T(len < PRT_BATCH_BYTES - 3, "len < NSI_NETSIZE");
    // Rounds up to a multiple of 4: 45 becomes 48, while 60 stays 60.
    const uint32_t padded = (len + 3) & ~3u;
    if (ctx->batch && ctx->batchLen + padded > PRT_BATCH_BYTES)
        prt_SendBatch(ctx);
    if (!ctx->batch) {
        uint8_t* data = nullptr;
        ctx->batch = nsi_MsgAlloc(ctx->env.nsi, NSI_ID_ALL, NSI_MSG_DATA, PRT_BATCH_BYTES, ctx->comp, &data);
        if (!ctx->batch)
            return false;
        ctx->batchData = data;
        ctx->batchLen = 0;
    }
    std::memcpy(ctx->batchData + ctx->batchLen, rec, len);
    // The record's own length field excludes this padding, so a reader must round up as well.
    std::memset(ctx->batchData + ctx->batchLen + len, 0, padded - len);
    ctx->batchLen += padded;
    return true;
}

void prt_SendBatch(prtCtx_t* ctx)
{
    if (!ctx->batch)
        return;
    peMsgHandle_t h = ctx->batch;
    // Forgets the handle before it is given away, so the next prt_Queue allocates a new message.
    ctx->batch = 0;
    ctx->batchData = nullptr;
    if (ctx->batchLen == 0) {
        nsi_MsgFree(ctx->env.nsi, h);
        return;
    }
    peMsgSetDataLen(h, ctx->batchLen);
    peMsgSetId(h, NSI_MSG_DATA);
    peMsgSend(h, NSI_COMP_ID);
    ctx->batchLen = 0;
}

std::string prt_SsidText(const uint8_t* ssid, uint8_t len)
{
    if (len == 0)
        return "(null)";
    std::string s;
    for (uint8_t i = 0; i < len && i < 32; ++i)
        s += (ssid[i] >= ' ' && ssid[i] <= '~') ? static_cast<char>(ssid[i]) : '~';
    return s;
}
