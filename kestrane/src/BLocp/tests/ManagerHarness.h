#pragma once

#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpManager.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <filesystem>

namespace locptest {

// What a manager under test works with: a live session on a fake console, LOCP enabled, a fake
// clock at the console's time and timers fired by the test.
struct ManagerHarness {
    // certificateFolder: where the console's certificate is (empty: never used).
    explicit ManagerHarness(const std::filesystem::path& certificateFolder)
        : certificates(&trace, certificateFolder.empty() ? std::filesystem::path("/nonexistent") : certificateFolder)
    {
        settings.SetEnabled(true);
    }

    BLocpManager::Parts Parts() { return {console, snmp, settings, certificates, trace, clock, timers, prompt}; }

    FakeLocpConsole console;
    BSettingsContainerSNMP snmp;
    BLocpSettings settings;
    RecordingTrace trace;
    FakeClock clock{1700000100LL * 1000};
    ManualTimers timers;
    ScriptedPrompt prompt;
    BCertificateMgr certificates;
};

} // namespace locptest
