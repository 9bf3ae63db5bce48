// Many starts of the real daemon at once on a busy machine: every one comes up, signals its
// start-up event and ends cleanly on SIGTERM, without a crash file. Start-up races (a thread
// running into what its creator had not finished, or had already left) show here.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sync/NamedEvent.h"
#include "sensor/src/nsi/nsi_utils.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRounds = 4;    // bounded: CI runs this on two loaded cores
constexpr int kAtOnce = 3;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One daemon in a folder of its own, port chosen by the system, removed with its folder.
class Start {
public:
    explicit Start(int n)
    {
        char tmpl[] = "/tmp/tarnwick_stress_XXXXXX";
        if (mkdtemp(tmpl))
            dir_ = tmpl;
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        c.port = 0;
        ok_ = !dir_.empty() && nsi_WriteConfig(dir_ + "/", &c);
        event_ = "tarnwick_stress_" + std::to_string(getpid()) + "_" + std::to_string(n);
        ev_ = platform::NamedEvent::create(event_);
        ok_ = ok_ && ev_;
        if (!ok_)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TARNWICK_WD_LOG_ONLY", "1", 1);
            unsetenv("KESTRANE_CARD");
            unsetenv("KESTRANE_SCENE");
            const std::string d = dir_ + "/";
            execl(TARNWICK2_PATH, "tarnwick2", "-l", "-r", "-c", d.c_str(), "-w", dir_.c_str(), "-d", d.c_str(), "-e",
                  event_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Start()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (ev_)
            platform::NamedEvent::unlink(event_);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    bool started() const { return ok_ && pid_ > 0; }
    // The start-up event, or the daemon's early end, within the limit.
    bool up(std::chrono::seconds limit)
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (ev_->wait(200ms))
                return true;
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = st;
                return false;
            }
        }
        return false;
    }
    // SIGTERM, then the exit status within the limit; -1 when it did not end.
    int stop(std::chrono::seconds limit)
    {
        kill(pid_, SIGTERM);
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = st;
                return st;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    int status() const { return status_; }
    bool crashFile() const
    {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("crash", 0) == 0)
                return true;
        return false;
    }
    std::string log() const { return readAll(fs::path(dir_) / "deLog0.txt"); }

private:
    std::string dir_, event_;
    std::unique_ptr<platform::NamedEvent> ev_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ok_ = false;
};

// Busy threads for the test's duration, joined on the way out.
class Load {
public:
    Load()
    {
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop_)
                    x = x * 6364136223846793005ull + 1;
            });
    }
    ~Load()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

TEST(DaemonStartStress, EveryStartUnderLoadComesUpAndEndsCleanly)
{
    Load load;
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Start>> starts;
        for (int k = 0; k < kAtOnce; ++k)
            starts.push_back(std::make_unique<Start>(n++));
        for (auto& s : starts) {
            ASSERT_TRUE(s->started());
            EXPECT_TRUE(s->up(120s)) << "status " << s->status() << "\n" << s->log();
        }
        for (auto& s : starts) {
            const int st = s->stop(60s);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st << "\n" << s->log();
            EXPECT_FALSE(s->crashFile()) << s->log();
        }
        if (HasFailure())
            return;
    }
}

}  // namespace
