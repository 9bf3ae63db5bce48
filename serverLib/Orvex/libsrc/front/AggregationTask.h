#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"

class AqStreamTable;

// Folds each band's recent air-quality data into its long-term aggregates every 899 s or more.
class AggregationTask : public OrvexTask {
public:
    static constexpr time_t kIntervalSeconds = 899;

    AggregationTask(time_t start, AqStreamTable* aq);

    void run(time_t now) override;
    void reset(time_t start) override { lastRun_ = start; }

    time_t lastRun() const { return lastRun_; }

private:
    LogHandle log_;     // bv.orvex
    AqStreamTable* aq_; // not owned; may be null
    time_t lastRun_;    // time of the last aggregation (or of the start)
};
