#pragma once

#include <cstdint>
#include <string>

// Completes a capture whose recording never stopped (the program recording it was killed) from
// what the recording left beside it: the journal with the header's length and the stream
// block files, whose whole messages are kept. A capture being recorded is left alone.
class CaptureRecovery {
public:
    enum class Result {
        notInterrupted, // a complete file, not a capture, or nothing left to complete it from
        busy,           // still being recorded
        completed,      // the file is whole now
        failed,         // it could not be completed; nothing was removed
    };
    struct Outcome {
        Result result = Result::notInterrupted;
        uint32_t streams = 0;  // blocks taken into the file
        uint32_t messages = 0; // messages in them
    };

    static Outcome complete(const std::wstring& capturePath);
};
