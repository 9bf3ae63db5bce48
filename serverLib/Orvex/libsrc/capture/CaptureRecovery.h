#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Completes a capture whose recording never stopped, or whose stop was cut short, from what the
// recording left beside it: the journal with the header's length (and, once a stop or an earlier
// recovery began, the plan of the stream section and how far its copy got), and the stream block
// files. A copy that began is taken up where it is known to be on disk. A capture being recorded
// is left alone.
class CaptureRecovery {
public:
    enum class Result {
        notInterrupted, // a complete file, not a capture, or nothing left to complete it from
        busy,           // still being recorded
        completed,      // the file is whole now, with every message its block files held
        completedWithLoss, // the file is readable now, but parts of the recording are missing
        failed,         // it could not be completed; nothing was removed
    };
    struct Outcome {
        Result result = Result::notInterrupted;
        uint32_t streams = 0;  // blocks taken into the file
        uint32_t messages = 0; // messages in them
        // What is missing (completedWithLoss): one line each, e.g. a block file of zeros.
        std::vector<std::string> missing;
        std::string error;     // why it failed, in words
    };
    // Told after each part of the copy is on disk (tests end the program there).
    using Progress = std::function<void(uint32_t blocksCopied, uint64_t length)>;

    static Outcome complete(const std::wstring& capturePath, const Progress& progress = {});
};
