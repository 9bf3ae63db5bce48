/*
 * Tests the service's parts and then the whole. The timers run against a fake clock, so no test
 * waits for them; the prompt reads from a real pipe; the service serves an openssl client over a
 * real connection. Trace and question output goes to temporary files that are read back
 * afterwards.
 */
#include "kestrane/src/BLocp/service/LocpLinePrompt.h"
#include "kestrane/src/BLocp/service/LocpLoopTimers.h"
#include "kestrane/src/BLocp/service/LocpService.h"
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

namespace {

using namespace locptest;

// Steps the clock up to, onto and far past the due time, then checks that a killed timer stays
// silent.
TEST(LocpLoopTimers, RunsWhatIsDueOncePerCall)
{
    FakeClock clock;
    LocpLoopTimers timers(clock);
    int fired = 0;
    const uint32_t id = timers.StartTimer(5000, [&] { ++fired; });
    EXPECT_NE(id, 0u);
    timers.RunDue();
    EXPECT_EQ(fired, 0);
    clock.Advance(4999);
    timers.RunDue();
    EXPECT_EQ(fired, 0);
    // Now exactly 5000 ms have passed; a timer is due at its time, not only after it.
    clock.Advance(1);
    timers.RunDue();
    EXPECT_EQ(fired, 1);
    clock.Advance(20000); // late: once, then on from now
    timers.RunDue();
    // The second call finds nothing due, because the first moved the timer a full period on from
    // the current time.
    timers.RunDue();
    EXPECT_EQ(fired, 2);
    timers.KillTimer(id);
    // Far enough to pass the next due time, so silence here proves the kill worked.
    clock.Advance(10000);
    timers.RunDue();
    EXPECT_EQ(fired, 2);
    // A timer that kills itself while it runs.
    uint32_t self = 0;
    // Captured by reference, because the id is known only after StartTimer has returned.
    self = timers.StartTimer(10, [&] { timers.KillTimer(self); });
    clock.Advance(10);
    timers.RunDue();
    EXPECT_EQ(timers.Count(), 0u);
}

TEST(LocpLinePrompt, AnswersComeFromLinesAndAnythingElseRefuses)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::FILE* questions = std::tmpfile();
    // A limit of 300 ms keeps the unanswered question below short.
    LocpLinePrompt prompt(pipeFds[0], questions, 300);
    // All four answers are written before the first question, so each question must consume its
    // own line and no more. The third is refused for its leading space; the fourth is accepted
    // because the carriage return is cut off.
    const std::string answers = "yes\nNo\n Y\nY\r\n";
    ASSERT_EQ(::write(pipeFds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    EXPECT_TRUE(prompt.AskYesNo(LocpPrompt::Question::SelfSignedServer, L"first?\nreally"));
    EXPECT_FALSE(prompt.AskYesNo(LocpPrompt::Question::NameMismatch, L"second?"));
    EXPECT_FALSE(prompt.AskYesNo(LocpPrompt::Question::NameMismatch, L"third?"));
    EXPECT_TRUE(prompt.AskYesNo(LocpPrompt::Question::NameMismatch, L"fourth?"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(prompt.AskYesNo(LocpPrompt::Question::NameMismatch, L"no answer?")); // times out
    // The bound is far above 300 ms to leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(pipeFds[1]);
    // With the writing end closed, the read reports the end of input and the prompt refuses.
    EXPECT_FALSE(prompt.AskYesNo(LocpPrompt::Question::NameMismatch, L"ended?"));

    std::rewind(questions);
    char line[512] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, questions));
    // The line break inside the first question has become a space.
    EXPECT_STREQ(line, "LOCP question (self-signed): first? really [yes/no]\n");
    std::fclose(questions);
    ::close(pipeFds[0]);

    // With a negative descriptor the question is still printed, then refused without waiting.
    LocpLinePrompt refusing(-1, stderr);
    EXPECT_FALSE(refusing.AskYesNo(LocpPrompt::Question::SelfSignedServer, L"?"));
}

TEST(LocpService, RunsTheLinkForAProgram)
{
    SharedPki& shared = SharedPki::Get();
    ASSERT_TRUE(shared.ok);
    FakeLocpConsole console;
    BSettingsContainerSNMP snmp;
    snmp.SetTrapTarget(L"127.0.0.1");
    LocpService::Options options;
    options.certificateFolder = shared.consoleFolder;
    std::FILE* trace = std::tmpfile();
    options.trace = trace;
    {
        // The inner scope destroys the service before the trace is read back, so the manager's
        // release line is already in the file.
        LocpService service(console, snmp, options);
        EXPECT_EQ(service.Describe(), "LOCP off");
        service.Settings().SetEnabled(true);
        // Port 0 lets the system pick a free port, which ListenPort then reports.
        service.Settings().SetReceivePort(0);
        service.Start();
        ASSERT_TRUE(service.IsRunning());
        const int port = service.ListenPort(20000);
        ASSERT_GT(port, 0);
        // The test sets no server port, so 16113 comes from the settings' defaults.
        EXPECT_EQ(service.Describe(), "LOCP listening on " + std::to_string(port) + ", notifying 127.0.0.1:16113");

        OpensslProcess client({"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet", "-nocommands",
                               "-cert", shared.pki->peer.string(), "-key", shared.pki->peerKey.string()});
        client.Write(EchoRequest(3));
        // An echo response is 13 bytes long; output may arrive in pieces, hence the wait on its
        // size.
        ASSERT_TRUE(WaitUntil([&] { return client.Output().size() >= 13; }));
        const std::string out = client.Output();
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), EchoResponse(3));
        service.Poll();
        service.Stop();
        EXPECT_FALSE(service.IsRunning());
    }
    std::rewind(trace);
    char line[1024];
    bool released = false;
    while (std::fgets(line, sizeof line, trace))
        released = released || std::string(line) == "locp: BLocpManager Released.\n";
    EXPECT_TRUE(released);
    std::fclose(trace);
}

} // namespace
