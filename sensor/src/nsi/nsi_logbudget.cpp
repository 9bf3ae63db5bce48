/*
 * Token bucket behind the log limits: a take first credits the refill periods that have passed,
 * then spends one token or counts a refusal, all under the budget's own lock.
 */
#include "sensor/src/nsi/nsi_logbudget.h"

void nsi_LogBudgetInit(nsiLogBudget_t& b, uint32_t burst, uint64_t refillUs)
{
    std::lock_guard<std::mutex> g(b.lock);
    b.burst = burst;
    b.refillUs = refillUs ? refillUs : 1;
    b.tokens = burst;
    b.lastRefillUs = 0;
    b.suppressed = 0;
}

bool nsi_LogBudgetTake(nsiLogBudget_t& b, uint64_t nowUs, uint32_t* suppressed)
{
    std::lock_guard<std::mutex> g(b.lock);
    if (b.lastRefillUs == 0 || nowUs < b.lastRefillUs) {
        b.lastRefillUs = nowUs;
    } else {
        const uint64_t periods = (nowUs - b.lastRefillUs) / b.refillUs;
        if (periods > 0) {
            // With burst 5, 2 tokens and 4 periods passed, 4 >= 3 fills up to 5; comparing with
            // the free room keeps the addition from overflowing.
            b.tokens = periods >= b.burst - b.tokens ? b.burst : b.tokens + static_cast<uint32_t>(periods);
            // Keep the part of a period already waited, so a steady peer gets exactly the rate.
            b.lastRefillUs += periods * b.refillUs;
        }
    }
    if (b.tokens == 0) {
        ++b.suppressed;
        return false;
    }
    --b.tokens;
    *suppressed = b.suppressed;
    b.suppressed = 0;
    return true;
}
