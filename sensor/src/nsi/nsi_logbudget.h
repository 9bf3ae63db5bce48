#pragma once
// A bound on how much a peer's input can make the server log: a burst of lines, then one line per
// refill period. Lines over the bound are counted, and the count is reported with the next line
// that is let through, so nothing disappears without a trace.

#include <cstdint>
#include <mutex>

struct nsiLogBudget_t {
    uint32_t burst;         // lines available at once, and the most that can be saved up
    uint64_t refillUs;      // one more line per this many microseconds
    uint32_t tokens;        // lines available now
    uint64_t lastRefillUs;  // when tokens were last added (0 = never: starts full)
    uint32_t suppressed;    // lines refused since the last one let through
    std::mutex lock;        // budgets are taken from the reader and the dispatcher
};

void nsi_LogBudgetInit(nsiLogBudget_t& b, uint32_t burst, uint64_t refillUs);

// True when a line may be logged at `nowUs`; then *suppressed holds how many were refused just
// before it (and the count starts again).
bool nsi_LogBudgetTake(nsiLogBudget_t& b, uint64_t nowUs, uint32_t* suppressed);
