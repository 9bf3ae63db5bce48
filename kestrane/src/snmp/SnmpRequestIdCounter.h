#pragma once

#include <cstdint>
#include <mutex>

// Request ids 1001, 1002, ..., 2,147,483,646, then 1000, 1001, ... again.
class SnmpRequestIdCounter {
public:
    static constexpr int32_t kFirst = 1001;
    static constexpr int32_t kLast = 0x7FFFFFFE;
    static constexpr int32_t kAfterLast = 1000;

    // current: the last id handed out, 0 before the first.
    explicit SnmpRequestIdCounter(int32_t current = 0) : current_(current) {}

    int32_t Next();

private:
    std::mutex mutex_;
    int32_t current_; // last id handed out
};

// The process's request ids, shared by every session.
int32_t NextSnmpRequestId();
