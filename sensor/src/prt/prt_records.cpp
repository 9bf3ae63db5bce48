// The records of module 4 and the batch that carries them to every connection.

#include "sensor/src/prt/prt.h"

#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"

#include <algorithm>
#include <cstring>

uint32_t prt_BssRecord(const prtNetwork_t& n, bool detected, uint8_t* r)
{
    std::memset(r, 0, 60);
    nsi_Put16(r, 60);                                     // length
    nsi_Put16(r + 2, 0x4202);                             // type
    r[4] = static_cast<uint8_t>((detected ? 1 : 0) | (n.flags & 0x06));  // detected, ad hoc, privacy
    r[5] = n.ssidLen;                                     // SSID length
    std::memcpy(r + 6, n.ssid.data(), std::min<size_t>(n.ssidLen, 32));  // SSID
    std::memcpy(r + 38, n.bssid.data(), 6);               // BSSID
    nsi_Put16(r + 44, n.channel);                         // channel, MHz
    int rssi = n.rssiCount ? n.rssiSum / int32_t(n.rssiCount) : n.lastAvg;
    if (rssi >= 0)
        rssi = -127;
    r[46] = static_cast<uint8_t>(static_cast<int8_t>(rssi));  // RSSI, dBm
    nsi_Put16(r + 50, n.beacon);                          // beacon period
    std::memcpy(r + 52, n.rates.data(), 8);               // supported rates
    return 60;
}

uint32_t prt_StaRecord(const prtNetwork_t& n, int32_t seq, int8_t avg, uint8_t* r)
{
    std::memset(r, 0, 44);
    nsi_Put16(r, 44);                                     // length
    nsi_Put16(r + 2, 0x4203);                             // type
    nsi_Put32(r + 4, static_cast<uint32_t>(seq));         // sequence number (negated on the last)
    std::memcpy(r + 8, n.bssid.data(), 6);                // BSSID
    std::memcpy(r + 14, n.bssid.data(), 6);               // BSSID again
    r[36] = static_cast<uint8_t>(n.rssiMax);              // maximum RSSI
    r[37] = static_cast<uint8_t>(n.rssiMin);              // minimum RSSI
    r[38] = static_cast<uint8_t>(avg);                    // average RSSI
    return 44;
}

bool prt_Queue(prtCtx_t* ctx, const uint8_t* rec, uint32_t len)
{
    PE_ASSERT_T(len < PRT_BATCH_BYTES - 3, "len < NSI_NETSIZE");
    const uint32_t padded = (len + 3) & ~3u;
    if (ctx->batch && ctx->batchLen + padded > PRT_BATCH_BYTES)
        prt_SendBatch(ctx);
    if (!ctx->batch) {
        uint8_t* data = nullptr;
        ctx->batch = nsi_MsgAlloc(NSI_ID_ALL, NSI_MSG_DATA, PRT_BATCH_BYTES, ctx->comp, &data);
        if (!ctx->batch)
            return false;
        ctx->batchData = data;
        ctx->batchLen = 0;
    }
    std::memcpy(ctx->batchData + ctx->batchLen, rec, len);
    std::memset(ctx->batchData + ctx->batchLen + len, 0, padded - len);
    ctx->batchLen += padded;
    return true;
}

void prt_SendBatch(prtCtx_t* ctx)
{
    if (!ctx->batch)
        return;
    peMsgHandle_t h = ctx->batch;
    ctx->batch = 0;
    ctx->batchData = nullptr;
    if (ctx->batchLen == 0) {
        nsi_MsgFree(h);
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
