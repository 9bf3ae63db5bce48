/*
 * Turns a set of connection choices into a live or playback session and keeps trying until an
 * attempt succeeds or the user gives up. Each pass of Run fills a model from the settings, lets
 * the dialog replace it, starts the session, stores the choice and then judges the result: 0 is
 * success, a positive value is an error to show, a negative one ends quietly. The failure, antenna
 * and file handlers first take their own short path and fall back on Run. What a pass stores
 * matters, because a retry skips the dialog and starts again from the settings.
 */
#include "kestrane/src/frame/SensorSetupLoop.h"

#include "kestrane/src/dialogs/CSensorErrorDlg.h"
#include "kestrane/src/dialogs/RemoteAPConfig.h"
#include "kestrane/src/frame/SensorSetupHost.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/UiText.h"

#include <cwctype>

namespace {

// Empty text counts as blank too, as no character is there to fail the test.
bool IsBlank(const std::wstring& text) {
    for (wchar_t c : text) {
        if (!std::iswspace(c)) return false;
    }
    return true;
}

} // namespace

SensorSetupLoop::SensorSetupLoop(BSensorStateMachine& session, BLocalSettings& settings, SensorSetupHost& host,
                                 AppState app)
    : session_(session), settings_(settings), host_(host), app_(std::move(app)) {}

int SensorSetupLoop::ShowError(int result, bool retryOffered) { return host_.ShowSensorError(result, retryOffered); }

void SensorSetupLoop::Run(bool skipDialog) {
    for (;;) {
        // Rebuilt on every pass, since the one before may have changed the settings or cleared the
        // command-line file.
        SensorSetupModel::Sources sources;
        sources.settings = &settings_;
        sources.session = &session_;
        // Calling an empty std::function throws, so each callback is tested before it is called.
        sources.debugMachine = app_.isNsiDebug && app_.isNsiDebug();
        sources.fileOnCommandLine = app_.isOpenFileGiven && app_.isOpenFileGiven();
        sources.captureFilePath = settings_.GetCaptureFilePath();
        SensorSetupModel model;
        model.Fill(sources);
        // A networked sensor without an address is never taken as it stands: it would reach the
        // local sensor while the settings keep the networked one.
        if (skipDialog && model.mode == SensorSetupModel::kNetworked && IsBlank(model.address)) skipDialog = false;
        if (!skipDialog) {
            std::optional<SensorSetupModel> chosen = host_.RunSetupDialog(sources);
            // Cancelling leaves before this pass has touched the session or the settings.
            if (!chosen) return;
            model = *chosen;
        }

        int result = 0;
        bool usedConfig = false;
        const bool fileGiven = app_.isOpenFileGiven && app_.isOpenFileGiven();
        // A file from the command line takes this branch whatever the mode; clearing it keeps it
        // from forcing the next pass here as well.
        if (model.mode == SensorSetupModel::kCaptureFile || fileGiven) {
            if (app_.clearOpenFile) app_.clearOpenFile();
            if (model.captureFile.empty()) {
                host_.ShowMessage(res::kIdsNoCaptureFileNamed);
                // Without the dialog the next pass would find the same empty name and repeat the
                // message endlessly.
                skipDialog = false;
                continue;
            }
            RemoteAPConfig config;
            // A file that imports as a sensor configuration leads to a live connection; anything
            // else is handed to playback.
            if (config.Import(model.captureFile, settings_)) {
                result = session_.GoLive(config.GetAddress().c_str(), model.mode == SensorSetupModel::kLocalExternal,
                                         config.GetRadio(), config.GetKey().c_str());
                usedConfig = true;
            } else {
                result = session_.BeginPlayback(model.captureFile.c_str());
            }
            skipDialog = false;
        } else if (model.mode == SensorSetupModel::kNetworked) {
            result = session_.GoLive(model.address.c_str(), false, model.radio, model.key.c_str());
        } else {
            result = session_.GoLive(nullptr, model.mode == SensorSetupModel::kLocalExternal, 0, nullptr);
        }

        // Playing a file successfully in capture-file mode leaves the stored sensor choice alone.
        // A failed attempt is stored too, before its error is shown, so that a retry without the
        // dialog finds the same values.
        if (model.mode != SensorSetupModel::kCaptureFile || result != 0) {
            settings_.SetSensorMode(model.mode);
            settings_.SetRemoteIP(model.address);
            settings_.SetRadioNumber(model.radio);
            settings_.SetRemoteKey(model.key);
            settings_.SetPromptAtStartup(model.dontPrompt == 0);
        }
        settings_.SetCaptureFilePath(model.captureFile);

        if (result > 0) {
            // Trying again unchanged is offered for a local sensor or a played file, not for an
            // address, whether typed in or imported.
            const bool retryOffered = model.mode != SensorSetupModel::kNetworked && !usedConfig;
            if (ShowError(result, retryOffered) == CSensorErrorDlg::kRetry) {
                skipDialog = true;
                continue;
            }
            return;
        }
        if (result == 0) {
            // Starting a playback refreshes the windows below but does not save the settings here.
            if (session_.IsState(BSensorStateMachine::kLive)) settings_.Save();
            host_.UpdateStatusBar(false);
            host_.UpdateDeviceFinderVisibility();
        }
        // A refusal (-1) was the answer of an observer; nothing to show.
        return;
    }
}

// For example 0x70020000 gives 39. A possible discharge falls to the default, but OnSensorFailure
// reconnects without showing that error.
int SensorSetupLoop::FailureErrorId(std::int32_t code) {
    switch (code) {
    case kCodeKicked: return 38;
    case kCodeMasterDisconnected: return 39;
    case kCodeTemplateChange: return 40;
    case kCodeMonitorBandChange: return 41;
    default: return BSensorStateMachine::kException;
    }
}

void SensorSetupLoop::OnSensorFailure(std::int32_t code) {
    const int errorId = FailureErrorId(code);
    // The failed session is dropped first, before the user is asked or a new connection is tried.
    session_.Disconnect(true);
    if (code == kCodePossibleEsd) {
        Run(true);
        return;
    }
    Run(ShowError(errorId, true) == CSensorErrorDlg::kRetry);
}

void SensorSetupLoop::OnSensorDisconnected() {
    if (ShowError(SensorErrorTexts::kAntennaDisconnected, true) == CSensorErrorDlg::kKeep) return;
    // Stored before connecting, so that Run(true) after a retry starts from the local mode and not
    // from the external antenna again.
    settings_.SetSensorMode(SensorSetupModel::kLocal);
    const int result = session_.GoLive(nullptr, false, 0, nullptr);
    host_.UpdateStatusBar(false);
    if (result > 0 && ShowError(result, true) == CSensorErrorDlg::kRetry) Run(true);
}

void SensorSetupLoop::OpenFile(const std::wstring& path) {
    int result = 0;
    do {
        bool usedConfig = false;
        // Playback comes first here and the configuration second, the reverse of Run. When the
        // import succeeds, the connection's result replaces the playback error, so the dialog
        // explains the failure that counts.
        result = session_.BeginPlayback(path.c_str());
        if (result > 0) {
            RemoteAPConfig config;
            if (config.Import(path, settings_)) {
                usedConfig = true;
                result = session_.GoLive(config.GetAddress().c_str(), false, config.GetRadio(), config.GetKey().c_str());
                if (result == 0) host_.LoadDefaultViews();
            }
        }
        if (result > 0 && ShowError(result, !usedConfig) != CSensorErrorDlg::kRetry) break;
    } while (result > 0);
    // A positive result gets here only through the break, when the user declined to retry; the
    // set-up dialog then offers another choice.
    if (result > 0) Run(false);
    host_.UpdateStatusBar(false);
}

void SensorSetupLoop::DropFile(const std::wstring& path) {
    if (!HasSuffixNoCase(path, LoadResString(res::kIdsCaptureExtension))) {
        host_.ShowMessage(res::kIdsDropNotCapture);
        return;
    }
    int result = 0;
    do {
        // A negative result ends the loop without an error and without the set-up dialog.
        result = session_.BeginPlayback(path.c_str());
    } while (result > 0 && ShowError(result, true) == CSensorErrorDlg::kRetry);
    if (result > 0) Run(false);
}
