#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class SettingsPage;

// The options dialog's decisions: which pages it lists, whether a page switch goes on, the Apply
// sequence (confirmation, apply, save), and how OK and Cancel end it. Questions go through ask,
// which answers with a message-box button id.
class SettingsFlow {
public:
    enum class PageKind { Sensor, Console, BandsChannels, Alert, Management };
    struct Entry {
        PageKind kind;
        std::uint32_t caption;
    };
    // lbr: a radio covers 902-928 MHz (no alert page then).
    static std::vector<Entry> PageTable(bool lbr, bool locpAvailable);

    using Ask = std::function<int(std::uint32_t textId, unsigned style)>;
    using Save = std::function<bool()>;
    SettingsFlow(Ask ask, Save save);

    // The user picked another page while current (may be null) is on show: true lets the switch
    // go on, false keeps current (the dialog re-selects it without asking).
    bool BeforeSwitch(SettingsPage* current);
    // The page's Apply button. True when the page was applied and saved.
    bool ApplyButton(SettingsPage& page);
    // OK: true when the dialog ends.
    bool Ok(SettingsPage* current);
    // Cancel: the page's edits are dropped; the dialog always ends.
    void Cancel(SettingsPage* current);

    bool IsConfirmed() const { return confirmed_; }
    void MarkConfirmed() { confirmed_ = true; }

private:
    Ask ask_;
    Save save_;
    bool confirmed_ = false;
};
