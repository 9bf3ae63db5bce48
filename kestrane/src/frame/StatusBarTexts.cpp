/*
 * Derives the status bar's texts and its list of panes from one snapshot, keeping no state of its
 * own. Compute writes the texts, with one branch for the idle state 0 and one for all others.
 * Indicators picks the panes and takes the adapter warning as an argument, so that an empty
 * warning means no pane. The scene condition stands in both methods and has to change in both, or
 * a text could lose its pane.
 */
#include "kestrane/src/frame/StatusBarTexts.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

namespace {

// A sensor at an address other than the local daemon's unsigned alias.
bool IsRemote(const StatusBarTexts::Inputs& in) {
    return in.sensorMode == 2 && in.remoteIP != BLocalSettings::kRemoteLoopbackAddress;
}

// Seconds are dropped, not rounded: 93784 gives 1 day, 2 hours (26 % 24) and 3 minutes (1563 %
// 60), while 59 gives 0 minutes. A negative time counts as 0.
std::wstring ElapsedText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const long long days = seconds / 86400;
    const int hours = static_cast<int>(seconds / 3600 % 24);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    if (days > 0) return FormatResourceString(res::kIdsElapsedDays, days, hours, minutes);
    if (seconds / 3600 > 0) return FormatResourceString(res::kIdsElapsedHours, hours, minutes);
    return FormatResourceString(res::kIdsElapsedMinutes, minutes);
}

std::wstring BandsText(const StatusBarTexts::Inputs& in) {
    if (in.bands.empty()) return LoadResString(res::kIdsBandsNone);
    std::wstring text = LoadResString(res::kIdsBandsPrefix);
    bool first = true;
    for (const auto& [start, end] : in.bands) {
        // The start alone picks the unit for both ends. 902000000 to 928000000 passes the integers
        // 902 and 928, with any fraction of a megahertz cut off; from 1 GHz up the values are
        // doubles, such as 2.4. The format texts must match these types.
        if (start < 1'000'000'000) {
            text += FormatResourceString(first ? res::kIdsBandFirstMHz : res::kIdsBandNextMHz,
                                         static_cast<long long>(start / 1'000'000), static_cast<long long>(end / 1'000'000));
        } else {
            text += FormatResourceString(first ? res::kIdsBandFirstGHz : res::kIdsBandNextGHz, start / 1e9, end / 1e9);
        }
        first = false;
    }
    return text;
}

std::wstring LocpText(int status) {
    switch (status) {
    case 0:
    case 1: return LoadResString(res::kIdsLocpOff);
    case 2: return LoadResString(res::kIdsLocpLinkUp);
    case 3: return LoadResString(res::kIdsLocpThrottled);
    case 4: return LoadResString(res::kIdsLocpServerDown);
    case 5: return LoadResString(res::kIdsLocpStatus5);
    case 6: return LoadResString(res::kIdsLocpStatus6);
    case 7: return LoadResString(res::kIdsLocpNoExchange);
    // Indicators looks only at locpActive, so the pane stays, blank, for an unknown status.
    default: return {};
    }
}

} // namespace

std::wstring StatusBarTexts::SceneReportLine(const std::string& bytes) {
    // Without a line break find returns npos and substr takes the whole report.
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (line.size() > 200) line.resize(200);
    for (char& c : line) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
        // blanked as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return common::TextCodec::fromUtf8(line);
}

StatusBarTexts StatusBarTexts::Compute(const Inputs& in) {
    StatusBarTexts t;
    switch (in.state) {
    case 0: t.mode = LoadResString(res::kIdsModeIdle); break;
    case 1: t.mode = LoadResString(res::kIdsModeLive); break;
    case 2: t.mode = LoadResString(res::kIdsModeRecording); break;
    // Any state but 0, 1 and 2 is shown as playback, and only there does paused count.
    default: t.mode = LoadResString(in.paused ? res::kIdsModePaused : res::kIdsModePlayback); break;
    }
    // The adapter and scene texts stay empty when idle; a remote address is still named if there
    // is one.
    if (in.state == 0) {
        t.sensor = IsRemote(in) && !in.remoteIP.empty() ? FormatResourceString(res::kIdsSensorRemoteIdle, in.remoteIP.c_str())
                                                        : LoadResString(res::kIdsNotRunning);
        t.bandType = LoadResString(res::kIdsBandTypeNone);
        t.time = FormatResourceString(res::kIdsTimePane, L"-");
        t.bands = LoadResString(res::kIdsBandsNone);
    } else {
        if (IsRemote(in)) t.sensor = FormatResourceString(res::kIdsSensorRemote, in.remoteIP.c_str());
        else t.sensor = LoadResString(in.sensorMode == 1 ? res::kIdsSensorLocalExternal : res::kIdsSensorLocal);
        t.bandType = LoadResString(in.wifiBandMode ? res::kIdsBandTypeWifi : res::kIdsBandTypeRfid);
        t.time = FormatResourceString(res::kIdsTimePane, ElapsedText(in.elapsedSeconds).c_str());
        if (in.wifiCapable && !in.hasWifiNic) t.nic = LoadResString(res::kIdsNoWifiNic);
        t.bands = BandsText(in);
        // The report concerns the local card, so it is left out for a remote sensor and in
        // playback (state 3).
        if (!IsRemote(in) && in.state != 3 && !in.sceneReport.empty()) {
            t.scene = FormatResourceString(res::kIdsSceneNotUsed, in.sceneReport.c_str());
        }
    }
    // Outside the branches above, so the link is shown while idle too.
    if (in.locpActive) t.locp = LocpText(in.locpStatus);
    return t;
}

std::vector<std::uint32_t> StatusBarTexts::Indicators(const Inputs& in, const std::wstring& nicText) {
    std::vector<std::uint32_t> ids{kMessagePane, kBandsPane};
    if (!nicText.empty()) ids.push_back(kNicPane);
    // State 0 is excluded by name here, where Compute does it through its idle branch.
    if (!IsRemote(in) && in.state != 0 && in.state != 3 && !in.sceneReport.empty()) ids.push_back(kScenePane);
    ids.push_back(kModePane);
    if (in.slave) ids.push_back(kSlavePane);
    ids.push_back(kSensorPane);
    ids.push_back(kTimePane);
    ids.push_back(kBandTypePane);
    if (in.locpActive) ids.push_back(kLocpPane);
    return ids;
}
