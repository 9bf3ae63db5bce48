#include "serverLib/Orvex/libsrc/front/AggregationTask.h"

#include "common/LogMessages.h"

AggregationTask::AggregationTask(time_t start, BandList* bands) : log_("bv.orvex"), bands_(bands), lastRun_(start) {}

void AggregationTask::run(time_t now)
{
    if (now - lastRun_ < kIntervalSeconds) return;
    lastRun_ = now;
    logInfo(log_, L"Aggregate SMC at time %ld", static_cast<long>(now));
    // Each band's long-term air-quality aggregates fold in here, lowest band id first; the
    // air-quality streams that own them are not part of this library yet.
}
