/*
 * Rolls the main log by renaming numbered files in the logs folder and then pointing the log4cxx
 * root logger at a fresh file. checkRollOver takes the semaphore, compares the file size with the
 * limit, shifts the generations, re-opens the appender and releases the semaphore. rollOver does
 * the shift alone, so an appender that is already open goes on writing to the renamed file until
 * it is re-opened. A mutex guards the shared instance pointer, while the semaphore guards the
 * files.
 */
#include "common/CustomRollingLog.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::mutex gInstanceMutex;
std::shared_ptr<CustomRollingLog> gInstance;

fs::path logsFolder() {
    return fs::path(common::TextCodec::toUtf8(getAppFolder(1)));
}

// The process id is part of the name, so each process gets its own semaphore: id 4660 gives
// LogRollover-00001234.
std::string semaphoreName() {
    char name[40];
    std::snprintf(name, sizeof name, "LogRollover-%08x", static_cast<unsigned>(getpid()));
    return name;
}
} // namespace

// The second open covers a semaphore that came into being between the first open and the create.
// If all three attempts fail, rollLock_ stays null and both roll functions return without touching
// a file.
CustomRollingLog::CustomRollingLog() {
    const std::string name = semaphoreName();
    rollLock_ = platform::ProcessSemaphore::open(name);
    if (!rollLock_) {
        rollLock_ = platform::ProcessSemaphore::create(name, 1, 1);
    }
    if (!rollLock_) {
        rollLock_ = platform::ProcessSemaphore::open(name);
    }
}

CustomRollingLog::~CustomRollingLog() = default;

std::shared_ptr<CustomRollingLog> CustomRollingLog::instance() {
    std::lock_guard lock(gInstanceMutex);
    if (!gInstance) {
        gInstance.reset(new CustomRollingLog());
    }
    // Callers share ownership, so an instance still in use outlives destroyInstance.
    return gInstance;
}

void CustomRollingLog::destroyInstance() {
    std::lock_guard lock(gInstanceMutex);
    gInstance.reset();
}

bool CustomRollingLog::checkRollOver(const std::string& baseName, const std::string& extension,
                                     const std::string& pattern) {
    if (!rollLock_) {
        return false;
    }
    if (!rollLock_->tryWait()) {
        // Another thread checks or rolls. Only a thread that got the lock may re-open or release it.
        if (!rollLock_->wait(5000ms)) {
            return false;
        }
        // The holder may have renamed the file in the meantime, so the appender is re-opened by
        // name without checking the size again.
        reopenRootAppender(baseName, extension, pattern);
        rollLock_->release();
        return true;
    }
    std::error_code ec;
    const auto size = fs::file_size(logsFolder() / (baseName + extension), ec);
    // A missing or unreadable file sets ec and counts as not due. A size of exactly 10,000,000
    // does not roll yet.
    if (!ec && size > kRollOverBytes) {
        rollGenerations(baseName, extension);
        reopenRootAppender(baseName, extension, pattern);
        rollLock_->release();
        return true;
    }
    rollLock_->release();
    return false;
}

void CustomRollingLog::rollOver(const std::string& baseName, const std::string& extension, const std::string& pattern) {
    if (!rollLock_ || !rollLock_->wait(5000ms)) {
        return;
    }
    rollGenerations(baseName, extension);
    rollLock_->release();
}

void CustomRollingLog::rollGenerations(const std::string& baseName, const std::string& extension) {
    const fs::path folder = logsFolder();
    struct Rename {
        int generation;
        fs::path from;
    };
    // Renames are collected first and done after the listing, so a file that was just renamed
    // cannot turn up again in the same pass.
    std::vector<Rename> renames;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.empty() || name.front() == '.' || it->is_directory(typeError)) {
            continue;
        }
        // The length test comes first so that prefix and suffix cannot overlap, which would make
        // the length of the middle part below wrap around.
        if (name.size() < baseName.size() + extension.size() || name.compare(0, baseName.size(), baseName) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        const std::string middle = name.substr(baseName.size(), name.size() - baseName.size() - extension.size());
        // Only the main file and numbered generations roll; a name such as base_old.ext is not ours.
        if (!std::all_of(middle.begin(), middle.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            middle.size() > 6) {
            continue;
        }
        // The main file has an empty middle and counts as generation 0. The limit of six digits
        // keeps stoi within range. Generation 9 would become 10, so it is deleted instead.
        const int generation = middle.empty() ? 0 : std::stoi(middle);
        const int next = generation + 1;
        if (next <= kGenerations) {
            renames.push_back({next, it->path()});
        } else {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
    // Highest number first, because rename replaces its target: 2 moves to 3, then 1 to 2, then
    // the main file to 1. In the opposite order each step would overwrite the next generation.
    std::sort(renames.begin(), renames.end(), [](const Rename& a, const Rename& b) { return a.generation > b.generation; });
    for (const auto& r : renames) {
        std::error_code renameError;
        fs::rename(r.from, folder / (baseName + std::to_string(r.generation) + extension), renameError);
    }
}

void CustomRollingLog::reopenRootAppender(const std::string& baseName, const std::string& extension,
                                          const std::string& pattern) {
    auto root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    auto layout = std::make_shared<log4cxx::PatternLayout>(pattern);
    const std::string file = (logsFolder() / (baseName + extension)).string();
    // The final argument selects appending, so re-opening a file that was not rolled keeps its
    // contents.
    auto appender = std::make_shared<log4cxx::FileAppender>(layout, file, true);
    root->addAppender(appender);
}
