#pragma once
// Test fixture of the daemon kernel: each test has a kernel of its own, whose fatal errors throw
// instead of ending the process.

#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/pe_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Text of the last fatal error a test provoked.
std::string lastFatalText();
void clearFatalText();
int fatalCount();

// Waits (bounded) until the condition holds.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(10));

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts logging over the test ring (files in the test folder).
    void startLog(uint32_t ringSize = 64 * 1024);
    // The kernel and platform over the test heap; service threads only when asked.
    void startPlatform(bool serviceThreads = false);
    // The daemon's network buffer pools (3 to 6), as start-up makes them.
    void createNetworkPools();
    // Ends the test's kernel before its end (a test that runs the program, which makes its own).
    void endKernel();

    std::unique_ptr<Kernel> kernel_;
    std::string dir_;
};

#define EXPECT_FATAL(stmt, text)                                                                   \
    do {                                                                                           \
        clearFatalText();                                                                          \
        EXPECT_THROW(stmt, peFatalStop);                                                           \
        EXPECT_NE(lastFatalText().find(text), std::string::npos) << "fatal was: " << lastFatalText(); \
    } while (0)
