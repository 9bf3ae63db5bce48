/*
 * Turns the console page's choices into stored settings and back, without touching any widget.
 * Load fills values and clears the three change flags; Apply writes values back, using the flags
 * to decide on the date format, the plot colours and the restart mark. The remaining settings are
 * written on every Apply.
 */
#include "kestrane/src/options/ConsolePageModel.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <cwchar>
#include <cwctype>

std::array<std::wstring, 4> ConsolePageModel::FormatTexts() {
    return {L"%c", LoadResString(options::ids::kDateFormat1), LoadResString(options::ids::kDateFormat1 + 1),
            LoadResString(options::ids::kDateFormat1 + 2)};
}

// With duplicate texts the first match wins. A stored format that matches none shows as entry 0,
// yet stays stored, since Apply writes the format only when dateChanged is set.
int ConsolePageModel::FormatIndex(const std::array<std::wstring, 4>& formats, const std::wstring& stored) {
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i] == stored) return static_cast<int>(i);
    }
    return 0;
}

std::wstring ConsolePageModel::Sample(const std::wstring& format, std::time_t now) {
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return {};
    // Only the clock fields are replaced, so the date and weekday remain those of now in local
    // time.
    tm.tm_hour = 16;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    wchar_t buffer[128];
    const std::size_t n = std::wcsftime(buffer, 128, format.c_str(), &tm);
    return n == 0 ? std::wstring() : std::wstring(buffer, n);
}

int ConsolePageModel::ClampLength(long long minutes) {
    if (minutes > kMaxLength) return kMaxLength;
    if (minutes <= 0) return kMinLength;
    return static_cast<int>(minutes);
}

// For example " 75 " gives 60, "-5" gives 1, and "5m" or a lone "+" gives nothing.
std::optional<int> ConsolePageModel::LengthFromText(const std::wstring& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    if (begin == end) return ClampLength(0);
    std::size_t i = begin;
    if (text[i] == L'-' || text[i] == L'+') ++i;
    if (i == end) return std::nullopt;
    long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
        // Once value has reached 1,000,000,000 it stops growing, so a long run of digits cannot
        // overflow, while the loop still rejects a later non-digit. The clamp makes the lost
        // digits irrelevant.
        if (value < 1'000'000'000LL) value = value * 10 + (text[i] - L'0');
    }
    return ClampLength(text[begin] == L'-' ? -value : value);
}

ConsolePageModel::Enabled ConsolePageModel::States(int sessionState, bool fifoOn) {
    if (sessionState == BSensorStateMachine::kLive) return {true, fifoOn};
    return {false, false};
}

void ConsolePageModel::Load(const BLocalSettings& settings, const std::array<std::wstring, 4>& formats) {
    values.dateIndex = FormatIndex(formats, settings.GetDateFormat());
    values.keepCurrentView = settings.GetKeepCurrentView() ? 1 : 0;
    values.defaultToUnknownAP = settings.GetDefaultToUnknownAP() ? 1 : 0;
    values.showWhitePlot = settings.GetShowWhitePlot() ? 1 : 0;
    values.fifoEnabled = settings.GetFifoEnabled();
    values.fifoInterval = ClampLength(settings.GetFifoInterval());
    values.countWifiCCI = settings.GetCountWifiCCI() ? 1 : 0;
    dateChanged = coloursChanged = restartChange = false;
}

ConsolePageModel::Outcome ConsolePageModel::Apply(BLocalSettings& settings, const std::array<std::wstring, 4>& formats) const {
    Outcome outcome;
    if (dateChanged) {
        // An index outside 0 to 3 stores entry 0, "%c".
        const int index = values.dateIndex >= 0 && values.dateIndex < 4 ? values.dateIndex : 0;
        settings.SetDateFormat(formats[static_cast<std::size_t>(index)]);
        outcome.refreshViews = true;
    }
    if (coloursChanged) {
        settings.SetShowWhitePlot(values.showWhitePlot);
        outcome.notifyViews = true;
    }
    settings.SetKeepCurrentView(values.keepCurrentView);
    settings.SetDefaultToUnknownAP(values.defaultToUnknownAP);
    settings.SetFifoEnabled(values.fifoEnabled);
    settings.SetFifoInterval(ClampLength(values.fifoInterval));
    settings.SetCountWifiCCI(values.countWifiCCI);
    // The mark is only ever set here, so applying without such a change leaves an earlier one
    // standing.
    if (restartChange) settings.SetRestartRequired(true);
    return outcome;
}
