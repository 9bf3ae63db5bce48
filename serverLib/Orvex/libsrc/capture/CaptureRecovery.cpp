/*
 * Turns a capture left without its final size into a whole file, using the journal and the stream
 * block files found beside it. The journal is read first, then the capture is opened and locked,
 * and its size field decides between tidying up after a finished stop and completing the file.
 * Completing either goes on with the plan in the journal or builds one from the block files and
 * journals it, after which CaptureCompletion copies the blocks. The lock lasts until the
 * descriptor is closed, which keeps two recoveries from working on one capture together.
 */
#include "serverLib/Orvex/libsrc/capture/CaptureRecovery.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileBytes.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/capture/CaptureCompletion.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/capture/RecordingJournal.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using capturefile::getLE;
using capturefile::readAt;

// The block files of a base: base + decimal stream id + ".dat", by id.
std::map<uint32_t, std::string> blockFiles(const std::string& base)
{
    std::map<uint32_t, std::string> found;
    const size_t slash = base.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : base.substr(0, slash);
    const std::string prefix = slash == std::string::npos ? base : base.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The name must be longer than prefix and suffix together, which leaves room for at least
        // one digit: with the prefix "rec_", "rec_258.dat" yields "258" and "rec_.dat" is passed
        // over.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".dat") != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        // Ten digits are enough for the largest 32-bit id, 4294967295, and keep stoull from
        // throwing on overflow. A ten-digit number above that limit is dropped by the range check
        // below.
        if (digits.empty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            continue;
        const unsigned long long id = std::stoull(digits);
        if (id <= 0xFFFFFFFFull)
            found[static_cast<uint32_t>(id)] = folder + "/" + name;
    }
    ::closedir(dir);
    return found;
}

} // namespace

CaptureRecovery::Outcome CaptureRecovery::complete(const std::wstring& capturePath, const Progress& progress)
{
    LogHandle log("bv.serialize");
    Outcome out;
    const std::string path = common::TextCodec::toUtf8(capturePath);
    const std::string base = common::TextCodec::toUtf8(RecordController::streamFileBaseOf(capturePath));
    const std::string journalFile = common::TextCodec::toUtf8(RecordController::journalPath(
        RecordController::streamFileBaseOf(capturePath)));

    // The journal says a recording ran, where its header ends and how far a stop got.
    const std::optional<RecordingJournal::State> state = RecordingJournal::read(journalFile);
    // Without a readable journal the header's length is unknown, so the outcome keeps its default,
    // notInterrupted, and the capture is not even opened.
    if (!state)
        return out;
    const uint32_t headerLength = state->headerLength;

    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return out;
    // The recorder holds its lock while it records, and so does a recovery under way.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        out.result = errno == EWOULDBLOCK ? Result::busy : Result::failed;
        return out;
    }
    struct stat st {};
    uint8_t start[14] = {};
    const bool looked = ::fstat(fd, &st) == 0 && readAt(fd, start, sizeof start, 0);
    // Fourteen bytes reach just past the size field, which takes bytes 10 to 13. Only the five
    // visible characters of the magic are compared, not its closing zero.
    if (!looked || std::memcmp(start, capture::kMagic, 5) != 0) {
        ::close(fd);
        return out;
    }
    const uint64_t fileLength = static_cast<uint64_t>(st.st_size);
    const uint32_t sizeField = getLE(start + capture::kSizeOffset);
    if (sizeField != 0) {
        // Whole already: a stop that ended between its last write and removing what it copied
        // from leaves block files and the journal, which go now.
        if (state->plan && sizeField == fileLength &&
            fileLength == RecordingJournal::completeLength(headerLength, *state->plan)) {
            for (const RecordingJournal::Block& b : state->plan->blocks)
                ::unlink(CaptureCompletion::blockPath(base, b.id).c_str());
            ::unlink(journalFile.c_str());
        }
        ::close(fd);
        return out;
    }
    // A file shorter than its journalled header has no complete header to put the stream section
    // behind.
    if (headerLength < 8 || fileLength < headerLength) {
        ::close(fd);
        return out;
    }
    RecordingJournal::ignoreFileSizeSignal();

    RecordingJournal journal(journalFile);
    RecordingJournal::Plan plan;
    uint64_t copied = 0;
    // Closing the descriptor also gives up the lock. Block files and journal are left in place, so
    // a later call can try again.
    auto failed = [&](const std::string& why) {
        logError(log, L"Could not complete the interrupted recording %ls: %s", capturePath.c_str(), why.c_str());
        ::close(fd);
        out.result = Result::failed;
        out.error = why;
        return out;
    };
    if (state->plan) {
        // A stop or a recovery began the copy: it goes on from its last mark, from the plan.
        plan = *state->plan;
        copied = state->copied;
        // The copy can only be taken up at a mark that lies inside the file; going on from beyond
        // its end would leave a gap of bytes that were never written.
        if (copied > fileLength)
            return failed("the capture is shorter than its journal says it was written");
        if (!journal.resume(*state))
            return failed("its journal cannot be written");
    } else {
        uint8_t times[4];
        // The start time is the last four bytes of the header. It is the lowest end time the plan
        // can get, so a recording without messages ends when it started.
        const uint32_t startTime = readAt(fd, times, 4, static_cast<off_t>(headerLength) - 4) ? getLE(times) : 0;
        plan.endTime = startTime;
        // The map is ordered by stream id, so the plan lists the blocks in ascending id order
        // whatever order the folder was read in.
        for (const auto& [id, blockPath] : blockFiles(base)) {
            uint64_t unreadable = 0;
            std::unique_ptr<StreamBlockFile> block = StreamBlockFile::reopen(blockPath, &unreadable);
            char line[160];
            if (!block) {
                logWarn(log, L"Block file not taken into the capture: %s", blockPath.c_str());
                std::snprintf(line, sizeof line, "stream 0x%08x: its block file holds no readable data", id);
                out.missing.push_back(line);
                continue;
            }
            // The completion below gets only the plan and the base and finds the block files by
            // name, so they have to outlast these objects.
            block->keepFile();
            if (unreadable > 0) {
                std::snprintf(line, sizeof line,
                              "stream 0x%08x: %llu bytes after its message %u are zeros and left out", id,
                              static_cast<unsigned long long>(unreadable), block->messageCount());
                logWarn(log, L"Block file %s: %llu bytes of zeros after message %u left out", blockPath.c_str(),
                        static_cast<unsigned long long>(unreadable), block->messageCount());
                out.missing.push_back(line);
            }
            // The plan holds a block's size in 32 bits, and the cast below would cut off anything
            // larger.
            if (block->size() > 0xFFFFFFFFull)
                return failed("a block file is too large for a capture");
            plan.endTime = std::max(plan.endTime, block->lastTime());
            plan.blocks.push_back({id, static_cast<uint32_t>(block->size()), block->messageCount(),
                                   block->initLength()});
        }
        // The plan has to be in the journal before the first block is copied: a recovery cut short
        // during the copy is then taken up through the branch above instead of planning again.
        if (!journal.writePlan(plan))
            return failed(std::string("its journal cannot be written: ") + std::strerror(errno));
    }
    for (const RecordingJournal::Block& b : plan.blocks)
        out.messages += b.messages;
    out.streams = static_cast<uint32_t>(plan.blocks.size());

    CaptureCompletion completion(fd, headerLength, plan, base, &journal);
    if (!completion.run(copied, progress))
        return failed(completion.failedAt() + ": " + std::strerror(completion.error()));
    ::close(fd);
    // Each block file that was skipped or cut short left a line in missing, and a single line is
    // enough to report a loss.
    out.result = out.missing.empty() ? Result::completed : Result::completedWithLoss;
    logInfo(log, L"Completed the interrupted recording %ls: %u streams, %u messages%ls", capturePath.c_str(),
            out.streams, out.messages, out.missing.empty() ? L"" : L"; parts of it were unreadable");
    return out;
}
