/*
 * Checks the thread-name lookup against a worker that names itself and then stays alive until told
 * to stop. Two atomic flags order the steps: the test looks only after the name is set, and the
 * worker ends only after the test has looked.
 */
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace platform::testing {
namespace {

using namespace std::chrono_literals;

// The program's end waits on thread names; a name seen while its thread lives and gone once it
// is joined is what that wait relies on.
TEST(QtTestApplication, SeesANamedThreadOnlyWhileItLives) {
    // At most 8 characters, so the kernel's limit of 15 cannot shorten it and break the exact
    // comparison.
    const std::string name = "kq" + std::to_string(::getpid() % 100000) + "w";
    std::atomic<bool> named{false};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), name.c_str());
        named = true;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    });
    // A failed ASSERT returns early, and destroying a joinable std::thread ends the program. The
    // flag is set before the join, which would otherwise last until the worker's own deadline.
    struct Joiner {
        std::thread& t;
        std::atomic<bool>& release;
        ~Joiner() {
            release = true;
            if (t.joinable()) t.join();
        }
    } joiner{worker, release};

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!named && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(named);
    EXPECT_TRUE(QtTestApplication::HasThreadNamed(name));
    EXPECT_FALSE(QtTestApplication::WaitUntilNoThreadNamed(name, 20ms));

    release = true;
    worker.join();
    EXPECT_TRUE(QtTestApplication::WaitUntilNoThreadNamed(name, 10s));
    EXPECT_FALSE(QtTestApplication::HasThreadNamed(name));
}

} // namespace
} // namespace platform::testing
