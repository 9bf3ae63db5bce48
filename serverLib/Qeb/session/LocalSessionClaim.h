#pragma once

#include <mutex>

namespace qeb {

class SensorQebImpl;

// Which session of one embedding started the local daemon last: a second session of the same
// embedding finds the local sensor in use without asking it. Shared by the sessions through
// their options; each session clears its own claim as it ends.
class LocalSessionClaim {
public:
    // Runs f with the claiming session (null: none) under the claim's lock; f may change it.
    template <class F> auto with(F&& f)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return f(holder_);
    }

private:
    std::mutex lock_;
    SensorQebImpl* holder_ = nullptr;
};

} // namespace qeb
