#pragma once

#include <optional>

// When the steps of a spin item are reported: a held arrow (mouse) or a held Up/Down key steps
// silently, and its end makes one reported step of nothing, so the owner hears once per gesture.
class SpinStepGate {
public:
    struct Step {
        int delta;
        bool notify;
    };

    void ArrowPressed() { notify_ = false; }
    Step ArrowDelta(int delta) const { return {delta, notify_}; }
    Step ArrowReleased() {
        notify_ = true;
        return {0, true};
    }

    Step KeyDown(bool up, int repeat) {
        pending_ = true;
        return {up ? repeat : -repeat, false};
    }
    // The step that ends a key gesture, once.
    std::optional<Step> KeyUp() {
        if (!pending_) return std::nullopt;
        pending_ = false;
        return Step{0, true};
    }

private:
    bool notify_ = true;
    bool pending_ = false;
};
