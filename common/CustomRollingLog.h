#pragma once

#include "platform/sync/ProcessSemaphore.h"

#include <memory>
#include <string>

// Rolls the main log over once it passes its size limit, keeping nine older generations
// (base1.ext newest .. base9.ext oldest). One per process; its semaphore serialises checks.
class CustomRollingLog {
public:
    static constexpr unsigned long long kRollOverBytes = 10000000ULL;
    static constexpr int kGenerations = 9;

    static std::shared_ptr<CustomRollingLog> instance();
    static void destroyInstance();

    virtual ~CustomRollingLog();

    // True when it re-opened the log file (after its own roll, or after waiting out another thread's).
    bool checkRollOver(const std::string& baseName, const std::string& extension, const std::string& pattern);
    // Rolls the generations now without re-opening the appender.
    void rollOver(const std::string& baseName, const std::string& extension, const std::string& pattern);

private:
    CustomRollingLog();
    static void rollGenerations(const std::string& baseName, const std::string& extension);
    static void reopenRootAppender(const std::string& baseName, const std::string& extension,
                                   const std::string& pattern);

    std::shared_ptr<platform::ProcessSemaphore> rollLock_;
};
