#pragma once
// A stack of its own for the calling thread's fault signals (handlers installed with SA_ONSTACK):
// a thread that overflowed its stack still reaches the fatal path and leaves its crash file.

#include <signal.h>

#include <cstddef>

class SignalStack {
public:
    // Room for the whole fatal path (log, hooks, crash file, dump) with sanitizer frames.
    static constexpr size_t kSize = 1024 * 1024;

    SignalStack();
    // Puts back the stack the thread had before (a sanitizer's, or none).
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    bool installed() const { return area_ != nullptr; }

private:
    void* area_ = nullptr;
    stack_t previous_{};
};
