#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <cstdint>
#include <string>

class PlaybackData;

// What capinfo prints: a parsed capture's header and stream index as text, and a refused
// file's reason as one line.
class CaptureReport {
public:
    static std::string describe(const PlaybackData& capture);
    static std::string refusal(qeb::OpenStatus status, const PlaybackData& capture);
    // What a stream id names, e.g. "hardware FFT, band 3, sub-type 1".
    static std::string streamKind(uint32_t id);
};
