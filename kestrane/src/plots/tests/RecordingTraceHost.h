#pragma once

#include "kestrane/src/plots/TraceSource.h"
#include "kestrane/src/plots/tests/FakeGraphEnvironment.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <memory>
#include <vector>

namespace plots::testing {

// The library's notifications go nowhere: the tests update rows themselves.
class QuietCallback : public NotificationCallback {
public:
    void notify() override {}
};

// A trace source's window, recording what the source asks of it.
class RecordingTraceHost : public TraceSourceHost {
public:
    explicit RecordingTraceHost(FakeEnvironment& env) : env_(env) {}
    GraphEnvironment& Env() override { return env_; }
    std::shared_ptr<NotificationCallback> RowCallback(int row) override {
        rows.push_back(row);
        return std::make_shared<QuietCallback>();
    }
    void RefreshPanelItem(int item) override { items.push_back(item); }
    void WindowChanged() override { ++windowChanges; }

    std::vector<int> rows;  // rows a callback was made for
    std::vector<int> items; // panel items refreshed
    int windowChanges = 0;

private:
    FakeEnvironment& env_;
};

} // namespace plots::testing
