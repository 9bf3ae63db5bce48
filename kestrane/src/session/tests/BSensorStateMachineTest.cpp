/*
 * Drives the session state machine through its public commands against a fake analysis library and
 * a fake dispatcher, then checks what it returned, what it asked of the library and what its
 * observers heard. A test usually sets `script`, which shapes a new fake instance and gets the
 * capture file's name, an empty string for a live connection or "<replay>" for an instant replay.
 * It then issues commands and compares logs. Observer entries read "ask 0>1", "band 1", "state
 * 0>1" and "running 1", with the machine's own state numbers, and `only("state")` keeps the bare
 * transitions such as "0>1". Their order is part of what is checked, so tests clear the log before
 * the step they measure.
 */
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/session/SessionMessages.h"
#include "kestrane/src/session/tests/SessionFixture.h"

#include <thread>

namespace {

using Events = std::vector<std::string>;
using SM = BSensorStateMachine;

class BSensorStateMachineTest : public SessionFixture {};

// ---- live ----

TEST_F(BSensorStateMachineTest, GoLiveConnectsMonitorsTheDefaultSelectionAndTellsTheObservers) {
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_TRUE(machine->IsRunning());
    EXPECT_TRUE(machine->IsBandMode(SM::kBandModeWifi));
    EXPECT_FALSE(machine->IsSlave());
    // The band mode is announced before the state, so an observer handling "state 0>1" can already
    // read the new mode. The running flag comes last, once the session is complete.
    EXPECT_EQ(observer.events, (Events{"ask 0>1", "band 1", "state 0>1", "running 1"}));
    // The library: started, the settings handed over, every channel registered, bands monitored,
    // the replay buffer started over the settings' interval (one minute).
    FakeOrvex& fake = live();
    // Only the two ends of the call log are pinned: nothing may reach the library before the
    // sensor is started, and the replay buffer must wait until the bands are monitored.
    EXPECT_EQ(fake.calls.front(), "startSensor");
    EXPECT_EQ(fake.networkCategoryPushes, 1);
    EXPECT_EQ(fake.addedChannels.size(), 122u);
    ASSERT_EQ(fake.monitorRequests.size(), 1u);
    EXPECT_EQ(fake.calls.back(), "startFifo(60)");
    EXPECT_TRUE(fake.antennaCalls.empty());
    EXPECT_EQ(bed.catalogue->GetMonitoredBandCount(), 1);
    EXPECT_EQ(machine->GetOrvex().get(), &fake);
    EXPECT_GE(dispatcher->pumps, 1);
    // One wait cursor was begun and the depth is back at 0, so its end was reached too. An
    // unbalanced pair would leave the console showing a busy pointer.
    EXPECT_EQ(dispatcher->waitDepth, 0);
    EXPECT_EQ(dispatcher->waitCursors, 1);
    EXPECT_EQ(machine->GetAddress(), L"");
    // The alerts follow the band mode now.
    EXPECT_EQ(bed.settings->GetAlertSettings()->IsChannelAlertActive(),
              bed.settings->GetAlertSettings()->channelAlertEnabled != 0);
}

TEST_F(BSensorStateMachineTest, GoLiveToTheSameSensorOnlyTurnsTheAntennaAnotherKeyReconnects) {
    ASSERT_EQ(goLive(L"10.0.0.5", true, 1, L"key"), SM::kOk);
    FakeOrvex* first = &live();
    EXPECT_EQ(first->antennaCalls, std::vector<int>{1});
    observer.events.clear();

    // Address, radio and key are unchanged and only the antenna flag differs, so the running
    // instance is kept and gets one more antenna call. No state changes, hence no observer is even
    // asked.
    EXPECT_EQ(goLive(L"10.0.0.5", false, 1, L"key"), SM::kOk);
    EXPECT_EQ(library->primary(), first);
    EXPECT_EQ(first->antennaCalls, (std::vector<int>{1, 0}));
    EXPECT_FALSE(machine->IsExternalAntenna());
    EXPECT_TRUE(observer.events.empty());

    // The key is part of the sensor's identity: a different one takes the full way through idle,
    // which shuts the first instance down and makes a second.
    EXPECT_EQ(goLive(L"10.0.0.5", false, 1, L"other"), SM::kOk);
    EXPECT_EQ(observer.only("state"), (Events{"1>0", "0>1"}));
    EXPECT_EQ(library->shutdowns, 1);
    EXPECT_EQ(machine->GetKey(), L"other");
    // An empty address is the local sensor, the same as none.
    EXPECT_EQ(goLive(L""), SM::kOk);
    EXPECT_EQ(machine->GetAddress(), L"");
    EXPECT_EQ(library->shutdowns, 2);
}

// A sensor that is already running belongs to a session set up elsewhere. The machine counts this
// as success but configures nothing, and the catalogue takes over the bands it finds there.
TEST_F(BSensorStateMachineTest, AnAlreadyStartedSensorIsAdoptedWithoutAntennaOrReplayBuffer) {
    script = [](FakeOrvex& fake, const std::wstring&) {
        fake.alreadyStarted = true;
        fake.MonitoredBands().emplace_back(0, 256, 500, -100, -10, 46'875, 2'400'000'000, 2'500'000'000, L"");
    };
    // The external antenna is asked for on purpose: the empty list of antenna calls below then
    // shows that the request was not passed on, rather than never made.
    ASSERT_EQ(goLive(nullptr, true), SM::kOk);
    EXPECT_TRUE(live().antennaCalls.empty());
    EXPECT_TRUE(live().monitorRequests.empty());
    EXPECT_TRUE(live().addedChannels.empty());
    EXPECT_EQ(std::count(live().calls.begin(), live().calls.end(), "startFifo(60)"), 0);
    // No monitoring was requested, so this one band can only be the one the script put into the
    // instance.
    EXPECT_EQ(bed.catalogue->GetMonitoredBandCount(), 1);
    EXPECT_EQ(machine->GetState(), SM::kLive);
}

TEST_F(BSensorStateMachineTest, FailedConnectionsReleaseTheInstanceAndKeepTheStateWithTheirCode) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int result;
    };
    // The cases fail at successively later points: creating the instance, starting the sensor,
    // choosing or monitoring bands, and an exception in the middle. The first two report their own
    // codes, both band failures share one, and the exception becomes a code instead of leaving the
    // command.
    const Case cases[] = {
        {"no instance", [&] { library->initFails = true; }, SM::kNoInstance},
        {"sensor error", [&] { script = [](FakeOrvex& f, const std::wstring&) { f.startResult = 5; f.startErrorText = L"no answer"; }; },
         5},
        {"no band", [&] { script = [](FakeOrvex& f, const std::wstring&) { f.radioBands.clear(); }; },
         SM::kNoBandMonitoredLive},
        {"monitoring refused", [&] { script = [](FakeOrvex& f, const std::wstring&) { f.monitorAccepts = false; }; },
         SM::kNoBandMonitoredLive},
        {"exception", [&] { script = [](FakeOrvex& f, const std::wstring&) { f.throwIn.insert("monitorBands"); }; },
         SM::kException},
    };
    for (const Case& c : cases) {
        // Undoes the previous case before the next is set up. Otherwise `initFails` from the first
        // case would stop the later ones before they reached their own failure.
        library->initFails = false;
        script = nullptr;
        observer.events.clear();
        c.setUp();
        EXPECT_EQ(goLive(), c.result) << c.name;
        EXPECT_EQ(machine->GetState(), SM::kIdle) << c.name;
        EXPECT_FALSE(machine->HasOrvex()) << c.name;
        EXPECT_EQ(library->alive(), 0) << c.name;
        EXPECT_EQ(observer.only("state"), Events{}) << c.name;
        EXPECT_FALSE(machine->IsRunning());
    }
    // Only the "sensor error" case gave a text. It is still there after three more failures,
    // because those did not come from a failed start and leave the text alone.
    EXPECT_EQ(machine->GetErrorText(), L"no answer");
}

TEST_F(BSensorStateMachineTest, AReplayBufferThatWillNotStartIsSwitchedOffAndTheConnectionStands) {
    script = [](FakeOrvex& f, const std::wstring&) { f.fifoResult = false; };
    // The setting has to be on beforehand, or finding it off after the connection would prove
    // nothing.
    ASSERT_TRUE(bed.settings->GetFifoEnabled());
    EXPECT_EQ(goLive(), SM::kOk);
    EXPECT_FALSE(bed.settings->GetFifoEnabled());
    EXPECT_EQ(machine->GetState(), SM::kLive);
}

TEST_F(BSensorStateMachineTest, AVetoBlocksTheChangeAndAForcedDisconnectStillEndsTheSession) {
    observer.vetoes = {{0, 1}};
    EXPECT_EQ(goLive(), SM::kRefused);
    // No library instance was initialised, so the observers are asked before anything is built and
    // a veto costs nothing to undo.
    EXPECT_EQ(library->inits, 0);
    observer.vetoes.clear();
    ASSERT_EQ(goLive(), SM::kOk);

    // A veto is a pair of current and requested state, here leaving live for idle. It stays in
    // place for the rest of the test, so the forced disconnect succeeds in spite of it.
    observer.vetoes = {{1, 0}};
    EXPECT_EQ(machine->Disconnect(false), SM::kRefused);
    EXPECT_EQ(machine->GetState(), SM::kLive);
    EXPECT_TRUE(machine->HasOrvex());
    EXPECT_EQ(machine->Disconnect(true), SM::kOk);
    EXPECT_EQ(machine->GetState(), SM::kIdle);
    EXPECT_EQ(library->alive(), 0);
    EXPECT_EQ(machine->Disconnect(false), SM::kOk) << "nothing to do when idle";
}

TEST_F(BSensorStateMachineTest, StoppingLiveSavesTheSettingsAndReleasesTheInstance) {
    ASSERT_EQ(goLive(), SM::kOk);
    // With the file gone, its presence after the disconnect shows that stopping wrote it, not an
    // earlier save.
    std::filesystem::remove(bed.LocalFile());
    observer.events.clear();
    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    // The data is reported stopped before the state changes, the mirror image of connecting.
    // Observers thus never see an idle state that is still running.
    EXPECT_EQ(observer.events, (Events{"ask 1>0", "running 0", "state 1>0"}));
    // The default plans that monitoring chose are in the saved selection.
    const std::string text = testing_text::readFile(bed.LocalFile());
    EXPECT_NE(text.find("<channel_plan>12345678-1234-5678-9011-123456789014</channel_plan>"), std::string::npos);
    EXPECT_FALSE(machine->HasOrvex());
    EXPECT_EQ(library->alive(), 0);
    EXPECT_EQ(bed.catalogue->GetMonitoredBandCount(), 1) << "the catalogue keeps its state until the next set-up";
}

TEST_F(BSensorStateMachineTest, RestartReconnectsTheRememberedSensorAfterCopyingTheGivenSettings) {
    ASSERT_EQ(goLive(L"10.0.0.7", false, 1, L"k"), SM::kOk);
    // Writes the settings file so that there is something to copy. The copy then differs from it
    // in a single element, and the value 1 seen after the restart can only have come from the
    // copy.
    bed.settings->Save();
    const std::filesystem::path other = bed.env.root() / "other.xml";
    std::filesystem::copy_file(bed.LocalFile(), other);
    testing_text::setElementText(other, "CountWifiCCI", "1");
    observer.events.clear();
    ASSERT_EQ(machine->Restart(wide(other).c_str()), SM::kOk);
    // A restart is a real disconnect and connect through idle. That is why `live()` below is a new
    // instance, whose call log begins with its own start.
    EXPECT_EQ(observer.only("state"), (Events{"1>0", "0>1"}));
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 1);
    EXPECT_TRUE(live().countWifiCCI);
    EXPECT_EQ(live().calls.front(), "startSensor");
    EXPECT_EQ(machine->GetAddress(), L"10.0.0.7");
    EXPECT_EQ(machine->GetRadio(), 1);
}

// ---- recording ----

TEST_F(BSensorStateMachineTest, RecordingStartsOnlyWhileLiveAndEndsBackInLive) {
    // Recording needs a live session to record from; when idle it is refused at once.
    EXPECT_EQ(machine->StartRecording(L"/captures/a.jrf", 1, 10), SM::kRefused);
    ASSERT_EQ(goLive(), SM::kOk);
    observer.events.clear();
    ASSERT_EQ(machine->StartRecording(L"/captures/a.jrf", 1, 10), SM::kOk);
    // The data flows on unbroken when a recording starts, so there is no "running" entry, and the
    // bands stay as they were.
    EXPECT_EQ(observer.events, (Events{"ask 1>2", "state 1>2"}));
    ASSERT_EQ(live().recordings.size(), 1u);
    const FakeOrvex::Recording& r = live().recordings[0];
    EXPECT_EQ(r.file, L"/captures/a.jrf");
    EXPECT_EQ(r.settingsFile, wide(bed.LocalFile()));
    EXPECT_EQ(r.stopCriteria, 1);
    EXPECT_EQ(r.stopParam, 10);
    EXPECT_EQ(r.version, kVersion);
    EXPECT_EQ(r.views, std::vector<std::wstring>{L"/tmp/view1.svc"}) << "only the views that saved a file";
    EXPECT_EQ(machine->GetCaptureFile(), L"/captures/a.jrf");
    // From recording, neither a second recording nor a playback may start. The running recording
    // must be ended first, by going live or disconnecting.
    EXPECT_EQ(machine->StartRecording(L"/captures/b.jrf", 0, 1), SM::kRefused);
    EXPECT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kRefused);

    // GoLive while recording stops the recording; the session stays live.
    observer.events.clear();
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(observer.events, (Events{"ask 2>1", "state 2>1"}));
    EXPECT_EQ(live().calls.back(), "stopRecordOrPlayback");

    // Disconnect while recording: to live, then to idle.
    ASSERT_EQ(machine->StartRecording(L"/captures/c.jrf", 0, 1), SM::kOk);
    observer.events.clear();
    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    // The disconnect takes two steps, 2>1 and then 1>0, so the recording is closed by the same
    // path as an ordinary stop before the live instance is released.
    EXPECT_EQ(observer.only("state"), (Events{"2>1", "1>0"}));
}

TEST_F(BSensorStateMachineTest, ARecordingTheLibraryRefusesIsStoppedAndItsCodeReturned) {
    script = [](FakeOrvex& f, const std::wstring&) { f.recordResult = 28; };
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(machine->StartRecording(L"/full/disk.jrf", 0, 1), 28);
    // The stop is sent even though the start failed, so that the library is not left with a
    // half-begun recording. The session itself stays live.
    EXPECT_EQ(live().calls.back(), "stopRecordOrPlayback");
    EXPECT_EQ(machine->GetState(), SM::kLive);
}

// ---- playback ----

TEST_F(BSensorStateMachineTest, PlaybackShowsTheCapturesZoneSettingsAndViewsAndStoppingPutsThemBack) {
    // An empty name means a live connection, so only instances opened on a file get the capture's
    // zone, settings and views.
    script = [this](FakeOrvex& f, const std::wstring& file) {
        if (!file.empty()) scriptCapture(f);
    };
    captureSettings();
    ASSERT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    EXPECT_EQ(observer.events, (Events{"ask 0>3", "band 1", "state 0>3", "running 1"}));
    FakeOrvex& fake = live();
    EXPECT_EQ(fake.GetCaptureFile(), L"/captures/a.jrf");
    // The playback is positioned at its start explicitly, by one seek to 0.
    EXPECT_EQ(fake.seeks, std::vector<int>{0});
    // The recording computer's zone: an hour east of UTC, under its own names, which stay ours
    // whatever the instance does with its copies.
    const BDisplayTimeZone& zone = machine->GetDisplayTimeZone();
    EXPECT_FALSE(zone.IsLocal());
    EXPECT_EQ(zone.OffsetAt(1'600'000'000), 3600);
    fake.captureZoneNames[0] = "XXXX";
    EXPECT_EQ(zone.GetName(0), "CET");
    EXPECT_EQ(zone.GetName(1), "CEST");
    // The capture's settings are in force; its views are restored, the band mode having changed.
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 1);
    EXPECT_TRUE(fake.countWifiCCI);
    ASSERT_EQ(dispatcher->views.size(), 2u);
    EXPECT_EQ(dispatcher->views[0].what, "restore");
    EXPECT_EQ(dispatcher->views[0].view, BUiDispatcher::kSpectrumView1);
    EXPECT_EQ(dispatcher->views[0].path, L"/captures/view1.svc");
    EXPECT_TRUE(dispatcher->views[0].bandModeChanged);
    EXPECT_EQ(dispatcher->views[1].path, L"/captures/view2.svc");
    EXPECT_EQ(machine->GetPlaybackTime(), 1'600'000'123);
    // The sensor the set-up dialog shows meanwhile comes from the settings.
    EXPECT_EQ(machine->GetSensorMode(), bed.settings->GetSensorMode());

    observer.events.clear();
    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    EXPECT_EQ(observer.events, (Events{"ask 3>0", "running 0", "state 3>0"}));
    EXPECT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    // The capture's value 1 was in force only during the playback; the user's own 0 is back.
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 0);
    EXPECT_EQ(library->alive(), 0);
}

TEST_F(BSensorStateMachineTest, AFailedPlaybackStartPutsBackTheZoneAndTheSettingsAndReleasesTheInstance) {
    // The file name picks the failure: one capture cannot be started, one has no usable band and
    // one throws during monitoring. Any other name plays normally, as "good.jrf" does further
    // down.
    script = [this](FakeOrvex& f, const std::wstring& file) {
        if (file.empty()) return;
        scriptCapture(f);
        if (file == L"/captures/no-band.jrf") f.radioBands.clear();
        if (file == L"/captures/throws.jrf") f.throwIn.insert("monitorBands");
        if (file == L"/captures/unreadable.jrf") f.startResult = 20;
    };
    captureSettings();
    EXPECT_EQ(machine->BeginPlayback(L"/captures/unreadable.jrf"), 20);
    EXPECT_EQ(machine->BeginPlayback(L"/captures/no-band.jrf"), SM::kNoBandMonitoredCapture);
    EXPECT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 0);
    // The path has to return along with the values. Restoring the values alone would leave the
    // settings tied to the capture's file.
    EXPECT_EQ(bed.settings->GetSettingsPath(), wide(bed.LocalFile()));
    EXPECT_EQ(library->alive(), 0);
    EXPECT_EQ(machine->GetState(), SM::kIdle);
    // Unlike going live, which turns an exception into a code, beginning a playback lets it
    // through to the caller. The clean-up must still have happened by then, which the following
    // checks confirm.
    EXPECT_THROW(machine->BeginPlayback(L"/captures/throws.jrf"), std::runtime_error);
    EXPECT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    EXPECT_EQ(bed.settings->GetCountWifiCCI(), 0);
    EXPECT_EQ(library->alive(), 0);
    // Three failed starts and not one transition: observers hear of a playback only once it has
    // succeeded.
    EXPECT_EQ(observer.only("state"), Events{});

    // A playback that runs, then a second file that fails: the computer's zone, not the first
    // capture's, is what stays.
    ASSERT_EQ(machine->BeginPlayback(L"/captures/good.jrf"), SM::kOk);
    EXPECT_FALSE(machine->GetDisplayTimeZone().IsLocal());
    EXPECT_EQ(machine->BeginPlayback(L"/captures/no-band.jrf"), SM::kNoBandMonitoredCapture);
    EXPECT_TRUE(machine->GetDisplayTimeZone().IsLocal());
    // The first playback had to be stopped to open the second file, and it is not resumed when
    // that file fails. The machine ends idle.
    EXPECT_EQ(machine->GetState(), SM::kIdle);
}

TEST_F(BSensorStateMachineTest, BeginPlaybackFromEachStateAndOfTheFileAlreadyPlaying) {
    ASSERT_EQ(goLive(), SM::kOk);
    observer.events.clear();
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    // The live session is fully ended before the capture opens, since 1>0 comes before 0>3. A
    // caller can therefore end up idle if the capture then fails.
    EXPECT_EQ(observer.only("state"), (Events{"1>0", "0>3"}));
    FakeOrvex* playing = &live();

    // The same file: back to its start, nothing else.
    observer.events.clear();
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    EXPECT_EQ(library->primary(), playing);
    EXPECT_EQ(playing->seeks, (std::vector<int>{0, 0}));
    // The seek is bracketed by running off and on, so views can drop what they show before data
    // from the new position arrives. The state stays at playback and nobody is asked.
    EXPECT_EQ(observer.events, (Events{"running 0", "running 1"}));

    // Another file: stop, then start the new one.
    observer.events.clear();
    ASSERT_EQ(machine->BeginPlayback(L"/captures/b.jrf"), SM::kOk);
    EXPECT_EQ(observer.only("state"), (Events{"3>0", "0>3"}));
    EXPECT_EQ(live().GetCaptureFile(), L"/captures/b.jrf");

    // A veto of leaving the playback keeps it.
    observer.vetoes = {{3, 0}};
    EXPECT_EQ(machine->BeginPlayback(L"/captures/c.jrf"), SM::kRefused);
    EXPECT_EQ(machine->Disconnect(false), SM::kRefused);
    // The file name still belongs to the playback that goes on. It may be replaced only after the
    // observers have agreed to leave.
    EXPECT_EQ(machine->GetCaptureFile(), L"/captures/b.jrf");
}

TEST_F(BSensorStateMachineTest, GoLiveFromAPlaybackLoadsTheDefaultViewsUnlessTheCurrentOnesAreKept) {
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    observer.events.clear();
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(observer.only("state"), (Events{"3>0", "0>1"}));
    // No script is set, so this capture brings no view files. The two entries come from going
    // live, one for each spectrum view.
    ASSERT_EQ(dispatcher->views.size(), 2u);
    EXPECT_EQ(dispatcher->views[0].what, "default");
    EXPECT_EQ(dispatcher->views[1].view, BUiDispatcher::kSpectrumView2);

    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    bed.settings->SetKeepCurrentView(1);
    // Empties the log of the earlier default loads, so that an empty list afterwards means that
    // none was made this time.
    dispatcher->views.clear();
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_TRUE(dispatcher->views.empty());
}

TEST_F(BSensorStateMachineTest, PauseTogglesOnlyDuringAPlaybackAndJumpSeeks) {
    EXPECT_EQ(machine->Pause(true), SM::kRefused);
    // Only "bad.jrf" throws when paused; the first part of the test plays a file on which pausing
    // works.
    script = [](FakeOrvex& f, const std::wstring& file) {
        if (file == L"/captures/bad.jrf") f.throwIn.insert("pausePlayback");
    };
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    EXPECT_EQ(machine->Pause(true), SM::kOk);
    EXPECT_TRUE(machine->IsPaused());
    EXPECT_EQ(machine->Pause(true), SM::kRefused);
    EXPECT_EQ(machine->Pause(false), SM::kOk);
    EXPECT_EQ(machine->Pause(false), SM::kRefused);
    EXPECT_EQ(live().calls.back(), "resumePlayback");
    // Two pauses were requested but one reached the library. The second was refused because the
    // playback was already paused, before any call was made.
    EXPECT_EQ(std::count(live().calls.begin(), live().calls.end(), "pausePlayback"), 1);

    observer.events.clear();
    EXPECT_EQ(machine->Jump(42), SM::kOk);
    EXPECT_EQ(live().seeks.back(), 42);
    EXPECT_EQ(observer.events, (Events{"running 0", "running 1"}));

    ASSERT_EQ(machine->BeginPlayback(L"/captures/bad.jrf"), SM::kOk);
    // An exception while pausing comes back as a code; it does not leave the command.
    EXPECT_EQ(machine->Pause(true), SM::kException);
}

// ---- instant replay ----

TEST_F(BSensorStateMachineTest, InstantReplayPlaysTheLiveBufferAndGoLiveReturnsToTheSameLiveInstance) {
    // There is no replay buffer without a live session, so the request is refused when idle.
    EXPECT_EQ(machine->InstantReplay(0), SM::kRefused);
    ASSERT_EQ(goLive(), SM::kOk);
    FakeOrvex* liveInstance = &live();
    observer.events.clear();
    ASSERT_EQ(machine->InstantReplay(30), SM::kOk);
    // No observer is asked; the data stops while the replay is made.
    EXPECT_EQ(observer.events, (Events{"running 0", "state 1>3", "running 1"}));
    EXPECT_TRUE(machine->IsInstantReplay());
    ASSERT_NE(library->replay(), nullptr);
    EXPECT_EQ(machine->GetOrvex().get(), library->replay());
    // The replay starts like any playback, at 0, and only then moves to the requested offset. With
    // an offset of 0 the second seek is left out, as the later replay in this test shows.
    EXPECT_EQ(library->replay()->seeks, (std::vector<int>{0, 30}));
    ASSERT_EQ(library->replaySettingsFiles.size(), 1u);
    EXPECT_EQ(library->replaySettingsFiles[0], wide(bed.LocalFile()));
    EXPECT_EQ(library->replayViewFiles[0], std::vector<std::wstring>{L"/tmp/view1.svc"});
    EXPECT_EQ(library->primary(), liveInstance) << "the live instance goes on in the background";

    observer.events.clear();
    ASSERT_EQ(goLive(), SM::kOk);
    // The way back is one direct step from 3 to 1, again without asking, because the live instance
    // was never stopped and nothing has to be reconnected.
    EXPECT_EQ(observer.events, (Events{"running 0", "state 3>1", "running 1"}));
    EXPECT_FALSE(machine->IsInstantReplay());
    EXPECT_EQ(machine->GetOrvex().get(), liveInstance);
    EXPECT_EQ(library->replay(), nullptr);
    EXPECT_EQ(liveInstance->GetCallback().get() != nullptr, true) << "the live instance has the console's callback back";
    EXPECT_EQ(bed.catalogue->GetMonitoredBandCount(), 1) << "the catalogue describes the live instance again";

    // Disconnect during an instant replay: back to live, then idle.
    ASSERT_EQ(machine->InstantReplay(0), SM::kOk);
    EXPECT_EQ(library->replay()->seeks, std::vector<int>{0});
    observer.events.clear();
    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    EXPECT_EQ(observer.only("state"), (Events{"3>1", "1>0"}));
    // Both instances must be gone, the replay's and the live one that was kept behind it.
    EXPECT_EQ(library->alive(), 0);
}

TEST_F(BSensorStateMachineTest, AnInstantReplayThatCannotStartLeavesTheLiveSessionRunning) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int result;
    };
    const Case cases[] = {
        {"no buffer", [&] { library->replayAvailable = false; }, SM::kNoInstance},
        {"replay will not start",
         [&] { script = [](FakeOrvex& f, const std::wstring& file) { if (file == L"<replay>") f.startResult = 20; }; },
         20},
        {"no band in the replay",
         [&] { script = [](FakeOrvex& f, const std::wstring& file) { if (file == L"<replay>") f.radioBands.clear(); }; },
         SM::kNoBandMonitoredCapture},
    };
    for (const Case& c : cases) {
        library->replayAvailable = true;
        script = nullptr;
        // The live connection is made before the case is set up, so the failure can only strike
        // the replay.
        ASSERT_EQ(goLive(), SM::kOk) << c.name;
        FakeOrvex* liveInstance = &live();
        c.setUp();
        observer.events.clear();
        EXPECT_EQ(machine->InstantReplay(0), c.result) << c.name;
        EXPECT_EQ(machine->GetState(), SM::kLive) << c.name;
        // Running was switched off to make the replay and has to be on again after the failure, or
        // the console would look stalled while the live instance still delivers.
        EXPECT_TRUE(machine->IsRunning()) << c.name;
        EXPECT_EQ(machine->GetOrvex().get(), liveInstance) << c.name;
        EXPECT_EQ(library->replay(), nullptr) << c.name;
        // Setting up a replay can overwrite the catalogue's bands, so a failed one must leave them
        // describing the live instance again.
        EXPECT_EQ(bed.catalogue->GetMonitoredBandCount(), 1) << c.name;
        EXPECT_EQ(observer.only("state"), Events{}) << c.name;
        // Returns to idle by force, so that the next round starts with a fresh live instance
        // instead of finding this one.
        ASSERT_EQ(machine->Disconnect(true), SM::kOk);
    }
}

TEST_F(BSensorStateMachineTest, ASavedInstantReplayBecomesAnOrdinaryPlayback) {
    ASSERT_EQ(goLive(), SM::kOk);
    ASSERT_EQ(machine->InstantReplay(0), SM::kOk);
    library->replay()->saveReplayResult = false;
    // The library only answers false here and throws nothing, yet the result is the exception
    // code. The replay carries on and can be saved again.
    EXPECT_EQ(machine->SaveInstantReplay(L"/captures/kept.jrf"), SM::kException);
    EXPECT_TRUE(machine->IsInstantReplay());
    library->replay()->saveReplayResult = true;
    observer.events.clear();
    ASSERT_EQ(machine->SaveInstantReplay(L"/captures/kept.jrf"), SM::kOk);
    // The number stays 3, but observers are told all the same: the session has changed from an
    // instant replay to a playback of a file, which they can learn only by querying again.
    EXPECT_EQ(observer.events, Events{"state 3>3"});
    EXPECT_FALSE(machine->IsInstantReplay());
    EXPECT_EQ(machine->GetState(), SM::kPlayback);
    EXPECT_EQ(machine->GetCaptureFile(), L"/captures/kept.jrf");
}

TEST_F(BSensorStateMachineTest, BeginPlaybackDuringAnInstantReplayEndsTheLiveSessionFirst) {
    ASSERT_EQ(goLive(), SM::kOk);
    ASSERT_EQ(machine->InstantReplay(0), SM::kOk);
    observer.events.clear();
    ASSERT_EQ(machine->BeginPlayback(L"/captures/a.jrf"), SM::kOk);
    // The replay unwinds through the live session to idle before the file opens. Going straight
    // from 3 to 0 would leave the hidden live instance without an owner to stop it.
    EXPECT_EQ(observer.only("state"), (Events{"3>1", "1>0", "0>3"}));
    EXPECT_EQ(live().GetCaptureFile(), L"/captures/a.jrf");
    EXPECT_EQ(library->replay(), nullptr);
    // The one instance left is the capture's, so the live one went with the replay.
    EXPECT_EQ(library->alive(), 1);
    EXPECT_FALSE(machine->IsInstantReplay());
}

// ---- observers, notifications, lifetime ----

TEST_F(BSensorStateMachineTest, ObserversHearOfABandModeChangeWithThePreviousModeSetMeanwhile) {
    class ModeObserver : public SensorStateCallback {
    public:
        explicit ModeObserver(BSensorStateMachine& m) : machine(m) {}
        // Reads the previous mode during the call, the only time it is set.
        void OnBandModeChanged(int mode) override { seen.emplace_back(mode, machine.GetPreviousBandMode()); }
        BSensorStateMachine& machine;
        std::vector<std::pair<int, int>> seen;
    } modes(*machine);
    machine->AddCallback(&modes);
    ASSERT_EQ(goLive(), SM::kOk);
    script = [](FakeOrvex& f, const std::wstring&) {
        // Replaces the fake's bands with a single one from 902 to 928 MHz, outside the Wi-Fi
        // bands, so the playback changes the mode from 1 to 2.
        f.radioBands.clear();
        f.radioBands.emplace_back(902'000'000, 928'000'000, nullptr);
    };
    ASSERT_EQ(machine->BeginPlayback(L"/captures/rfid.jrf"), SM::kOk);
    // The pairs are new mode and previous mode: 1 after 0 for the first connection, then 2 after 1
    // for the capture. The next line shows the previous mode cleared to 0 once the observers have
    // been told.
    EXPECT_EQ(modes.seen, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}));
    EXPECT_EQ(machine->GetPreviousBandMode(), 0);
    EXPECT_TRUE(machine->IsBandMode(SM::kBandModeOther));
    // The machine does not own its observers and outlives this local one. Left registered, it
    // would be called after its destruction.
    machine->RemoveCallback(&modes);
}

TEST_F(BSensorStateMachineTest, AnObserverMayUnregisterWhileBeingTold) {
    class Leaver : public SensorStateCallback {
    public:
        explicit Leaver(BSensorStateMachine& m) : machine(m) {}
        // Changes the list of observers while the machine is going through it, which is why the
        // machine must not iterate over the live list.
        void PostChangeState(int, int) override { machine.RemoveCallback(this); ++told; }
        BSensorStateMachine& machine;
        int told = 0;
    } leaver(*machine);
    RecordingObserver after;
    machine->RemoveCallback(&observer);
    machine->AddCallback(&leaver);
    // Registered after the leaver, so its turn comes once the leaver has removed itself. Were the
    // list to shift under the loop, this observer would be the one skipped.
    machine->AddCallback(&after);
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(leaver.told, 1);
    EXPECT_EQ(after.only("state"), Events{"0>1"});
    ASSERT_EQ(machine->Disconnect(false), SM::kOk);
    EXPECT_EQ(leaver.told, 1);
    machine->RemoveCallback(&after);
}

TEST_F(BSensorStateMachineTest, LibraryNotificationsArePostedFromTheLibrarysThread) {
    ASSERT_EQ(goLive(), SM::kOk);
    // Holding a share keeps the callback object alive after the machine is destroyed, which the
    // late notification at the end depends on.
    const std::shared_ptr<NotificationCallback> callback = live().GetCallback();
    ASSERT_NE(callback, nullptr);
    struct Case {
        int status, code;
        std::uint32_t message; // 0: nothing posted
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    // Status and code decide together. Status 1 passes the code on in lParam, as with 7. Code
    // 0x50010000 posts under status 2 but not under 3, and code 3 posts the record message under
    // both, with wParam 1 for status 2 and 0 for status 3.
    const Case cases[] = {
        {1, 0x10010000, session_msg::WM_SENSOR_FAILURE, 1, 0x10010000},
        {1, 7, session_msg::WM_SENSOR_FAILURE, 1, 7},
        {2, 0x60010000, session_msg::WM_SENSOR_DISCONNECTED, 0, 0},
        {2, 0x01002000, session_msg::WM_ANALYSIS_ERROR, 0, 0},
        {2, 0x50010000, session_msg::WM_SESSION_STATUS, 0, 0},
        {2, 0x50020000, session_msg::WM_SESSION_STATUS, 0, 0},
        {3, 2, session_msg::WM_PLAYBACK_POSITION, 0, 0},
        {3, 3, session_msg::WM_RECORD_INFO, 0, 0},
        {2, 3, session_msg::WM_RECORD_INFO, 1, 0},
        {2, 0x8010000, 0, 0, 0},
        {3, 0x50010000, 0, 0, 0},
        {0, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::size_t before = dispatcher->posts().size();
        std::thread::id libraryThread;
        // A separate thread stands in for the library's. It is joined before the checks, so the
        // posts and the thread's identity are complete when they are read.
        std::thread([&] {
            libraryThread = std::this_thread::get_id();
            callback->status = c.status;
            callback->code = c.code;
            callback->notify();
        }).join();
        const auto posts = dispatcher->posts();
        // Nothing was posted, so the last entry belongs to an earlier case, or there is none, and
        // must not be looked at.
        if (c.message == 0) {
            EXPECT_EQ(posts.size(), before) << c.status << "/" << c.code;
            continue;
        }
        ASSERT_EQ(posts.size(), before + 1) << c.status << "/" << c.code;
        EXPECT_EQ(posts.back().message, c.message);
        EXPECT_EQ(posts.back().wParam, c.wParam);
        EXPECT_EQ(posts.back().lParam, c.lParam);
        // The post is made on the notifying thread itself, without a hand-over that could block
        // the library.
        EXPECT_EQ(posts.back().thread, libraryThread);
    }
    // Once the machine is gone, a late notification posts nothing.
    const std::size_t before = dispatcher->posts().size();
    machine.reset();
    // Status 1 posted a message for both codes tried above, so the silence here is due to the
    // detaching and not to an ignored notification.
    callback->status = 1;
    callback->notify();
    EXPECT_EQ(dispatcher->posts().size(), before);
}

TEST_F(BSensorStateMachineTest, ReleasingTheMachineDisconnectsSavesAndDetachesFromTheCatalogue) {
    ASSERT_EQ(goLive(), SM::kOk);
    std::filesystem::remove(bed.LocalFile());
    machine.reset();
    EXPECT_EQ(library->alive(), 0);
    EXPECT_TRUE(std::filesystem::exists(bed.LocalFile()));
    // The catalogue outlives the machine and must not keep a pointer to it.
    EXPECT_EQ(bed.catalogue->GetSessionSource(), nullptr);
    // Observers are still told while the machine is being destroyed, so one that is registered
    // must live until then or unregister first.
    EXPECT_EQ(observer.events.back(), "state 1>0");
    EXPECT_FALSE(bed.settings->GetAlertSettings()->IsChannelAlertActive());
}

TEST_F(BSensorStateMachineTest, TimesComeFromTheInstanceAndTheCapturesZoneKeepsItsDaylightRule) {
    const std::time_t before = std::time(nullptr);
    // Without an instance both times fall back to the computer's clock. Once live, the current
    // time comes from the instance, but the playback time still uses the clock.
    EXPECT_GE(machine->GetCurrentTime(), before);
    EXPECT_GE(machine->GetPlaybackTime(), before);
    ASSERT_EQ(goLive(), SM::kOk);
    EXPECT_EQ(machine->GetCurrentTime(), 1'700'000'000);
    EXPECT_GE(machine->GetPlaybackTime(), before) << "not a playback";

    // The first number counts seconds west of UTC, so 18000 gives an offset of -18000. With the
    // daylight flag at 0 the -3600 is ignored, and the missing second name reads as empty.
    const BDisplayTimeZone plain = BDisplayTimeZone::FromCapture(18000, 0, -3600, "EST", nullptr);
    EXPECT_EQ(plain.OffsetAt(1'600'000'000), -18000);
    EXPECT_EQ(plain.GetName(1), "");
    // With the flag at 1 the adjustment applies in summer time: 18000 - 3600 = 14400 seconds west,
    // an offset of -14400.
    const BDisplayTimeZone withDst = BDisplayTimeZone::FromCapture(18000, 1, -3600, "EST", "EDT");
    // The two instants fall in September 2020 and January 2021, so in a zone with daylight saving
    // they normally lie on different sides of the change.
    for (std::int64_t t : {1'600'000'000LL, 1'610'000'000LL}) {
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm local{};
        localtime_r(&tt, &local);
        // Whether daylight time is in force is taken from the computer's own zone, not from the
        // capture's. The expected value is worked out the same way, so the test holds wherever it
        // runs.
        EXPECT_EQ(withDst.OffsetAt(t), local.tm_isdst > 0 ? -14400 : -18000);
    }
    EXPECT_EQ(BDisplayTimeZone().OffsetAt(1'600'000'000), LocalZoneOffset(1'600'000'000));
    EXPECT_NE(plain, withDst);
    EXPECT_EQ(BDisplayTimeZone(), BDisplayTimeZone());
}

} // namespace
