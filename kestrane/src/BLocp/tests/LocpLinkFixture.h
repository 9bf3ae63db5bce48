#pragma once

#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/BLocp/tests/OpensslTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace locptest {

// The console's certificate folder (its own certificate, the test CA trusted) and the test peers'
// certificates, made once for a test program.
struct SharedPki {
    SharedPki();
    static SharedPki& Get();
    TempDir dir;
    std::unique_ptr<TestPki> pki;
    std::filesystem::path consoleFolder; // bv_cert.pem and certs/ca.pem
    bool ok = false;
};

// A link environment over the shared certificates, with a recording trace, a scripted prompt,
// a counting observer and the server address "127.0.0.1".
class LocpLinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Uses the fake clock instead of the machine's (call before MakeConnection).
    void UseFakeClock() { clockInUse_ = &fakeClock; }
    void MakeConnection();
    void SetServerAddress(const std::string& address);

    SharedPki& shared = SharedPki::Get();
    RecordingTrace trace;
    ScriptedPrompt prompt;
    CountingObserver observer;
    FakeClock fakeClock;
    LocpSystemClock systemClock;
    BLocpSettings settings;
    std::unique_ptr<BCertificateMgr> certificates;
    std::unique_ptr<LocpLinkEnvironment> env;
    std::unique_ptr<BLocpConnection> connection;

private:
    LocpClock* clockInUse_ = &systemClock;
    std::mutex addressMutex_;
    std::string serverAddress_ = "127.0.0.1";
};

} // namespace locptest
