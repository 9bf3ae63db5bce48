/*
 * Assembles one long text about a sensor out of labels looked up by number and values formatted
 * beside them. All of it is gathered in text_: getLength runs build, which appends section after
 * section, and getText then copies the result out, so getLength has to come first. A null sensor
 * or instance drops the sections that depend on it, while the status lines still print from a
 * default status. The static helpers touch no object state, so they can be called without an
 * object.
 */
#include "serverLib/Orvex/libsrc/streams/info/SensorInfo.h"

#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Orvex/libsrc/streams/HandedOut.h"
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <cstdarg>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

constexpr wchar_t kCrLf[] = L"\r\n";

// The buffer starts zeroed, so an id for which nothing is written comes out as an empty string.
// Labels are limited by the 512 characters offered here.
std::wstring label(int id)
{
    wchar_t buffer[512] = {};
    loadResourceTextInto(id, buffer, 512);
    return buffer;
}

// The module's format id with the arguments; an empty or failing format gives nothing.
std::wstring formatted(int id, ...)
{
    const std::wstring format = label(id);
    if (format.empty())
        return {};
    wchar_t buffer[1024] = {};
    va_list args;
    va_start(args, id);
    // Unlike the narrow snprintf, vswprintf returns a negative number when the result does not
    // fit, so a line over 1023 characters is dropped whole and not cut.
    const int n = std::vswprintf(buffer, 1024, format.c_str(), args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer);
}

// Meant for short numeric fields: a result over 127 characters comes back empty, by the same rule
// as in formatted.
std::wstring printed(const wchar_t* format, ...)
{
    wchar_t buffer[128] = {};
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, 128, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer);
}

struct ComplianceRow {
    int text;      // text id
    uint32_t low;  // lower edge, MHz
    uint32_t high; // upper edge, MHz
};
// The order here is the order in which complianceRows prints. Edges are whole MHz, while the bands
// compared with them arrive in kHz.
constexpr ComplianceRow kCompliance[] = {{2071, 902, 928},   {2072, 2402, 2472}, {2073, 4940, 4990},
                                         {2074, 5170, 5250}, {2075, 5250, 5330}, {2076, 5490, 5710},
                                         {2077, 5735, 5815}};

} // namespace

std::wstring SensorInfo::platformLines(const SensorStatus& s, bool live)
{
    const uint32_t r = s.radioVersion;
    std::wstring t = kCrLf + label(2056) + kCrLf + s.description + kCrLf;
    // Each byte is one part, highest first: 0x01020304 prints as 1.2.3.4.
    t += label(2057) + printed(L"%u.%u.%u.%u", r >> 24, (r >> 16) & 0xFFu, (r >> 8) & 0xFFu, r & 0xFFu) + kCrLf;
    t += label(2058) + formatVersion(s.platformValue56, true) + kCrLf;
    t += label(2059) + label(s.debugFlags != 0 ? 2044 : 2045) + kCrLf;
    t += label(2060) + printed(L"%d", static_cast<int>(s.platformValue72)) + kCrLf;
    if (live) // recordings do not carry the count: no line rather than a 0 that may be wrong
        t += label(2094) + printed(L"%u", s.lostDwells) + kCrLf;
    return t;
}

std::wstring SensorInfo::formatVersion(uint32_t v, bool full)
{
    if (full)
        return printed(L"%u.%u.%u", v >> 24, (v >> 16) & 0xFFu, v & 0xFFFFu);
    // The short form skips bits 16 to 23, so 0x01020003 gives 1.3 and versions that differ only
    // there print alike.
    return printed(L"%u.%u", v >> 24, v & 0xFFFFu);
}

std::wstring SensorInfo::formatUptime(uint32_t uptimeSecs)
{
    // The value is signed from here on, so an uptime of 2^31 seconds or more turns negative, and
    // so do the fields. For 90061 the fields are 1 day, 25 % 24 = 1 hour, 1501 % 60 = 1 minute and
    // 1 second.
    const int32_t u = static_cast<int32_t>(uptimeSecs);
    return formatted(2055, u / 86400, (u / 3600) % 24, (u / 60) % 60, u % 60);
}

// The right edge alone picks the unit for both edges. In MHz the division drops the remainder, so
// 100 to 1000 kHz reads 0 - 1 MHz.
std::wstring SensorInfo::rangeText(uint32_t leftKHz, uint32_t rightKHz)
{
    if (rightKHz <= 999)
        return formatted(2041, static_cast<int>(leftKHz), static_cast<int>(rightKHz));
    if (rightKHz <= 999'999)
        return formatted(2042, static_cast<int>(leftKHz / 1000), static_cast<int>(rightKHz / 1000));
    return formatted(2043, leftKHz / 1'000'000.0, rightKHz / 1'000'000.0);
}

// A row counts only when the band covers it whole. Edges are widened to full MHz first, the lower
// one down and the upper one up: 2402999 to 2471001 kHz becomes 2402 to 2472 and still matches
// that row, whereas a left edge of 2403000 does not.
std::wstring SensorInfo::complianceRows(uint32_t leftKHz, uint32_t rightKHz)
{
    const uint64_t low = leftKHz / 1000;
    // The sum is made in 64 bits because adding 999 to a value near the 32-bit limit would wrap to
    // a tiny upper edge.
    const uint64_t high = (static_cast<uint64_t>(rightKHz) + 999) / 1000;
    std::wstring rows;
    for (const ComplianceRow& row : kCompliance)
        if (low <= row.low && high >= row.high)
            rows += L"\t" + label(row.text) + kCrLf;
    return rows;
}

// The length leaves out the terminator, so a caller who wants the whole text must pass getText at
// least one more than this.
int SensorInfo::getLength()
{
    build();
    return static_cast<int>(text_.size());
}

int SensorInfo::getText(wchar_t* destination, int size)
{
    // A null destination or a size below 1 writes nothing.
    if (!destination || size < 1)
        return 0;
    const size_t n = std::min<size_t>(text_.size(), static_cast<size_t>(size));
    std::wmemcpy(destination, text_.data(), n);
    std::wmemset(destination + n, L'\0', static_cast<size_t>(size) - n);
    // When the text fills the whole buffer, this gives up its last character for the terminator:
    // with size 5, five characters are copied and four remain.
    destination[size - 1] = L'\0';
    return static_cast<int>(std::wcslen(destination));
}

// The object is destroyed here, so the caller's pointer must not be used afterwards.
void SensorInfo::release()
{
    HandedOut<AboutSensorInfo>::library().destroy(this);
}

void SensorInfo::build()
{
    std::wstring& t = text_;
    // A live sensor is asked for its counts as they stand; a replay shows what was recorded.
    const bool refreshed = sensor_ && sensor_->refreshSensorStatus();
    const std::shared_ptr<SensorStatus> status = sensor_ ? sensor_->getSensorStatus() : nullptr;
    // Working on a copy keeps every line on one snapshot, and a default one stands in when there
    // is no status.
    const SensorStatus s = status ? *status : SensorStatus();

    t += label(2048);
    SerialNumberText::append(s.mac, t);
    t += kCrLf;
    // The bounded length lets an address that fills all 16 characters do without a terminator.
    t += label(2049) + std::wstring(s.address, wcsnlen(s.address, 16)) + L"\t" + label(2050) +
         printed(L"%d", static_cast<int>(s.port)) + kCrLf;
    t += label(2051) + formatVersion(s.nsiVersion, true) + kCrLf;
    t += label(2052) + formatVersion(s.pollValue12, true) + kCrLf;
    t += label(2053) + formatVersion(s.platformValue60, true) + kCrLf;
    t += label(2054) + formatUptime(s.uptimeSecs) + kCrLf;
    if (instance_ && instance_->isWifiCapable())
        t += kCrLf + label(instance_->hasWifiNic() ? 2090 : 2091) + kCrLf;

    // Stays 0 without a sensor, which skips the client heading as well as the rows.
    int clientCount = 0;
    const std::shared_ptr<NsiClient[]> clients = sensor_ ? sensor_->getClients(&clientCount) : nullptr;
    if (clientCount > 0 && clients) {
        t += kCrLf + label(2106) + kCrLf;
        for (int i = 0; i < clientCount; ++i) {
            const NsiClient& c = clients[i];
            const std::wstring role = label(c.isMaster ? 2104 : 2105);
            const std::wstring name(c.name, wcsnlen(c.name, 34));
            const std::wstring address(c.address, wcsnlen(c.address, 16));
            // The arguments must match format 2103 in order and type, since the compiler cannot
            // check a format loaded at run time. The temporary from formatVersion lives until the
            // full statement ends, so its pointer stays valid during the call.
            t += formatted(2103, name.c_str(), address.c_str(), static_cast<unsigned>(c.port),
                           formatVersion(c.value1, true).c_str(), c.value2, role.c_str()) +
                 kCrLf;
        }
    }

    t += platformLines(s, refreshed);
    t += label(2061) + kCrLf;

    std::wstring compliance;
    // The array ends with a null pointer and has no separate count. It is not freed here.
    RadioBand** bands = sensor_ ? sensor_->getRadioBands(true) : nullptr;
    for (int i = 0; bands && bands[i]; ++i) {
        const RadioBand& b = *bands[i];
        const std::wstring indent = std::wstring(kCrLf) + L"\t\t";
        t += L"\t" + label(2062) + rangeText(b.leftKHz, b.rightKHz) + indent;
        t += label(2063);
        SerialNumberText::append(b.getRadioSerNr(), t);
        t += indent;
        t += label(2064) + printed(L"%d", static_cast<int>(b.descriptor29)) + indent;
        t += label(2065) + printed(L"%d", static_cast<int>(b.radioType)) + indent;
        t += label(2066) + printed(L"%d", static_cast<int>(b.descriptor25)) + indent;
        t += label(2092) + printed(L"%u", static_cast<unsigned>(b.pcbRevision)) + indent;
        t += label(2067) + printed(L"%d", static_cast<int>(b.descriptor26)) + indent;
        t += label(2068) + printed(L"%d", static_cast<int>(b.hwVersion)) + indent;
        t += label(2093) + printed(L"%d", static_cast<int>(b.descriptor40)) + indent;
        // The date is packed in decimal: 20240131 splits into 2024, 01 and 31.
        const uint32_t d = b.radioDate;
        t += label(2069) + printed(L"%u/%02u/%02u", d / 10000, (d / 100) % 100, d % 100) + kCrLf;
        // Collected during the band loop but printed after it under its own heading. A row covered
        // by two bands appears twice.
        compliance += complianceRows(b.leftKHz, b.rightKHz);
    }
    t += label(2070) + kCrLf + compliance + label(2078) + kCrLf;

    if (instance_) {
        const int n = instance_->getChannelCount();
        std::vector<Channel> channels(static_cast<size_t>(n > 0 ? n : 0));
        const int m = n > 0 ? instance_->getChannels(channels.data(), n) : 0;
        // Both bounds matter: m is what was delivered and n is what the vector can hold.
        for (int i = 0; i < m && i < n; ++i)
            t += L"\t" + std::wstring(channels[static_cast<size_t>(i)].name) + kCrLf;
    }
    t += label(2079) + kCrLf;

    if (instance_) {
        Orvex::ClassifierMap classifiers;
        const int c = instance_->getClassifiers(classifiers, instance_->getClassifierCount());
        int done = 0;
        for (const auto& [id, classifier] : classifiers) {
            // A null classifier ends the list instead of being skipped, as does reaching the count
            // that getClassifiers returned.
            if (done++ >= c || !classifier)
                break;
            const std::wstring tab = std::wstring(kCrLf) + L"\t";
            t += formatted(2080, classifier->name.c_str()) + tab;
            t += formatted(2081, classifier->templateId) + tab;
            t += formatted(2082, formatVersion(classifier->version, false).c_str()) + tab;
            const bool loaded = sensor_ && sensor_->isTemplateLoaded(classifier->templateId);
            t += formatted(2083, label(loaded ? 2084 : 2085).c_str()) + tab;
            t += formatted(2086, label(classifier->findable ? 2046 : 2047).c_str()) + tab;
            t += label(2087) + kCrLf;
            if (classifier->deviceCount > 0) {
                // One flat block with 32 characters per name, so row 2 starts at offset 64. The
                // bounded length below keeps a name that fills its row from running into the next.
                std::vector<wchar_t> rows(static_cast<size_t>(classifier->deviceCount) * 32, L'\0');
                const int got = instance_->getClassifierStrings(static_cast<int>(classifier->templateId), rows.data(),
                                                                static_cast<int>(classifier->deviceCount));
                for (int row = 0; row < got && row < static_cast<int>(classifier->deviceCount); ++row) {
                    const wchar_t* name = rows.data() + static_cast<size_t>(row) * 32;
                    t += L"\t\t" + std::wstring(name, wcsnlen(name, 32)) + kCrLf;
                }
            }
        }
    }
}
