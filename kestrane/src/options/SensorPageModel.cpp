/*
 * Keeps a snapshot of the stored sensor settings for comparison, and applies edited values by
 * connecting first and writing the settings last. Apply works only on the values it is given, so
 * the snapshot keeps its old contents until Load runs again.
 */
#include "kestrane/src/options/SensorPageModel.h"

#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/BLocalSettings.h"

void SensorPageModel::Load(const BLocalSettings& settings) {
    stored_.mode = settings.GetSensorMode();
    stored_.address = settings.GetRemoteIP();
    stored_.radio = settings.GetRadioNumber();
    stored_.key = settings.GetRemoteKey();
    stored_.noPrompt = !settings.GetPromptAtStartup();
}

bool SensorPageModel::PageEnabled(int sessionState) {
    return sessionState != BSensorStateMachine::kRecording && sessionState != BSensorStateMachine::kPlayback;
}

bool SensorPageModel::Apply(const Values& shown, BLocalSettings& settings, const GoLive& goLive, const Retry& retry) {
    const bool networked = shown.mode == 2;
    for (;;) {
        const int code = networked ? goLive(shown.address.c_str(), false, shown.radio, shown.key.c_str())
                                   : goLive(nullptr, shown.mode == 1, 0, nullptr);
        // Zero and negative codes count as connected. Only a positive one goes to retry, and
        // declining there returns before any setter has run.
        if (code <= 0) break;
        if (!retry(code, !networked)) return false;
    }
    settings.SetPromptAtStartup(!shown.noPrompt);
    settings.SetSensorMode(shown.mode);
    settings.SetRemoteIP(shown.address);
    settings.SetRadioNumber(shown.radio);
    settings.SetRemoteKey(shown.key);
    return true;
}
