// The options dialog's decisions: the page list, page switches, the Apply sequence, OK and Cancel.

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/options/OptionsStrings.h"
#include "kestrane/src/options/SettingsFlow.h"
#include "kestrane/src/options/SettingsPage.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using Kind = SettingsFlow::PageKind;
constexpr int kYes = BUserMessages::kIdYes, kNo = BUserMessages::kIdNo, kCancel = BUserMessages::kIdCancel;

// A page whose answers are set by the test and which counts its Apply calls. Apply leaves the
// modified flag alone, so when a test finds the flag cleared, the flow did it.
class FakePage : public SettingsPage {
public:
    bool RequiresConfirmation() const override { return confirm; }
    bool Apply() override {
        ++applied;
        return accepts;
    }
    // Reloading counts as dropping the edits, which lets a test see a discard through the modified
    // flag.
    void LoadFromSettings() override { modified = false; }
    std::wstring GetTitle() const override { return L"fake"; }
    bool IsModified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }

    bool confirm = false;
    bool accepts = true;
    bool modified = false;
    int applied = 0;
};

// Joins a flow to scripted answers and records of what it asked and saved. Both callbacks hold
// this pointer, so a Fixture must stay where it was built and not be copied or moved.
struct Fixture {
    SettingsFlow flow{[this](std::uint32_t text, unsigned) {
                          asked.push_back(text);
                          // Once the scripted answers run out the reply is yes, so an unexpected
                          // question does not stop the test. Tests that care about questions must
                          // check the asked list.
                          const int a = answers.empty() ? kYes : answers.front();
                          if (!answers.empty()) answers.pop_front();
                          return a;
                      },
                      [this] {
                          ++saves;
                          return true;
                      }};
    std::deque<int> answers;
    std::vector<std::uint32_t> asked;
    int saves = 0;
};

TEST(SettingsFlowTest, ListsTheAlertPageOnlyWithoutTheLowBandRadio) {
    struct Case {
        bool lbr, locp;
        std::vector<Kind> kinds;
        std::uint32_t managementCaption;
    };
    // The alert page disappears when the low band radio is present, and the second switch changes
    // only the caption of the management page.
    const Case cases[] = {
        {false, false, {Kind::Sensor, Kind::Console, Kind::BandsChannels, Kind::Alert, Kind::Management}, options::ids::kIconManagement},
        {false, true, {Kind::Sensor, Kind::Console, Kind::BandsChannels, Kind::Alert, Kind::Management}, options::ids::kIconManagementLocp},
        {true, false, {Kind::Sensor, Kind::Console, Kind::BandsChannels, Kind::Management}, options::ids::kIconManagement},
    };
    for (const Case& c : cases) {
        const auto table = SettingsFlow::PageTable(c.lbr, c.locp);
        std::vector<Kind> kinds;
        for (const auto& e : table) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << c.lbr << c.locp;
        // Management is the last entry in each expected list, so the back of the table is the
        // entry whose caption varies.
        EXPECT_EQ(table.back().caption, c.managementCaption);
    }
}

TEST(SettingsFlowTest, ASwitchAwayFromAnEditedPageFollowsTheAnswer) {
    struct Case {
        const char* name;
        bool confirm;
        bool accepts;
        int answer;
        bool switches;
        int applied;
        int saves;
        bool stillModified;
        std::uint32_t question;
    };
    // Saving follows a successful Apply only: the refused case counts one Apply but no save, and
    // the page stays modified. Of the three answers, only cancel holds the user on the page.
    const Case cases[] = {
        {"yes applies and saves", false, true, kYes, true, 1, 1, false, options::ids::kApplyChanges},
        {"no drops nothing but switches", false, true, kNo, true, 0, 0, true, options::ids::kApplyChanges},
        {"cancel keeps the page", false, true, kCancel, false, 0, 0, true, options::ids::kApplyChanges},
        {"a refused apply still switches", false, false, kYes, true, 1, 0, true, options::ids::kApplyChanges},
        {"a page with consequences asks the stronger question", true, true, kYes, true, 1, 1, false,
         options::ids::kApplyConfirm},
    };
    for (const Case& c : cases) {
        Fixture f;
        FakePage page;
        page.confirm = c.confirm;
        page.accepts = c.accepts;
        page.modified = true;
        f.answers = {c.answer};
        EXPECT_EQ(f.flow.BeforeSwitch(&page), c.switches) << c.name;
        EXPECT_EQ(page.applied, c.applied) << c.name;
        EXPECT_EQ(f.saves, c.saves) << c.name;
        EXPECT_EQ(page.modified, c.stillModified) << c.name;
        // Fatal because the next line reads the first entry. It also catches a second question,
        // which the fixture would have answered with yes unnoticed.
        ASSERT_EQ(f.asked.size(), 1u) << c.name << ": one question only";
        EXPECT_EQ(f.asked[0], c.question) << c.name;
    }
}

TEST(SettingsFlowTest, CancelledSwitchAsksAgainAndAnUneditedPageSwitchesSilently) {
    Fixture f;
    FakePage page;
    EXPECT_TRUE(f.flow.BeforeSwitch(&page));
    // With no current page there is nothing to lose, so a null page switches without a question.
    EXPECT_TRUE(f.flow.BeforeSwitch(nullptr));
    EXPECT_TRUE(f.asked.empty());
    page.modified = true;
    // Two answers are queued because a cancelled switch leaves the page modified, and the second
    // attempt has to ask again.
    f.answers = {kCancel, kCancel};
    EXPECT_FALSE(f.flow.BeforeSwitch(&page));
    EXPECT_FALSE(f.flow.BeforeSwitch(&page));
    EXPECT_EQ(f.asked.size(), 2u) << "the next pick asks again";
}

TEST(SettingsFlowTest, ConfirmationIsAskedOncePerDialog) {
    Fixture f;
    FakePage page;
    page.confirm = true;
    page.modified = true;
    // A no stops the Apply button before the page is touched and does not count as confirmation,
    // so the next press asks again.
    f.answers = {kNo};
    EXPECT_FALSE(f.flow.ApplyButton(page));
    EXPECT_EQ(page.applied, 0);
    EXPECT_FALSE(f.flow.IsConfirmed());
    f.answers = {kYes};
    EXPECT_TRUE(f.flow.ApplyButton(page));
    // The second press goes through without a queued answer. The total of two questions is the
    // earlier no plus the one yes, while Apply and save have each run twice.
    page.modified = true;
    EXPECT_TRUE(f.flow.ApplyButton(page));
    EXPECT_EQ(f.asked.size(), 2u) << "no question after the first yes";
    EXPECT_EQ(page.applied, 2);
    EXPECT_EQ(f.saves, 2);

    Fixture again; // a new dialog asks again
    page.modified = true;
    again.answers = {kNo};
    EXPECT_FALSE(again.flow.ApplyButton(page));
    EXPECT_EQ(again.asked.size(), 1u);
}

TEST(SettingsFlowTest, OkEndsTheDialogOnlyWhenNothingIsLeftUnapplied) {
    struct Case {
        const char* name;
        bool modified, confirm, accepts;
        int answer;
        bool ends;
        int applied;
    };
    // No and cancel both leave Apply uncalled, but no closes the dialog and cancel keeps it open.
    // A refused Apply also keeps it open, unlike a page switch, which goes ahead after a refusal.
    const Case cases[] = {
        {"unmodified", false, false, true, kYes, true, 0},
        {"applied", true, false, true, kYes, true, 1},
        {"refused apply keeps it open", true, false, false, kYes, false, 1},
        {"confirmation cancelled", true, true, true, kCancel, false, 0},
        {"confirmation declined drops the edits", true, true, true, kNo, true, 0},
        {"confirmation given", true, true, true, kYes, true, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        FakePage page;
        page.modified = c.modified;
        page.confirm = c.confirm;
        page.accepts = c.accepts;
        f.answers = {c.answer};
        EXPECT_EQ(f.flow.Ok(&page), c.ends) << c.name;
        EXPECT_EQ(page.applied, c.applied) << c.name;
    }
    Fixture f;
    // With no page shown, OK has nothing to apply and simply ends the dialog.
    EXPECT_TRUE(f.flow.Ok(nullptr));
    FakePage page;
    page.modified = true;
    // Cancel discards the edits without calling Apply, and the page is left unmodified.
    f.flow.Cancel(&page);
    EXPECT_FALSE(page.modified);
    EXPECT_EQ(page.applied, 0);
}

} // namespace
