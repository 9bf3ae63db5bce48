#pragma once

#include "platform/card/Scene.h"
#include "platform/card/SceneError.h"

#include <string>

namespace platform {

// Reads scene files. The format, one statement per line, '#' starting a comment:
//   seed <unsigned>                       seed of the card's noise (default 1)
//   noise <dBm/Hz>                        noise floor density (default -165)
//   emitter <kind> key=value ...          kind: tone burst wifi bluetooth microwave zigbee video radar
// Emitter keys: freq=<MHz> (required), power=<dBm> (required, the whole emitter), bw=<kHz>,
// duty=<percent>, period=<us>, offset=<us>, mod=<cw|noise|ofdm|fsk|fm|pulse>, name=<word>,
// hops=<MHz>,<MHz>,... or hops=<first MHz>:<step MHz>:<count>, sweep=<MHz> (across each on-time).
// Any fault throws SceneError naming the file and line.
class SceneParser {
public:
    static Scene parse(const std::string& text, const std::string& fileName);
    static Scene load(const std::string& path);
    // The scene `KESTRANE_SCENE` names, else the default scene beside the program.
    static Scene fromEnvironment();
    // scenes/default.scene in the program's folder.
    static std::string defaultScenePath();
};

}  // namespace platform
