#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace qeb {

// The session's notion of time for keep-alives. Tests put in a clock of their own so that
// minutes pass in milliseconds.
class QebClock {
public:
    virtual ~QebClock() = default;
    // Whole seconds of the wall clock (it may go back).
    virtual int64_t nowSeconds() = 0;
    // How long the receive loop may wait for input when it next has work in `seconds` of this
    // clock. A test clock returns a short slice so the loop notices when time is moved on.
    virtual std::chrono::milliseconds waitSlice(int64_t seconds) = 0;

    static std::shared_ptr<QebClock> system();
};

} // namespace qeb
