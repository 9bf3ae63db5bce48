#pragma once

#include "platform/card/SceneEmitter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An RF scene: emitters over a white noise floor, and the seed of the card's noise.
class Scene {
public:
    double noiseDbmPerHz = -165.0;  // at the antenna, receiver noise figure included
    uint64_t seed = 1;
    std::vector<SceneEmitter> emitters;

    // Whether `e` transmits at time t (seconds from the scene's start).
    static bool isOn(const SceneEmitter& e, double t);
    // The start of the on-time that holds (or last began before) time t; -inf for an emitter
    // that is always on.
    static double onTimeStart(const SceneEmitter& e, double t);
    // How long after the start of its period `period` (counted from its offset) the on-time of
    // `e` begins: a Wi-Fi sender's random back-off, whole slots (9 us at 5 GHz, 20 us at 2.4 GHz)
    // of 0..its contention window, never so long that the on-time runs past the period; 0 for
    // every other emitter.
    static double backoffS(const SceneEmitter& e, int64_t period);
    // Where `e` transmits at time t: its hop of that period, or its centre.
    double frequencyAt(const SceneEmitter& e, double t) const;
    // Which of its hops a hopper takes in period `period` (counted from its offset): a fixed
    // pseudo-random sequence from the seed and its place among the scene's hoppers, the same for
    // every render.
    size_t hopIndex(const SceneEmitter& e, int64_t period) const;
};

}  // namespace platform
