#pragma once

#include <functional>
#include <string>

class BLocalSettings;

// What the sensor page of the options dialog decides: which controls are enabled, when the page
// counts as modified, and applying (connect first, store only when the connection was made).
class SensorPageModel {
public:
    struct Values {
        int mode = 0; // 0 local card, 1 local card with external antenna, 2 networked sensor
        std::wstring address;
        int radio = 0;
        std::wstring key;
        bool noPrompt = false; // shows the opposite of PromptAtStartup
        bool operator==(const Values&) const = default;
    };

    void Load(const BLocalSettings& settings);
    // Any value differs from the stored ones.
    bool Differs(const Values& shown) const { return !(shown == stored_); }

    // The networked sensor's address, radio and key are enabled in mode 2 only.
    static bool NetworkControlsEnabled(int mode) { return mode == 2; }
    // While recording or playing back nothing may change the sensor.
    static bool PageEnabled(int sessionState);

    // GoLive(address, external antenna, radio, key) → error code when positive.
    using GoLive = std::function<int(const wchar_t*, bool, int, const wchar_t*)>;
    // Shows the error; true asks for another attempt.
    using Retry = std::function<bool(int code, bool localSensor)>;
    // Connects to the shown sensor; stores it only when the connection was made.
    static bool Apply(const Values& shown, BLocalSettings& settings, const GoLive& goLive, const Retry& retry);

    const Values& Stored() const { return stored_; }

private:
    Values stored_;
};
