/*
 * Holds the choices of the sensor set-up dialog apart from its widgets. Fill loads them from one
 * of three sources, States derives from them which controls are usable, and CanConfirm decides
 * whether OK may close. Two static helpers convert the address between text and four bytes.
 */
#include "kestrane/src/dialogs/SensorSetupModel.h"

#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <cwctype>

namespace {
// Text made of nothing but white space gives an empty string, because begin then meets end.
std::wstring Trimmed(const std::wstring& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}
} // namespace

void SensorSetupModel::Fill(const Sources& sources) {
    startedWithFile = sources.fileOnCommandLine;
    const BLocalSettings* settings = sources.settings;
    // The order sets the priority: the debug switch or a file on the command line comes before a
    // running playback, and that before the settings. With none of them the members keep their
    // values.
    if (sources.debugMachine || sources.fileOnCommandLine) {
        mode = kCaptureFile;
        if (settings) {
            address = settings->GetRemoteIP();
            radio = settings->GetRadioNumber();
            key = settings->GetRemoteKey();
        }
        captureFile = sources.captureFilePath;
        // The box starts unticked, as capture-file mode clears it anyway.
        dontPrompt = 0;
    } else if (sources.session && sources.session->IsState(BSensorStateMachine::kPlayback)) {
        mode = sources.session->GetSensorMode();
        address = sources.session->GetAddress();
        radio = sources.session->GetRadio();
        key = sources.session->GetKey();
        captureFile = sources.session->GetCaptureFile();
        // The stored value says whether to prompt, the box says not to, so it is inverted.
        dontPrompt = sources.session->GetPromptAtStartup() ? 0 : 1;
    } else if (settings) {
        mode = settings->GetSensorMode();
        address = settings->GetRemoteIP();
        radio = settings->GetRadioNumber();
        key = settings->GetRemoteKey();
        captureFile = sources.captureFilePath;
        dontPrompt = settings->GetPromptAtStartup() ? 0 : 1;
    }
    // A stored mode outside 0 to 3 falls back to the local sensor.
    if (mode < kLocal || mode > kCaptureFile) mode = kLocal;
    if (startedWithFile) mode = kCaptureFile;
}

SensorSetupModel::ControlStates SensorSetupModel::States() const {
    ControlStates states;
    states.networkControls = mode == kNetworked;
    // Depends on how the console was started, not on the mode, so the choices stay locked.
    states.localChoicesEnabled = !startedWithFile;
    if (mode == kCaptureFile) {
        states.dontPromptEnabled = false;
        states.dontPromptCleared = true;
        states.captureControls = true;
        states.okEnabled = !captureFile.empty();
    }
    return states;
}

SensorSetupModel::Confirm SensorSetupModel::CanConfirm() const {
    // Repeats the rule that disables OK, for callers that accept without the button.
    if (mode == kCaptureFile && captureFile.empty()) return Confirm::NeedCaptureFile;
    // A networked sensor needs its address: an empty one would reach the local sensor instead.
    if (mode == kNetworked && Trimmed(address).empty()) return Confirm::NeedAddress;
    return Confirm::Ok;
}

std::optional<std::array<std::uint8_t, 4>> SensorSetupModel::AddressToBytes(const std::wstring& address) {
    const std::wstring text = Trimmed(address);
    if (text.empty()) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    // Zeroed first, because swscanf stops at the first part it cannot read: "10.1" gives 10.1.0.0.
    unsigned parts[4] = {0, 0, 0, 0};
    std::swscanf(text.c_str(), L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(parts[i]);
    return bytes;
}

std::wstring SensorSetupModel::BytesToAddress(const std::optional<std::array<std::uint8_t, 4>>& bytes) {
    if (!bytes) return {};
    wchar_t text[16];
    std::swprintf(text, 16, L"%u.%u.%u.%u", (*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
    return text;
}
