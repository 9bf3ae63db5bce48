/*
 * Turns the active interferers and Wi-Fi networks into sorted, fixed-column text lines and tells
 * whether a list differs from the last one. lines() keeps no state, while changed() stores each
 * new list for the next comparison, so a caller passes it every list it builds.
 */
#include "serverLib/Orvex/examples/device_list/DeviceListText.h"

#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string channelsText(const NetworkDevice& d)
{
    if (d.channelCount <= 0) return "-";
    std::string text;
    // The count is capped at the array size, so a larger count cannot read past channels.
    for (int i = 0; i < std::min(d.channelCount, NetworkDevice::kMaxChannels); ++i) {
        if (!text.empty()) text += ',';
        text += std::to_string(d.channels[i]);
    }
    return text;
}

std::string line(const std::string& kind, double centreMHz, float level, const std::string& channels,
                 const std::string& network)
{
    char buffer[256];
    // Kinds are cut to 24 characters to keep the columns aligned, and snprintf cuts the whole line
    // to fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%-24.24s %9.3f MHz %7.1f dBm  ch %-12s %s", kind.c_str(), centreMHz,
                  static_cast<double>(level), channels.c_str(), network.c_str());
    return buffer;
}

} // namespace

std::vector<std::string> DeviceListText::lines(const std::vector<Interferer>& interferers,
                                               const std::vector<Bss>& networks) const
{
    std::vector<std::string> out;
    for (Interferer i : interferers) {
        if (i.status != 1) continue;
        // An id without a name still gets a line, under its number.
        const auto name = names_.find(i.classifierId);
        const std::string kind = name != names_.end() ? common::TextCodec::toUtf8(name->second)
                                                      : "classifier " + std::to_string(i.classifierId);
        const std::string address = common::TextCodec::toUtf8(i.getNetworkStr());
        out.push_back(line(kind, static_cast<double>(i.centerFrequency) / 1e3, i.getAvgPower(), channelsText(i),
                           address.empty() ? "-" : address));
    }
    for (const Bss& b : networks) {
        if (b.status != 1) continue;
        // A name that fills the whole array has no terminating zero, so the search stops at the
        // array's end.
        const size_t length = strnlen(reinterpret_cast<const char*>(b.ssid), sizeof b.ssid);
        std::string ssid(reinterpret_cast<const char*>(b.ssid), length);
        // A network name from the air is shown only as printable text.
        for (char& c : ssid)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
        out.push_back(line(b.capFlag1 != 0 ? "Wi-Fi ad-hoc network" : "Wi-Fi access point", b.freqMHz, b.rssi,
                           std::to_string(b.channelId), ssid.empty() ? "(hidden)" : "\"" + ssid + "\""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool DeviceListText::changed(const std::vector<std::string>& lines)
{
    // previous_ starts empty, so a first list without devices counts as unchanged.
    if (lines == previous_) return false;
    previous_ = lines;
    return true;
}
