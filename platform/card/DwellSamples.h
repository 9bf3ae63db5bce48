#pragma once

#include "platform/card/EmitterTimeline.h"
#include "platform/card/IqWaveform.h"
#include "platform/card/SampleCodec.h"
#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// The snapshot samples of one dwell, rendered a part at a time as a capture's memory is read.
// The emitters in the band and their generators are set up once for the dwell, not for each
// part: a capture is read in many small parts. Not for use by two threads at once.
class DwellSamples {
public:
    DwellSamples(const Scene& scene, const SceneDwell& dwell);

    // Samples first .. first + count - 1 of the dwell, handed out as SceneRenderer::renderIq does.
    void render(uint32_t first, uint32_t count, const SceneRenderer::IqSink& sink);

private:
    struct Source {
        std::unique_ptr<IqWaveform> wave;
        const SceneEmitter* emitter;
        double amplitude;
        double below, above;  // its reach from its frequency
    };

    const Scene& scene_;
    SceneDwell dwell_;
    double noiseRms_;
    double lo_, hi_;
    double t0_;
    uint64_t seed_;
    std::vector<Source> sources_;
    std::vector<std::vector<EmitterTimeline::Run>> runs_;  // each source's runs over the part being rendered
    std::vector<size_t> next_;
    std::vector<double> i_, q_;
    std::vector<IqSample> out_;
};

}  // namespace platform
