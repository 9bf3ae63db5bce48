#pragma once

#include <string>

// Message boxes of the console. The windows install a presenter that shows them; until then (and
// in a program without windows) each message goes to the log "bv.cons" and to standard error.
class BUserMessages {
public:
    // Style bits, as the message boxes take them.
    static constexpr unsigned kOk = 0x0;
    static constexpr unsigned kOkCancel = 0x1;
    static constexpr unsigned kYesNo = 0x4;
    static constexpr unsigned kButtonMask = 0xF;
    static constexpr unsigned kIconQuestion = 0x20;
    static constexpr unsigned kIconError = 0x10;
    static constexpr unsigned kIconWarning = 0x30;
    static constexpr unsigned kIconInformation = 0x40;
    static constexpr unsigned kTaskModal = 0x2000;
    // The button a box returns.
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdYes = 6;
    static constexpr int kIdNo = 7;

    virtual ~BUserMessages() = default;
    virtual int Show(const std::wstring& text, const std::wstring& caption, unsigned style) = 0;

    // The presenter in force: the installed one, else the one writing to the log and stderr.
    static BUserMessages& Current();
    // Installs a presenter (owned by the caller, alive until replaced); null restores the default.
    // Returns the one installed before.
    static BUserMessages* Install(BUserMessages* presenter);
};

// Shows a box through the presenter in force.
int ShowMessageBox(const std::wstring& text, const std::wstring& caption, unsigned style);
