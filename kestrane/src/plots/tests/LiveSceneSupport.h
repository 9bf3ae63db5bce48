#pragma once

// What the tests against the local daemon on its simulated card share: the emitters of the scene the
// daemon plays, and the one monitored band as the catalogue would give it.

#include "kestrane/src/plots/GraphBands.h"
#include "serverLib/testsupport/LocalDaemon.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plots::testing {

struct Emitter {
    std::string name;
    double centreHz = 0;
    double bandwidthHz = 0;
    double periodUs = 0; // 0: continuous
};

// Every emitter of the scene the daemon plays, with its centre and width.
inline std::vector<Emitter> sceneEmitters() {
    std::vector<Emitter> emitters;
    std::ifstream in(LocalDaemon::scenePath());
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string keyword, word;
        if (!(words >> keyword) || keyword != "emitter")
            continue;
        Emitter e;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "name")
                e.name = value;
            else if (key == "freq")
                e.centreHz = std::stod(value) * 1e6;
            else if (key == "bw")
                e.bandwidthHz = std::stod(value) * 1e3;
            else if (key == "period")
                e.periodUs = std::stod(value);
        }
        emitters.push_back(e);
    }
    return emitters;
}

// Centre and width of a named emitter of the scene the daemon plays.
inline bool findEmitter(const std::string& name, Emitter& out) {
    for (const Emitter& e : sceneEmitters()) {
        if (e.name == name) {
            out = e;
            return true;
        }
    }
    return false;
}

// The one monitored band as the catalogue would give it.
class LiveBands : public GraphBands {
public:
    GraphBand band;
    bool CurrentBand(GraphBand& out) const override { return out = band, true; }
    bool FindBand(const std::wstring& id, GraphBand& out) const override {
        return id == band.id && (out = band, true);
    }
    bool IsMonitored(const std::wstring& id) const override { return id == band.id; }
    std::int32_t GetBandRuntimeId(const std::wstring& id) const override { return id == band.id ? band.runtimeId : -1; }
    std::vector<GraphChannel> FindChannelSet(const std::wstring&) const override { return {}; }
    bool FindChannelAt(double, GraphChannel&) const override { return false; }
};

} // namespace plots::testing
