/*
 * Runs the air-quality aggregation from a periodic tick.
 */
#include "serverLib/Orvex/libsrc/front/AggregationTask.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/streams/aq/AqStreamTable.h"

AggregationTask::AggregationTask(time_t start, AqStreamTable* aq) : log_("bv.orvex"), aq_(aq), lastRun_(start) {}

void AggregationTask::run(time_t now)
{
    // The 60th tick of 15 s falls at 900 s and still counts if the clock reads 899.
    if (now - lastRun_ < kIntervalSeconds) return;
    lastRun_ = now;
    logInfo(log_, L"Aggregate SMC at time %ld", static_cast<long>(now));
    // Each band's long-term air-quality aggregates, lowest band id first.
    if (aq_) aq_->appendAggregates();
}
