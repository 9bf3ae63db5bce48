#pragma once

#include <string>

// What the options dialog asks of each of its pages.
class SettingsPage {
public:
    virtual ~SettingsPage() = default;

    // Applying has consequences the user must agree to first.
    virtual bool RequiresConfirmation() const { return false; }
    // Stores the page into the settings; false refuses (the page reported why and stays modified).
    virtual bool Apply() = 0;
    virtual void ShowHelp() {}
    // Fills the page from the settings and ends unmodified.
    virtual void LoadFromSettings() = 0;
    virtual std::wstring GetTitle() const = 0;

    virtual bool IsModified() const = 0;
    virtual void SetModified(bool modified) = 0;
};
