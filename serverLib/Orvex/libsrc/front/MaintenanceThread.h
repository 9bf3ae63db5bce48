#pragma once

#include "platform/sync/Event.h"

#include <memory>
#include <thread>
#include <vector>

class OrvexClock;
class OrvexTask;

// The live instance's "OrvexMaint" thread: every 15 s of its clock it runs the tasks in order,
// until stopped.
class MaintenanceThread {
public:
    static constexpr int kTickMs = 15000;

    // The tasks are not owned and must outlive the thread.
    MaintenanceThread(std::vector<OrvexTask*> tasks, std::shared_ptr<OrvexClock> clock);
    ~MaintenanceThread();
    MaintenanceThread(const MaintenanceThread&) = delete;
    MaintenanceThread& operator=(const MaintenanceThread&) = delete;

    // False when the thread could not be started.
    bool start();
    // Raises the stop signal and joins the thread. Refused (false) on the thread itself.
    bool stop();
    bool running() const { return thread_.joinable(); }

private:
    void threadProc();

    std::vector<OrvexTask*> tasks_;      // run in order each tick
    std::shared_ptr<OrvexClock> clock_;  // ticks and times
    platform::Event stopSignal_;         // manual reset; raised once by stop
    std::thread thread_;                 // the worker
};
