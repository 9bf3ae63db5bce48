/*
 * Runs real programs through Process and checks what the system then reports about them. Two tests
 * start a shell in a folder named after the test's own pid, so parallel runs do not collide, and
 * remove it at the end; the third asks for a program that does not exist.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::Process;

TEST(Process, StartsInOwnGroupAndWorkingFolder) {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrane-proc-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Field 5 of /proc/<pid>/stat is the process group, and $$ is the shell's own pid, so the file
    // holds the group the child really got.
    auto pid = Process::startDetached("/bin/sh", {"-c", "pwd > here.txt; cut -d' ' -f5 /proc/$$/stat > pgid.txt"}, dir.string(), false);
    ASSERT_TRUE(pid);
    auto exit = Process::waitFor(*pid, 10s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    std::ifstream here(dir / "here.txt");
    std::string line;
    std::getline(here, line);
    // The temporary folder may be reached through a symlink, hence the resolved path.
    EXPECT_EQ(std::filesystem::path(line), std::filesystem::canonical(dir));
    std::ifstream pgidFile(dir / "pgid.txt");
    long pgid = 0;
    pgidFile >> pgid;
    EXPECT_EQ(pgid, *pid);
    EXPECT_NE(pgid, getpgrp());
    std::filesystem::remove_all(dir);
}

TEST(Process, KillEndsTheWholeGroup) {
    // The shell starts a grandchild that would leave a mark after a second; killing the group stops it.
    const auto dir = std::filesystem::temp_directory_path() / ("kestrane-kill-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto pid = Process::startDetached("/bin/sh", {"-c", "(sleep 1; touch mark) & sleep 30"}, dir.string(), true);
    ASSERT_TRUE(pid);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Process::isRunning(*pid));
    EXPECT_FALSE(Process::waitFor(*pid, 20ms));
    ASSERT_TRUE(Process::kill(*pid));
    auto exit = Process::waitFor(*pid, 10s);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->exited);
    // For a process ended by a signal, code holds the signal number.
    EXPECT_EQ(exit->code, SIGKILL);
    EXPECT_FALSE(Process::isRunning(*pid));
    // With the 100ms above, this passes the one second after which a surviving grandchild would
    // have made the mark.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(std::filesystem::exists(dir / "mark"));
    std::filesystem::remove_all(dir);
}

TEST(Process, MissingProgramIsReported) {
    std::string error;
    auto pid = Process::startDetached("/nonexistent/tarnwick2", {}, "", false, &error);
    EXPECT_FALSE(pid);
    EXPECT_NE(error.find("/nonexistent/tarnwick2"), std::string::npos);
}
