/*
 * Answers requests for the sensor's platform data, such as versions, ports, key ids and the crash
 * count. nsiPlt_Init registers the module and loads the crash count, and nsiPlt_MsgRcv builds the
 * platform answer inside the request's own message. The state lives in the server record, so a
 * debug request changes what the next platform answer shows.
 */
#include "sensor/src/nsi/nsi_internal.h"
#include "common/NsiPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace {

// Writes the answer over r, whose first two bytes become the total length including the text. A
// 3-character host counts as 4 with its NUL; 400 characters are cut to 299 plus the NUL.
void buildPlatform(nsiCtx_t& x, uint8_t* r)
{
    using A = NsiPlatform::Answer;
    const char* host = x.env.hostDescription ? x.env.hostDescription : "";
    size_t textLen = std::strlen(host);
    // At most 300 bytes including the terminating NUL; no text at all when it is empty.
    if (textLen)
        textLen = std::min<size_t>(textLen + 1, A::maxText);
    std::memset(r, 0, A::length);
    nsi_Put16(r, (uint16_t)(A::length + textLen));
    nsi_Put16(r + 2, A::type);
    nsi_Put16(r + A::status, 0);
    nsi_Put16(r + A::textOffset, A::length);
    nsi_Put32(r + A::debugFlags, x.pltDebugFlags);
    nsi_Put16(r + A::retrySecs, x.cfg.retrySecs);
    nsi_Put16(r + A::port, x.cfg.port);
    for (int i = 0; i < NSI_KEY_ENTRIES; i++) {
        nsi_Put16(r + A::clientPorts + 2 * i, x.cfg.entry[i].port);
        nsi_Put32(r + A::keyIds + 4 * i, x.cfg.entry[i].keyId);
        r[A::keyFlags + i] = x.cfg.entry[i].flags;
    }
    nsi_Put32(r + A::driverVersion, x.env.driverVersion);
    nsi_Put32(r + A::softwareVersion, NSI_SW_VERSION);
    // Read at each request: the console's sensor information shows it as it stands.
    nsi_Put32(r + A::lostDwells, x.env.lostDwells ? x.env.lostDwells() : 0);
    r[A::driverValid] = 1;
    r[A::softwareValid] = 1;
    r[A::outboundMode] = x.cfg.outboundMode;
    nsi_Put32(r + A::crashes, x.crashCount);
    if (textLen) {
        std::memcpy(r + A::length, host, textLen - 1);
        r[A::length + textLen - 1] = 0;
    }
}

} // namespace

void nsiPlt_Version(nsiCtx_t& x)
{
    x.pltLog = nsiPort_LogRegister(NSI_LOG_PLT);
    // One byte, one byte and 16 bits: 0x01020003 prints as 1.2.3.
    auto text = [](uint32_t v) {
        char b[32];
        std::snprintf(b, sizeof b, "%d.%d.%d", (int)(v >> 24), (int)(v >> 16 & 0xFF), (int)(v & 0xFFFF));
        return std::string(b);
    };
    nsiPort_Log(x.pltLog, 0, "Software = %s", text(NSI_SW_VERSION).c_str());
    nsiPort_Log(x.pltLog, 0, "Hardware = %s", text(NSI_HW_VERSION).c_str());
}

int nsiPlt_Init(uint16_t compId, void* context)
{
    nsiCtx_t& x = *static_cast<nsiCtx_t*>(context);
    nsi_RegisterModule(&x, compId, 0x1000);
    x.crashCount = 0;
    std::string path = x.env.dumpDir + "crashVer";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // Two big-endian 32-bit words, the version and then the count; a missing or short file
        // leaves the count at 0.
        uint8_t b[8];
        // Crashes of another software version are not counted.
        if (std::fread(b, 1, 8, f) == 8 && nsi_Get32(b) == NSI_SW_VERSION)
            x.crashCount = nsi_Get32(b + 4);
        std::fclose(f);
    }
    return 0;
}

// Each path hands h on exactly once, to a free or a send call, and does not touch the record
// afterwards.
void nsiPlt_MsgRcv(uint16_t compId, void* context, nsiMsgHandle_t h)
{
    nsiCtx_t& x = *static_cast<nsiCtx_t*>(context);
    if (nsiPort_MsgId(h) != NSI_MSG_RX) {
        nsiPort_MsgFree(h);
        return;
    }
    uint8_t* rec = nsiPort_MsgData(h);
    uint16_t len = nsi_RxLength(rec);
    switch (nsi_RxType(rec)) {
    case NsiPlatform::type:
        if (len < 4) {
            nsi_SendStatus(&x, h, NSI_ERR_LENGTH);
            return;
        }
        buildPlatform(x, rec);
        // The length is read back from the record that buildPlatform has just written.
        nsi_Send(h, nsi_Get16(rec));
        return;
    case 0x1018: // Debug
        // Privilege is checked before length, so an unprivileged short request gets the privilege
        // error.
        if (!nsi_IsPrivileged(&x, nsi_MsgConnId(h))) {
            nsi_SendStatus(&x, h, NSI_ERR_PRIV);
            return;
        }
        if (len < 8) {
            nsi_SendStatus(&x, h, NSI_ERR_LENGTH);
            return;
        }
        x.pltDebugFlags = nsi_Get32(rec + 4);
        nsi_SendStatus(&x, h, NSI_OK);
        return;
    case NSI_NOTICE_DOWN:
    case NSI_NOTICE_UP:
        nsi_MsgFree(&x, h);
        return;
    default:
        nsi_SendStatus(&x, h, NSI_ERR_UNKNOWN);
    }
}
