/*
 * Runs a list of tasks on a worker thread. threadProc waits on the clock, and each wait that ends
 * without a stop is one tick. stop raises the signal and joins, after which start may be called
 * again.
 */
#include "serverLib/Orvex/libsrc/front/MaintenanceThread.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "platform/sync/ThreadName.h"
#include "serverLib/Orvex/libsrc/front/OrvexClock.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"

#include <chrono>
#include <system_error>

MaintenanceThread::MaintenanceThread(std::vector<OrvexTask*> tasks, std::shared_ptr<OrvexClock> clock)
    : tasks_(std::move(tasks)), clock_(std::move(clock)), stopSignal_(true, false)
{
}

MaintenanceThread::~MaintenanceThread() { stop(); }

bool MaintenanceThread::start()
{
    if (thread_.joinable()) return true;
    // The signal stays raised after an earlier stop; without the reset a restarted thread would
    // leave its loop at once.
    stopSignal_.reset();
    try {
        thread_ = std::thread(&MaintenanceThread::threadProc, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool MaintenanceThread::stop()
{
    if (!thread_.joinable()) return true;
    // Joining itself would never return; the owner stops the thread from elsewhere.
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    stopSignal_.set();
    // A tick in progress is finished first, with all its tasks.
    thread_.join();
    return true;
}

void MaintenanceThread::threadProc()
{
    LogHandle log("bv.orvex");
    logInfo(log, L"Start ORVEX maintenance thread.");
    platform::setCurrentThreadName("OrvexMaint");
    while (!clock_->waitForStop(stopSignal_, std::chrono::milliseconds(kTickMs))) {
        // Read once, so every task of a tick gets the same time.
        const time_t now = clock_->now();
        for (OrvexTask* task : tasks_) task->run(now);
    }
    logInfo(log, L"ORVEX maintenance thread exits.");
}
