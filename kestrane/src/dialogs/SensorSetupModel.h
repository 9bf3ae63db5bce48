#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class BLocalSettings;
class BSensorStateMachine;

// What the sensor set-up dialog decides: its initial values, which controls are enabled, how the
// address travels to and from the four-part address control, and whether OK may close it.
class SensorSetupModel {
public:
    enum Mode : int { kLocal = 0, kLocalExternal = 1, kNetworked = 2, kCaptureFile = 3 };
    enum class Confirm { Ok, NeedCaptureFile, NeedAddress };

    // Where the initial values come from.
    struct Sources {
        const BLocalSettings* settings = nullptr;
        const BSensorStateMachine* session = nullptr; // during a playback: the sensor it remembered
        bool debugMachine = false;                    // the machine's debug switch (ZirOdezaZidor)
        bool fileOnCommandLine = false;               // the console was started with a capture file
        std::wstring captureFilePath;                 // the user's CaptureFilePath
    };

    // Which controls are enabled (and the do-not-prompt box's forced state).
    struct ControlStates {
        bool networkControls = false; // address, radio group, key and their labels
        bool dontPromptEnabled = true;
        bool dontPromptCleared = false; // the box is cleared (capture-file mode)
        bool captureControls = false;   // file edit and browse
        bool okEnabled = true;
        bool localChoicesEnabled = true; // local, external antenna and networked choices
    };

    void Fill(const Sources& sources);

    ControlStates States() const;
    Confirm CanConfirm() const;

    // An address that is blank after trimming clears the control (nothing); otherwise "%u.%u.%u.%u"
    // is read, and numbers that cannot be read stay 0.
    static std::optional<std::array<std::uint8_t, 4>> AddressToBytes(const std::wstring& address);
    // A blank control gives an empty address.
    static std::wstring BytesToAddress(const std::optional<std::array<std::uint8_t, 4>>& bytes);

    int mode = kLocal;
    int radio = 0;
    int dontPrompt = 0;
    std::wstring address;
    std::wstring key;
    std::wstring captureFile;
    bool startedWithFile = false; // the local and networked choices are locked
};
