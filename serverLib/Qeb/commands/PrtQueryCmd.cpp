/*
 * Asks the sensor for its 802.11 adapters and rebuilds the session's adapter list and frequencies
 * from the answer. The answer has several layouts, chosen by its form word, which is also stored
 * in the session because PrtMntrCmd builds its record by it. Old results are wiped before anything
 * is checked, so a rejected answer leaves no adapters behind. Frequencies are read first, then the
 * adapters in the way their form requires.
 */
#include "serverLib/Qeb/commands/PrtQueryCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "common/NsiProtoInfo.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/WifiNICs.h"
#include <algorithm>
#include <cwchar>
#include <string>

namespace qeb {

PrtQueryCmd::PrtQueryCmd() : SensorCommand(NsiProtoInfo::type, NsiProtoInfo::length) {}

namespace {

void macText(wchar_t* out, const uint8_t* m)
{
    // Six hex pairs and five colons are 17 characters, so with the terminator the output needs 18.
    std::swprintf(out, 18, L"%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

std::wstring multibyte(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    // The text ends at the first null byte; without one, find gives npos and the whole field is
    // used.
    return common::TextCodec::fromUtf8(s.substr(0, s.find('\0')));
}

} // namespace

void PrtQueryCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    WifiNICs& w = session.wifiNicList();
    w.frequencies.clear();
    w.nicCount = 0;
    for (auto& nic : w.nics) {
        nic.name.clear();
        nic.version.clear();
        nic.details.clear();
        nic.nicValue = 0;
        std::wcscpy(nic.macText, L"00:00:00:00:00:00");
    }
    using P = NsiProtoInfo;
    // A usable answer needs a full header, at least one supported frequency, a list that starts
    // beyond the header and a nonzero adapter value.
    if (!(length >= P::headerBytes && r[P::supportedCount] != 0 &&
          NsiBytes::getU16(r + P::supportedAt) >= P::headerBytes && r[P::nicValue] != 0)) {
        QebLog::write(&session.sensorLog(), QEB_INFO, 0xF0000000, L"No useable Wifi NICs found");
        return;
    }
    // Form 0 (an older sensor's single adapter) lays its adapter out in the header.
    const uint16_t type = NsiBytes::getU16(r + P::form);
    session.setNicType(type);
    size_t count;
    size_t offset;
    // Form 1 takes its frequencies from the seen list, every other form from the supported list.
    if (type == P::form1) {
        count = r[P::seenCount];
        offset = NsiBytes::getU16(r + P::seenAt);
        // An offset this low would point into the header, so the list counts as empty.
        if (offset <= 27)
            count = 0;
    } else {
        count = r[P::supportedCount];
        offset = NsiBytes::getU16(r + P::supportedAt);
    }
    // Each word must fit whole: with offset 30 and length 35, two are read and the odd last byte
    // is ignored.
    for (size_t i = 0; i < count && offset + 2 * i + 2 <= length; ++i)
        w.frequencies.push_back(NsiBytes::getU16(r + offset + 2 * i));

    if (type == 0) {
        w.nicCount = 1;
        auto& nic = w.nics[0];
        nic.name = L"Atheros";
        macText(nic.macText, r + 8);
        nic.nicValue = r[P::nicValue];
        const uint16_t v = NsiBytes::getU16(r + 22);
        wchar_t buf[64];
        if (v == 0 || v == 1) {
            nic.version = v == 0 ? L"2.4.2.33.0" : L"2.4.2.33.1";
        } else {
            std::swprintf(buf, 64, L"Unknown_%u", v);
            nic.version = buf;
        }
        // Version numbers are packed as major and minor: byte 0x53 reads as 5.3, and the word
        // 0x4006 as 4.6.
        const uint16_t w18 = NsiBytes::getU16(r + 18);
        std::swprintf(buf, 64, L"MAC=%u.%u,PHY=%u.%u,EEPROM=%u.%u,RADIO=%u.%u", r[16] >> 4, r[16] & 15, r[17] >> 4,
                      r[17] & 15, w18 >> 12, w18 & 0xFFF, r[20] >> 4, r[20] & 15);
        nic.details = buf;
    } else if (type == P::form1) {
        using A = P::Adapter;
        // The sensor's count is limited to the size of the nics array.
        const size_t nics = std::min<size_t>(r[P::adapterCount], WifiNICs::maxNics);
        size_t at = NsiBytes::getU16(r + P::adaptersAt);
        // Without a usable adapter list the count stays 0, but the frequencies and the type
        // already stored remain.
        if (at <= 28)
            return;
        for (size_t i = 0; i < nics; ++i) {
            // Two checks are needed: the fixed part must fit before its length bytes can be read,
            // and then the texts they announce must fit as well.
            if (at + A::textAt > length)
                break;
            const uint8_t* rec = r + at;
            const size_t nameLen = rec[A::nameLength];
            const size_t detailLen = rec[A::detailLength];
            if (at + A::textAt + nameLen + detailLen > length)
                break;
            auto& nic = w.nics[i];
            macText(nic.macText, rec + A::address);
            nic.nicValue = r[P::nicValue];
            wchar_t buf[16];
            std::swprintf(buf, 16, L"0x%08x", NsiBytes::getU32(rec + A::driverVersion));
            nic.version = buf;
            if (nameLen > 1)
                nic.name = multibyte(rec + A::textAt, nameLen);
            if (detailLen >= 2)
                nic.details = multibyte(rec + A::textAt + nameLen, detailLen);
            // Counting after each complete adapter keeps those already read when a later one is
            // cut short.
            w.nicCount = static_cast<uint32_t>(i + 1);
            // Adapters vary in size, so the next one starts after this one's fixed part and both
            // texts.
            at += A::textAt + nameLen + detailLen;
        }
    } else if (type != 0xFFFF) {
        // An unfamiliar form still yields one adapter, with bytes 16 to 23 shown in hex as version
        // and details; form 0xFFFF yields none.
        w.nicCount = 1;
        auto& nic = w.nics[0];
        nic.name = L"Unknown";
        macText(nic.macText, r + 8);
        nic.nicValue = r[P::nicValue];
        wchar_t buf[64];
        std::swprintf(buf, 64, L"Unknown_0x%02x%02x%02x%02x%02x%02x%02x%02x", r[16], r[17], r[18], r[19], r[20], r[21],
                      r[22], r[23]);
        nic.version = buf;
        nic.details = buf;
    }
}

} // namespace qeb
