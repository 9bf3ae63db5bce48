// What the sensor set-up dialog starts with and allows.

#include "kestrane/src/dialogs/SensorSetupModel.h"
#include "kestrane/src/session/tests/SessionFixture.h"

#include <gtest/gtest.h>

namespace {

using Model = SensorSetupModel;

class SensorSetupModelTest : public SessionFixture {
protected:
    // Builds a fresh set of inputs per call, so a test can alter one field without affecting the
    // next. The settings and session pointers are borrowed from the fixture and are valid only as
    // long as it lives.
    Model::Sources Sources() {
        Model::Sources s;
        s.settings = bed.settings.get();
        s.session = machine.get();
        s.captureFilePath = L"/captures/last.jrf";
        return s;
    }
};

TEST_F(SensorSetupModelTest, ValuesComeFromTheSettingsOrFromThePlaybacksRememberedSensor) {
    bed.settings->SetSensorMode(Model::kNetworked);
    bed.settings->SetRemoteIP(L"10.1.2.3");
    bed.settings->SetRadioNumber(1);
    bed.settings->SetRemoteKey(L"k1");
    bed.settings->SetPromptAtStartup(false);
    Model model;
    model.Fill(Sources());
    EXPECT_EQ(model.mode, Model::kNetworked);
    EXPECT_EQ(model.address, L"10.1.2.3");
    EXPECT_EQ(model.radio, 1);
    EXPECT_EQ(model.key, L"k1");
    EXPECT_EQ(model.captureFile, L"/captures/last.jrf");
    // The check box is the inverse of the setting: prompting at startup was set to false, so the
    // box starts at 1.
    EXPECT_EQ(model.dontPrompt, 1);

    // During a playback: what the session remembered when it started, not what the capture's
    // settings say now.
    script = [this](FakeOrvex& f, const std::wstring& file) {
        // The capture is scripted only for an open that names a file. The script has to be in
        // place before playback begins.
        if (!file.empty()) scriptCapture(f);
    };
    ASSERT_EQ(machine->BeginPlayback(L"/captures/played.jrf"), BSensorStateMachine::kOk);
    bed.settings->SetRemoteIP(L"172.16.0.1");
    bed.settings->SetSensorMode(Model::kLocal);
    Model playing;
    playing.Fill(Sources());
    EXPECT_EQ(playing.mode, Model::kNetworked);
    EXPECT_EQ(playing.address, L"10.1.2.3");
    // The file being played wins over the path in the sources, which is still last.jrf.
    EXPECT_EQ(playing.captureFile, L"/captures/played.jrf");
    EXPECT_EQ(playing.dontPrompt, 1);

    // The debug machine, or a file on the command line: the capture-file choice.
    Model::Sources debug = Sources();
    // Playback is still running here, yet the flag takes precedence: the file comes from the
    // sources again, the address from the current settings, and the check box is 0 although
    // prompting is off.
    debug.debugMachine = true;
    Model forced;
    forced.Fill(debug);
    EXPECT_EQ(forced.mode, Model::kCaptureFile);
    EXPECT_EQ(forced.captureFile, L"/captures/last.jrf");
    EXPECT_EQ(forced.dontPrompt, 0);
    EXPECT_EQ(forced.address, L"172.16.0.1");
    EXPECT_TRUE(forced.States().localChoicesEnabled);
}

TEST_F(SensorSetupModelTest, ControlsFollowTheChoice) {
    Model model;
    model.Fill(Sources());
    struct Case {
        int mode;
        bool network, dontPrompt, capture;
    };
    // Columns are mode, network controls, check box enabled, capture controls. One model serves
    // all four rows and is filled only once, so the states must be derived from the current mode
    // and not kept from the fill.
    for (const Case& c : {Case{0, false, true, false}, Case{1, false, true, false}, Case{2, true, true, false},
                          Case{3, false, false, true}}) {
        model.mode = c.mode;
        const Model::ControlStates s = model.States();
        EXPECT_EQ(s.networkControls, c.network) << c.mode;
        EXPECT_EQ(s.dontPromptEnabled, c.dontPrompt) << c.mode;
        // The check box is cleared in mode 3 only, the one mode that also disables it.
        EXPECT_EQ(s.dontPromptCleared, c.mode == 3) << c.mode;
        EXPECT_EQ(s.captureControls, c.capture) << c.mode;
    }
    // Started with a capture file that was not named: the file choice, the others locked, OK only
    // once a name is there.
    Model::Sources started = Sources();
    started.fileOnCommandLine = true;
    // Without this the path from the sources would count as a name and OK would be enabled from
    // the start.
    started.captureFilePath.clear();
    Model fromCommandLine;
    fromCommandLine.Fill(started);
    EXPECT_EQ(fromCommandLine.mode, Model::kCaptureFile);
    EXPECT_FALSE(fromCommandLine.States().localChoicesEnabled);
    EXPECT_FALSE(fromCommandLine.States().okEnabled);
    EXPECT_EQ(fromCommandLine.CanConfirm(), Model::Confirm::NeedCaptureFile);
    // Setting the field is enough, with no second fill: both the OK state and the confirm result
    // read the current file name.
    fromCommandLine.captureFile = L"/captures/x.jrf";
    EXPECT_TRUE(fromCommandLine.States().okEnabled);
    EXPECT_EQ(fromCommandLine.CanConfirm(), Model::Confirm::Ok);
}

TEST_F(SensorSetupModelTest, ANetworkedSensorWithoutAnAddressIsRefused) {
    Model model;
    model.mode = Model::kNetworked;
    // An address of spaces counts as missing, just like an empty one.
    for (const wchar_t* blank : {L"", L"   "}) {
        model.address = blank;
        EXPECT_EQ(model.CanConfirm(), Model::Confirm::NeedAddress);
    }
    model.address = L"10.0.0.7";
    EXPECT_EQ(model.CanConfirm(), Model::Confirm::Ok);
    model.mode = Model::kLocal;
    model.address.clear();
    EXPECT_EQ(model.CanConfirm(), Model::Confirm::Ok) << "the local sensor needs none";
}

TEST(SensorSetupAddressTest, AddressesTravelThroughTheFourPartControl) {
    using Bytes = std::array<std::uint8_t, 4>;
    EXPECT_EQ(Model::AddressToBytes(L"10.1.2.3"), (Bytes{10, 1, 2, 3}));
    EXPECT_EQ(Model::BytesToAddress(Model::AddressToBytes(L"10.1.2.3")), L"10.1.2.3");
    // Blank text gives no value at all, which is distinct from four zeros, and no value turns back
    // into empty text.
    EXPECT_EQ(Model::AddressToBytes(L"  "), std::nullopt);
    EXPECT_EQ(Model::BytesToAddress(std::nullopt), L"");
    // A malformed text sets only the numbers that could be read.
    EXPECT_EQ(Model::AddressToBytes(L"10.1"), (Bytes{10, 1, 0, 0}));
    EXPECT_EQ(Model::AddressToBytes(L"sensor.local"), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Model::BytesToAddress(Bytes{255, 255, 255, 0}), L"255.255.255.0");
}

} // namespace
