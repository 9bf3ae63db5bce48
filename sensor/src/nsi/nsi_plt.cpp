#include "sensor/src/nsi/nsi_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace {

void buildPlatform(uint8_t* r)
{
    const char* host = nsi_Ctx().env.hostDescription ? nsi_Ctx().env.hostDescription : "";
    size_t textLen = std::strlen(host);
    // At most 300 bytes including the terminating NUL; no text at all when it is empty.
    if (textLen)
        textLen = std::min<size_t>(textLen + 1, 300);
    std::memset(r, 0, 80);
    nsi_Put16(r, (uint16_t)(80 + textLen));
    nsi_Put16(r + 2, 0x1117);
    nsi_Put16(r + 4, 0);
    nsi_Put16(r + 6, 80);
    nsi_Put32(r + 12, nsi_Ctx().pltDebugFlags);
    nsi_Put16(r + 28, nsi_Ctx().cfg.retrySecs);
    nsi_Put16(r + 30, nsi_Ctx().cfg.port);
    for (int i = 0; i < NSI_KEY_ENTRIES; i++) {
        nsi_Put16(r + 32 + 2 * i, nsi_Ctx().cfg.entry[i].port);
        nsi_Put32(r + 40 + 4 * i, nsi_Ctx().cfg.entry[i].keyId);
        r[76 + i] = nsi_Ctx().cfg.entry[i].flags;
    }
    nsi_Put32(r + 56, nsi_Ctx().env.driverVersion);
    nsi_Put32(r + 60, NSI_SW_VERSION);
    r[68] = 1;
    r[69] = 1;
    r[71] = nsi_Ctx().cfg.outboundMode;
    nsi_Put32(r + 72, nsi_Ctx().crashCount);
    if (textLen) {
        std::memcpy(r + 80, host, textLen - 1);
        r[80 + textLen - 1] = 0;
    }
}

} // namespace

void nsiPlt_Version()
{
    nsiPort_LogRegister(NSI_LOG_PLT);
    auto text = [](uint32_t v) {
        char b[32];
        std::snprintf(b, sizeof b, "%d.%d.%d", (int)(v >> 24), (int)(v >> 16 & 0xFF), (int)(v & 0xFFFF));
        return std::string(b);
    };
    nsiPort_Log(NSI_LOG_PLT, 0, "Software = %s", text(NSI_SW_VERSION).c_str());
    nsiPort_Log(NSI_LOG_PLT, 0, "Hardware = %s", text(NSI_HW_VERSION).c_str());
}

int nsiPlt_Init(uint16_t compId, void* context)
{
    nsi_RegisterModule(compId, 0x1000);
    nsi_Ctx().crashCount = 0;
    std::string path = nsi_Ctx().env.dumpDir + "crashVer";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t b[8];
        // Crashes of another software version are not counted.
        if (std::fread(b, 1, 8, f) == 8 && nsi_Get32(b) == NSI_SW_VERSION)
            nsi_Ctx().crashCount = nsi_Get32(b + 4);
        std::fclose(f);
    }
    return 0;
}

void nsiPlt_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t h)
{
    if (nsiPort_MsgId(h) != NSI_MSG_RX) {
        nsiPort_MsgFree(h);
        return;
    }
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t len = nsi_RxLength(rec);
    switch (nsi_RxType(rec)) {
    case 0x1017: // PltfrmInfo
        if (len < 4) {
            nsi_SendStatus(h, NSI_ERR_LENGTH);
            return;
        }
        buildPlatform(rec);
        nsi_Send(h, nsi_Get16(rec));
        return;
    case 0x1018: // Debug
        if (!nsi_IsPrivileged(nsi_MsgConnId(h))) {
            nsi_SendStatus(h, NSI_ERR_PRIV);
            return;
        }
        if (len < 8) {
            nsi_SendStatus(h, NSI_ERR_LENGTH);
            return;
        }
        nsi_Ctx().pltDebugFlags = nsi_Get32(rec + 4);
        nsi_SendStatus(h, NSI_OK);
        return;
    case NSI_NOTICE_DOWN:
    case NSI_NOTICE_UP:
        nsi_MsgFree(h);
        return;
    default:
        nsi_SendStatus(h, NSI_ERR_UNKNOWN);
    }
}
