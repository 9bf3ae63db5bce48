#pragma once

#include "platform/card/Scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// When an emitter transmits on a grid of sample times t0 + (j + phase) x dt, j = 0 .. count-1:
// the runs of samples it is on for, in time order, each within one of its periods and so at one
// hop. A sample is on when its time is, as Scene::isOn has it.
class EmitterTimeline {
public:
    struct Run {
        uint32_t first;  // first sample of the run
        uint32_t end;    // one past its last
        size_t hop;      // the hop (index into hopsHz; 0 for an emitter that does not hop)
    };

    static std::vector<Run> runs(const Scene& scene, const SceneEmitter& e, double t0, double dt, double phase, uint32_t count);
    // The same into out (emptied first), keeping its storage for the next call.
    static void runs(const Scene& scene, const SceneEmitter& e, double t0, double dt, double phase, uint32_t count, std::vector<Run>& out);
};

}  // namespace platform
