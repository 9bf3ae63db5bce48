#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file beside a capture while it is recorded and until it is whole: "JRFr" and the header's
// length, then room held back for completing the capture on a full disk. When the stream section
// is written (at stop or by recovery) the room goes and the plan of that section takes its place:
// "JRFs", end time, stream count, per stream id, block size, message count and init length, and a
// check sum; behind it two slots, written in turn, each with how far the capture is known to be
// on disk. A block file's bytes are given back only up to a length a slot holds, so whoever takes
// the capture up again resumes the copy there and never reads given-back bytes.
class RecordingJournal {
public:
    struct Block {
        uint32_t id = 0;
        uint32_t size = 0;       // bytes of the block (init length field to the last message)
        uint32_t messages = 0;   // its final message count
        uint32_t initLength = 0; // where the count lies: initLength + 4
    };
    struct Plan {
        uint32_t endTime = 0;
        std::vector<Block> blocks; // in the capture's order
    };
    struct State {
        uint32_t headerLength = 0;
        std::optional<Plan> plan;
        uint64_t copied = 0;   // capture bytes known on disk; 0: none recorded
        uint32_t sequence = 0; // of the slot that said so
    };

    // Makes the journal with up to reserve bytes of held-back room, less where the process's
    // file-size limit would be tripped by it. releases: the file system gives a file's room back
    // as it is copied. False when it could not be made (nothing is left behind).
    static bool create(const std::string& path, uint32_t headerLength, int64_t reserve, bool* releases);
    // What a journal holds; empty when there is none or it is not one.
    static std::optional<State> read(const std::string& path);

    explicit RecordingJournal(std::string path) : path_(std::move(path)) {}
    ~RecordingJournal();
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    // The held-back room goes and the plan is written and synced; false on a write error.
    bool writePlan(const Plan& plan);
    // Takes up a plan written before (state read from this journal) to mark further progress.
    bool resume(const State& state);
    // The capture is on disk up to copied (synced by the caller); false on a write error.
    bool markCopied(uint64_t copied);
    bool remove();
    const std::string& path() const { return path_; }

    // Length of the capture once the plan's section is written behind a header of headerLength.
    static uint64_t completeLength(uint32_t headerLength, const Plan& plan);

    // A write past the file-size limit fails with an error instead of ending the program, so a
    // recording under such a limit is kept and reported.
    static void ignoreFileSizeSignal();

private:
    bool open();

    std::string path_;
    int fd_ = -1;
    uint64_t slotsAt_ = 0; // where the first slot lies
    uint32_t sequence_ = 0;
};
