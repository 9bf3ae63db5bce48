#pragma once

#include "serverLib/Orvex/libsrc/capture/RecordingJournal.h"

#include <cstdint>
#include <functional>
#include <string>

// Writes a capture's stream section from its block files as the journal's plan lays it out (end
// time, stream count, each block behind its id and size), then the length into the size field.
// It takes up where the capture is known to be on disk, so a stop, a recovery and a recovery of
// a recovery all end in the same file. Each block file's bytes are given back only once the copy
// holding them is synced and marked in the journal; the block files and the journal go once the
// size field is on disk.
class CaptureCompletion {
public:
    // Told after each mark: the blocks copied whole so far and the capture's length on disk.
    using Progress = std::function<void(uint32_t blocksCopied, uint64_t length)>;

    // Bytes copied between marks: the most a copy needs beyond the journal's held room.
    static constexpr uint64_t kMarkEvery = 512 * 1024;

    // captureFd: the capture, open for reading and writing; journal null: no marks and nothing
    // given back (the block files stay until the capture is whole).
    CaptureCompletion(int captureFd, uint32_t headerLength, RecordingJournal::Plan plan, std::string streamFileBase,
                      RecordingJournal* journal);

    // From copied (the length known on disk; the header length to start afresh) to the whole
    // file; false on an error, which leaves the journal and every block file for a later run.
    bool run(uint64_t copied, const Progress& progress = {});
    // The error of a failed run (errno), and what it was doing.
    int error() const { return error_; }
    const std::string& failedAt() const { return failedAt_; }

    static std::string blockPath(const std::string& streamFileBase, uint32_t id);

private:
    bool fail(const std::string& what, int error);
    bool copyBlock(size_t index, uint64_t blockStart, uint64_t& at, const Progress& progress);
    bool mark(uint64_t at);

    int fd_;
    uint32_t headerLength_;
    RecordingJournal::Plan plan_;
    std::string base_;
    RecordingJournal* journal_;
    int error_ = 0;
    std::string failedAt_;
};
