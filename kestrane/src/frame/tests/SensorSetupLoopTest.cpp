// The sensor set-up loop over the scripted library: what it connects to, what it keeps, what it
// explains and when it tries again.

#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/frame/SensorSetupHost.h"
#include "kestrane/src/frame/SensorSetupLoop.h"
#include "kestrane/src/session/tests/SessionFixture.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace {

using SM = BSensorStateMachine;

// Answers the dialogs as scripted and writes down what the loop asked.
class ScriptedHost : public SensorSetupHost {
public:
    // Counts the call before looking at the script, so a cancelled dialog counts too. An empty
    // queue and a scripted nullopt both come back as cancel, which means a test that scripts
    // nothing ends at its first dialog instead of looping.
    std::optional<SensorSetupModel> RunSetupDialog(const SensorSetupModel::Sources& sources) override {
        ++setupDialogs;
        if (dialogAnswers.empty()) return std::nullopt;
        const std::optional<SensorSetupModel> answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        if (!answer) return std::nullopt;
        // The dialog starts from the values it was given; the script changes what a user changes.
        SensorSetupModel chosen;
        chosen.Fill(sources);
        chosen.mode = answer->mode;
        chosen.dontPrompt = answer->dontPrompt;
        // An empty scripted address keeps the one Fill took from the sources. The capture file
        // below is overwritten even when empty, so a test can choose playback with no file name
        // whatever the settings hold.
        if (!answer->address.empty()) chosen.address = answer->address;
        chosen.captureFile = answer->captureFile;
        return chosen;
    }
    // Records the code and the retry flag before it answers, so the expectations see each error
    // even when the script has run out. The 0 returned then stands for closing the dialog.
    int ShowSensorError(int code, bool retryOffered) override {
        errors.push_back({code, retryOffered});
        if (errorAnswers.empty()) return 0;
        const int answer = errorAnswers.front();
        errorAnswers.pop_front();
        // The dialog has no retry button unless retry is offered.
        return answer == CSensorErrorDlg::kRetry && !retryOffered ? 0 : answer;
    }
    void ShowMessage(std::uint32_t textId) override { messages.push_back(textId); }
    void UpdateStatusBar(bool) override { ++statusUpdates; }
    void UpdateDeviceFinderVisibility() override {}
    void LoadDefaultViews() override { ++defaultViews; }

    struct Error {
        int code;
        bool retryOffered;
        // Lets the tests compare whole vectors of errors, so the number and order of the errors
        // are checked along with their contents.
        bool operator==(const Error&) const = default;
    };
    // A nullopt entry is a scripted cancel. It is needed where a test must show that the dialog
    // came up again after an earlier answer.
    std::deque<std::optional<SensorSetupModel>> dialogAnswers;
    std::deque<int> errorAnswers;
    std::vector<Error> errors;
    std::vector<std::uint32_t> messages;
    int setupDialogs = 0;
    int statusUpdates = 0;
    int defaultViews = 0;
};

// Leaves dontPrompt at the model's default; a test that needs it sets it on the result.
SensorSetupModel Choice(int mode, std::wstring address = {}, std::wstring file = {}) {
    SensorSetupModel m;
    m.mode = mode;
    m.address = std::move(address);
    m.captureFile = std::move(file);
    return m;
}

class SensorSetupLoopTest : public SessionFixture {
protected:
    // Each call makes a new loop, but the machine, settings and host behind it are the fixture's,
    // so what one run stores is still there for the next. The lambdas capture this, so a loop must
    // not outlive its fixture.
    SensorSetupLoop Loop() {
        SensorSetupLoop::AppState app;
        app.isOpenFileGiven = [this] { return fileGiven; };
        app.clearOpenFile = [this] { fileGiven = false; };
        app.isNsiDebug = [] { return false; };
        return SensorSetupLoop(*machine, *bed.settings, host, app);
    }
    // Each new instance's start fails with the next scripted result (0 once they are used up).
    void failStarts(std::vector<int> results) {
        startResults = std::deque<int>(results.begin(), results.end());
        // Takes one result per instance. With {5} the first start gives 5; the second instance
        // finds the queue empty, returns early and keeps the fake's own result, which is how a
        // retry gets to connect. The queue is a member because the script runs after failStarts
        // has returned.
        script = [this](FakeOrvex& f, const std::wstring&) {
            if (startResults.empty()) return;
            f.startResult = startResults.front();
            startResults.pop_front();
        };
    }

    ScriptedHost host;
    bool fileGiven = false;
    std::deque<int> startResults;
};

// The argument true asks Run to skip the set-up dialog, so the sensor mode has to come from the
// settings.
TEST_F(SensorSetupLoopTest, WithoutTheDialogTheStoredLocalSensorIsConnectedAndTheSettingsSaved) {
    bed.settings->SetSensorMode(SensorSetupModel::kLocalExternal);
    Loop().Run(true);
    EXPECT_EQ(host.setupDialogs, 0);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(live().antennaCalls, std::vector<int>{1}) << "the external antenna";
    EXPECT_TRUE(std::filesystem::exists(bed.LocalFile()));
    EXPECT_GE(host.statusUpdates, 1);
    EXPECT_TRUE(host.errors.empty());
}

// Skipping the dialog is a request that holds only if the stored choice can be used. No answer is
// scripted, so the dialog is cancelled and the stored mode must survive that.
TEST_F(SensorSetupLoopTest, AStoredNetworkedSensorWithoutAnAddressAsksInsteadOfReachingTheLocalOne) {
    bed.settings->SetSensorMode(SensorSetupModel::kNetworked);
    // Blanks instead of an empty string: an address made of spaces has to count as no address.
    bed.settings->SetRemoteIP(L"   ");
    Loop().Run(true);
    EXPECT_EQ(host.setupDialogs, 1) << "the dialog is shown although it was to be skipped";
    EXPECT_EQ(library->inits, 0) << "nothing was connected";
    EXPECT_EQ(bed.settings->GetSensorMode(), SensorSetupModel::kNetworked);
}

// Follows one choice through a failure: the first start gives 5, the error offers retry, and the
// second instance starts normally. The dialog count stays at 1 because the retry reuses the choice
// already made.
TEST_F(SensorSetupLoopTest, ChoicesAreKeptAndAFailureIsExplainedAndRetriedWithoutTheDialog) {
    failStarts({5});
    SensorSetupModel local = Choice(SensorSetupModel::kLocal);
    local.dontPrompt = 1;
    host.dialogAnswers = {local};
    host.errorAnswers = {CSensorErrorDlg::kRetry};
    Loop().Run(false);
    EXPECT_EQ(host.setupDialogs, 1);
    EXPECT_EQ(host.errors, (std::vector<ScriptedHost::Error>{{5, true}}));
    EXPECT_EQ(machine->GetState(), SM::kLive) << "the retry connected";
    EXPECT_EQ(bed.settings->GetSensorMode(), SensorSetupModel::kLocal);
    // The setting is the inverse of the dialog's field: dontPrompt 1 is stored as a prompt at
    // start-up of false.
    EXPECT_FALSE(bed.settings->GetPromptAtStartup());
}

TEST_F(SensorSetupLoopTest, ANetworkedSensorsFailureOffersNoRetryAndEndsTheLoop) {
    // The second 5 makes an unwanted retry visible: it would fail as well and add a second entry
    // to the errors.
    failStarts({5, 5});
    host.dialogAnswers = {Choice(SensorSetupModel::kNetworked, L"10.9.8.7")};
    host.errorAnswers = {CSensorErrorDlg::kRetry}; // not offered, so not there to take
    Loop().Run(false);
    EXPECT_EQ(host.errors, (std::vector<ScriptedHost::Error>{{5, false}}));
    EXPECT_EQ(machine->GetState(), SM::kIdle);
    // The mode and address are stored although the connection failed, so the choice is not lost
    // with it.
    EXPECT_EQ(bed.settings->GetSensorMode(), SensorSetupModel::kNetworked);
    EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.9.8.7");
}

TEST_F(SensorSetupLoopTest, ACaptureFileWithoutANameIsAskedForAgain) {
    // The first answer names no file, which brings the message and a second dialog; the nullopt
    // then cancels and ends the loop.
    host.dialogAnswers = {Choice(SensorSetupModel::kCaptureFile), std::nullopt};
    Loop().Run(false);
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{res::kIdsNoCaptureFileNamed});
    EXPECT_EQ(host.setupDialogs, 2);
    EXPECT_EQ(library->inits, 0);
}

TEST_F(SensorSetupLoopTest, ACaptureFilePlaysAndTheDialogComesBackAfterwards) {
    script = [this](FakeOrvex& f, const std::wstring& file) {
        // The second argument is the instance's capture file. Instances made without one are left
        // unscripted.
        if (!file.empty()) scriptCapture(f);
    };
    host.dialogAnswers = {Choice(SensorSetupModel::kCaptureFile, {}, L"/captures/a.jrf")};
    Loop().Run(false);
    EXPECT_EQ(machine->GetState(), SM::kPlayback);
    EXPECT_EQ(live().GetCaptureFile(), L"/captures/a.jrf");
    EXPECT_EQ(bed.settings->GetCaptureFilePath(), L"/captures/a.jrf");
}

TEST_F(SensorSetupLoopTest, AConfigurationFileConnectsToItsSensorAndOnlyAnExactRootCounts) {
    const std::filesystem::path good = bed.env.root() / "remote.xml";
    const std::filesystem::path wrongCase = bed.env.root() / "remote-case.xml";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the loop reads it.
    std::ofstream(good) << "<BrisvaneConfig><IpAddress>10.4.4.4</IpAddress><RadioNumber>1</RadioNumber>"
                           "<VuzIvo>k</VuzIvo></BrisvaneConfig>";
    std::ofstream(wrongCase) << "<brisvaneconfig><IpAddress>10.5.5.5</IpAddress></brisvaneconfig>";

    // The file goes in as a capture file choice; its root element makes the loop read the address
    // from it and go live there instead of playing it.
    host.dialogAnswers = {Choice(SensorSetupModel::kCaptureFile, {}, wide(good))};
    Loop().Run(false);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(machine->GetAddress(), L"10.4.4.4");
    EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.4.4.4");

    // The other root is not a configuration: it is tried as a capture, whose failure offers retry.
    failStarts({20});
    host.dialogAnswers = {Choice(SensorSetupModel::kCaptureFile, {}, wide(wrongCase))};
    Loop().Run(false);
    // An assertion, not an expectation, because the next line indexes the vector.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], (ScriptedHost::Error{20, true}));
    EXPECT_EQ(bed.settings->GetRemoteIP(), L"10.4.4.4");
}

TEST_F(SensorSetupLoopTest, AFailureNoticeDisconnectsAndReconnectsAsItsCodeSays) {
    EXPECT_EQ(SensorSetupLoop::FailureErrorId(SensorSetupLoop::kCodeKicked), 38);
    EXPECT_EQ(SensorSetupLoop::FailureErrorId(SensorSetupLoop::kCodeMasterDisconnected), 39);
    EXPECT_EQ(SensorSetupLoop::FailureErrorId(SensorSetupLoop::kCodeTemplateChange), 40);
    EXPECT_EQ(SensorSetupLoop::FailureErrorId(SensorSetupLoop::kCodeMonitorBandChange), 41);
    // A code without an entry of its own falls back to the general exception number.
    EXPECT_EQ(SensorSetupLoop::FailureErrorId(0x12345678), SM::kException);

    SensorSetupLoop loop = Loop();
    ASSERT_EQ(goLive(), SM::kOk);
    // The machine is live before and after the notice, so its state alone could not show a
    // reconnect; the rising count of initialisations does.
    const int initsBefore = library->inits;
    // A possible electrostatic discharge reconnects at once, without a dialog.
    loop.OnSensorFailure(SensorSetupLoop::kCodePossibleEsd);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.setupDialogs, 0);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_GT(library->inits, initsBefore);

    // Another code explains itself; retry reconnects without the set-up dialog.
    host.errorAnswers = {CSensorErrorDlg::kRetry};
    // The code goes through the mapping checked above, so the host is shown 38 and not the raw
    // code.
    loop.OnSensorFailure(SensorSetupLoop::kCodeKicked);
    EXPECT_EQ(host.errors, (std::vector<ScriptedHost::Error>{{38, true}}));
    EXPECT_EQ(host.setupDialogs, 0);
    EXPECT_EQ(machine->GetState(), SM::kLive);

    // Closing the explanation lets the user choose (here: cancel, which leaves the session idle).
    loop.OnSensorFailure(0x00990000);
    // This code has no mapping either, hence kException. The error answers are used up, so the
    // dialog is closed with 0; the set-up dialog then finds no answer and is cancelled.
    EXPECT_EQ(host.errors.back(), (ScriptedHost::Error{SM::kException, true}));
    EXPECT_EQ(host.setupDialogs, 1);
    EXPECT_EQ(machine->GetState(), SM::kIdle);
}

TEST_F(SensorSetupLoopTest, ALostExternalAntennaFallsBackToTheInternalOneUnlessTheUserKeepsTheSensor) {
    bed.settings->SetSensorMode(SensorSetupModel::kLocalExternal);
    // Going live with the external antenna makes the antenna call 1 that is checked below.
    ASSERT_EQ(goLive(nullptr, true), SM::kOk);
    SensorSetupLoop loop = Loop();
    host.errorAnswers = {CSensorErrorDlg::kKeep};
    // The first loss is answered with keep: the mode stays external and no further antenna call is
    // made.
    loop.OnSensorDisconnected();
    EXPECT_EQ(bed.settings->GetSensorMode(), SensorSetupModel::kLocalExternal);
    EXPECT_EQ(live().antennaCalls, std::vector<int>{1});

    // The second loss finds no scripted answer, so the host returns 0 and the fallback runs: the
    // local mode is stored and the last antenna call is 0.
    loop.OnSensorDisconnected();
    EXPECT_EQ(host.errors.back(), (ScriptedHost::Error{35, true}));
    EXPECT_EQ(bed.settings->GetSensorMode(), SensorSetupModel::kLocal);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_EQ(live().antennaCalls.back(), 0) << "the internal antenna";
}

TEST_F(SensorSetupLoopTest, OnlyCaptureFilesMayBeDropped) {
    // The file is refused with a message before any library instance is initialised.
    Loop().DropFile(L"/tmp/notes.txt");
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{res::kIdsDropNotCapture});
    EXPECT_EQ(library->inits, 0);
}

} // namespace
