#pragma once

#include "serverLib/Orvex/libsrc/front/SensorLink.h"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FakeQeb;

// Stands in for the sensor link's entry points: each init makes a FakeQeb, prepared by the
// test's hook; shutdown records the thread it ran on and deletes the fake.
class FakeSensorLink : public SensorLink {
public:
    // Called on every new fake before the library sees it.
    std::function<void(FakeQeb&)> prepare;

    Qeb* init(const QebFolders& folders, QebCallback* callback) override;
    void shutdown(Qeb* sensor) override;
    void killDaemon(Qeb* sensor) override;
    int settleMs() const override { return 0; }

    // The fake made by the last init, null after its shutdown.
    FakeQeb* current() const;
    int inits() const;
    int shutdowns() const;
    int kills() const;
    std::vector<std::thread::id> shutdownThreads() const;
    QebFolders lastFolders() const;

private:
    mutable std::mutex mutex_;                    // guards everything below
    FakeQeb* current_ = nullptr;                  // the live fake
    int inits_ = 0;                               // init calls
    int shutdowns_ = 0;                           // shutdown calls
    int kills_ = 0;                               // killDaemon calls
    std::vector<std::thread::id> shutdownThreads_; // where each shutdown ran
    QebFolders lastFolders_;                      // folders of the last init
};
