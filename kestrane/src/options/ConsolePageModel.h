#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>

class BLocalSettings;

// What the console page of the options dialog decides: the date samples, the replay buffer's
// length limits, which controls are enabled, and what applying stores and sets off.
class ConsolePageModel {
public:
    static constexpr int kMinLength = 1;
    static constexpr int kMaxLength = 60;

    // "%c", then strings 147, 148 and 149.
    static std::array<std::wstring, 4> FormatTexts();
    // The entry whose text equals the stored format, else 0.
    static int FormatIndex(const std::array<std::wstring, 4>& formats, const std::wstring& stored);
    // The date of now at 16:00:00, formatted (empty when formatting fails).
    static std::wstring Sample(const std::wstring& format, std::time_t now);
    // Above 60 gives 60, 0 or less gives 1.
    static int ClampLength(long long minutes);
    // A typed length: empty counts as 0, then clamped; nothing when it is not a whole number.
    static std::optional<int> LengthFromText(const std::wstring& text);

    struct Enabled {
        bool others = true; // view keeping, unknown access points, buffer switch, co-channel counting
        bool length = true; // buffer length and its spin arrows
    };
    static Enabled States(int sessionState, bool fifoOn);

    struct Values {
        int dateIndex = 0;
        int keepCurrentView = 0;
        int defaultToUnknownAP = 0;
        int showWhitePlot = 0;
        bool fifoEnabled = false;
        int fifoInterval = kMinLength;
        int countWifiCCI = 0;
    };
    void Load(const BLocalSettings& settings, const std::array<std::wstring, 4>& formats);

    // What the frame has to do after Apply.
    struct Outcome {
        bool refreshViews = false; // the date format changed
        bool notifyViews = false;  // the plot colours changed
    };
    Outcome Apply(BLocalSettings& settings, const std::array<std::wstring, 4>& formats) const;

    Values values;
    bool dateChanged = false;
    bool coloursChanged = false;
    bool restartChange = false; // set for unknown access points, the buffer and co-channel counting
};
