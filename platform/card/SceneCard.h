#pragma once

#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"
#include "platform/card/SimulatedCard.h"

#include <string>

namespace platform {

// The simulated card's RF scene: at each dwell it renders what the chip's blocks deliver into
// their data buffers (statistics into buffer 0 with the FFT counter, receiver events into
// buffer 1), using the level shift the daemon programmed.
class SceneCard {
public:
    struct Produced {
        size_t statisticsWords;  // words taken by buffer 0
        size_t eventWords;       // words taken by buffer 1
        uint32_t numFft;         // the FFT counter at the dwell's end
        uint64_t startTick;      // chip time the dwell was rendered from
    };

    SceneCard(SimulatedCard& card, Scene scene) : card_(card), scene_(std::move(scene)), renderer_(scene_) {}

    // The scene `KESTRANE_SCENE` names, else the default one. A scene that cannot be used leaves
    // `error` with the message (file and line) and gives a noise-only scene, so the card runs on.
    static Scene loadOrReport(std::string* error);

    // Renders one dwell starting now; centre, span, FFT size and gain come from `dwell`.
    Produced renderDwell(SceneDwell dwell);
    const Scene& scene() const { return scene_; }
    const SceneRenderer& renderer() const { return renderer_; }

private:
    SimulatedCard& card_;
    Scene scene_;
    SceneRenderer renderer_;
};

}  // namespace platform
