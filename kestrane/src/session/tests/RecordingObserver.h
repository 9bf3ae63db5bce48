#pragma once

#include "kestrane/src/session/SensorStateCallback.h"

#include <string>
#include <vector>

// An observer that writes down what it is told ("state 0>1", "running 1", "band 2", "ask 1>0")
// and refuses the changes the test names.
class RecordingObserver : public SensorStateCallback {
public:
    bool CanChangeState(int current, int requested) override {
        events.push_back("ask " + std::to_string(current) + ">" + std::to_string(requested));
        for (const auto& [from, to] : vetoes) {
            if (from == current && to == requested) return false;
        }
        return true;
    }
    void PostChangeState(int oldState, int newState) override {
        events.push_back("state " + std::to_string(oldState) + ">" + std::to_string(newState));
    }
    void OnRunningChanged(bool running) override { events.push_back(std::string("running ") + (running ? "1" : "0")); }
    void OnBandModeChanged(int bandMode) override { events.push_back("band " + std::to_string(bandMode)); }

    // Events of one kind ("state", "running", "band", "ask") in order.
    std::vector<std::string> only(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (e.rfind(kind + " ", 0) == 0) out.push_back(e.substr(kind.size() + 1));
        }
        return out;
    }

    std::vector<std::string> events;
    std::vector<std::pair<int, int>> vetoes;
};
