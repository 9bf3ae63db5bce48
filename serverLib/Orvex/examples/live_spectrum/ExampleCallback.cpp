/*
 * Sorts each notification by status and code into a stored failure, a sweep count or a list of
 * notices, which the main loop polls through the getters and takeNotices.
 */
#include "serverLib/Orvex/examples/live_spectrum/ExampleCallback.h"

void ExampleCallback::notify()
{
    if (status == 1) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = msg;
        failureCode_ = static_cast<uint32_t>(code);
        // Set last, so a reader that sees failed() return true finds the code and message already
        // stored.
        failed_ = true;
    } else if (status == 3 && code == 0 && data != nullptr) {
        ++sweeps_;
    } else if (status == 2 || (status == 3 && code == 3)) {
        std::lock_guard<std::mutex> guard(mutex_);
        // A flood of one kind of notice is held to the first ones.
        if (notices_.size() < 1000)
            notices_.push_back({status, code, msg});
    }
}

std::vector<ExampleCallback::Notice> ExampleCallback::takeNotices()
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Notice> out;
    // The swap leaves the list empty, so the limit of 1000 counts afresh after each call.
    out.swap(notices_);
    return out;
}

std::wstring ExampleCallback::lastFailure() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return failure_;
}
