/*
 * Decides what happens to a page's pending edits on a page switch, Apply, OK or Cancel, putting
 * its questions through the ask callback. Once the user has agreed to a page that needs
 * confirmation, confirmed_ stays set for the life of the object and every path skips that
 * question. Applying runs in a fixed order: confirm, apply the page, save, clear the modified
 * mark.
 */
#include "kestrane/src/options/SettingsFlow.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/options/SettingsPage.h"

namespace {
constexpr unsigned kYesNoCancel = 0x3;
}

std::vector<SettingsFlow::Entry> SettingsFlow::PageTable(bool lbr, bool locpAvailable) {
    std::vector<Entry> pages{{PageKind::Sensor, options::ids::kIconSensor},
                             {PageKind::Console, options::ids::kIconConsole},
                             {PageKind::BandsChannels, options::ids::kIconBandsChannels}};
    if (!lbr) pages.push_back({PageKind::Alert, options::ids::kIconAlerts});
    pages.push_back({PageKind::Management, locpAvailable ? options::ids::kIconManagementLocp : options::ids::kIconManagement});
    return pages;
}

SettingsFlow::SettingsFlow(Ask ask, Save save) : ask_(std::move(ask)), save_(std::move(save)) {}

bool SettingsFlow::BeforeSwitch(SettingsPage* current) {
    if (!current || !current->IsModified()) return true;
    const bool confirm = current->RequiresConfirmation();
    const std::uint32_t text = (!confirmed_ && confirm) ? options::ids::kApplyConfirm : options::ids::kApplyChanges;
    const int answer = ask_(text, kYesNoCancel | BUserMessages::kIconQuestion);
    if (answer == BUserMessages::kIdCancel) return false;
    if (answer == BUserMessages::kIdYes) {
        // Set before ApplyButton runs, which would otherwise put the same question a second time.
        if (confirm) confirmed_ = true;
        ApplyButton(*current);
    }
    return true;
}

bool SettingsFlow::ApplyButton(SettingsPage& page) {
    if (page.RequiresConfirmation() && !confirmed_) {
        if (ask_(options::ids::kApplyConfirm, BUserMessages::kYesNo | BUserMessages::kIconQuestion) != BUserMessages::kIdYes) {
            return false;
        }
        confirmed_ = true;
    }
    // A refusal leaves before the save with the page still modified, and Ok reads that mark to
    // keep the dialog open.
    if (!page.Apply()) return false;
    save_(); // reports its own failures; the page counts as applied either way
    page.SetModified(false);
    return true;
}

bool SettingsFlow::Ok(SettingsPage* current) {
    if (!current) return true;
    if (current->IsModified()) {
        if (current->RequiresConfirmation() && !confirmed_) {
            const int answer = ask_(options::ids::kApplyConfirm, kYesNoCancel | BUserMessages::kIconQuestion);
            if (answer == BUserMessages::kIdCancel) return false;
            if (answer == BUserMessages::kIdYes) {
                confirmed_ = true;
                ApplyButton(*current);
            } else {
                // Answering No drops the edits by clearing the mark, so the return below yields
                // true and the dialog ends.
                current->SetModified(false);
            }
        } else {
            ApplyButton(*current);
        }
    }
    return !current->IsModified();
}

void SettingsFlow::Cancel(SettingsPage* current) {
    if (current) current->SetModified(false);
}
