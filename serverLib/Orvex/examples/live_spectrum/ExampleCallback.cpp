#include "serverLib/Orvex/examples/live_spectrum/ExampleCallback.h"

void ExampleCallback::notify()
{
    if (status == 1) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = msg;
        failureCode_ = static_cast<uint32_t>(code);
        failed_ = true;
    } else if (status == 3 && code == 0 && data != nullptr) {
        ++sweeps_;
    }
}

std::wstring ExampleCallback::lastFailure() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return failure_;
}
