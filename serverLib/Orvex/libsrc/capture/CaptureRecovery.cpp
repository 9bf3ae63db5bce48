#include "serverLib/Orvex/libsrc/capture/CaptureRecovery.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t getLE(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

bool readAt(int fd, uint8_t* bytes, size_t n, off_t offset)
{
    return ::pread(fd, bytes, n, offset) == static_cast<ssize_t>(n);
}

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
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".dat") != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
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

CaptureRecovery::Outcome CaptureRecovery::complete(const std::wstring& capturePath)
{
    LogHandle log("bv.serialize");
    Outcome out;
    const std::string path = common::TextCodec::toUtf8(capturePath);
    const std::string base = common::TextCodec::toUtf8(RecordController::streamFileBaseOf(capturePath));
    const std::string journal = common::TextCodec::toUtf8(RecordController::journalPath(
        RecordController::streamFileBaseOf(capturePath)));

    // The journal says a recording ran and where its header ends.
    uint8_t head[8] = {};
    {
        const int jfd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
        if (jfd < 0)
            return out;
        const bool read = readAt(jfd, head, 8, 0);
        ::close(jfd);
        if (!read || std::memcmp(head, "JRFr", 4) != 0)
            return out;
    }
    const uint32_t headerLength = getLE(head + 4);

    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return out;
    // The recorder holds its lock while it records.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        out.result = errno == EWOULDBLOCK ? Result::busy : Result::failed;
        return out;
    }
    FILE* file = ::fdopen(fd, "r+b");
    if (!file) {
        ::close(fd);
        out.result = Result::failed;
        return out;
    }
    struct stat st {};
    uint8_t start[14] = {};
    const bool looked = ::fstat(fd, &st) == 0 && readAt(fd, start, sizeof start, 0);
    // A capture whose size field is still 0 and whose header the journal measured.
    if (!looked || std::memcmp(start, capture::kMagic, 5) != 0 || getLE(start + capture::kSizeOffset) != 0 ||
        headerLength < 8 || static_cast<uint64_t>(st.st_size) < headerLength) {
        std::fclose(file);
        return out;
    }
    uint8_t times[4];
    const uint32_t startTime = readAt(fd, times, 4, static_cast<off_t>(headerLength) - 4) ? getLE(times) : 0;

    std::vector<std::unique_ptr<StreamBlockFile>> blocks;
    std::vector<std::pair<uint32_t, StreamBlockFile*>> streams;
    uint32_t endTime = startTime;
    for (const auto& [id, blockPath] : blockFiles(base)) {
        std::unique_ptr<StreamBlockFile> block = StreamBlockFile::reopen(blockPath);
        if (!block) {
            logWarn(log, L"Block file not taken into the capture: %s", blockPath.c_str());
            continue;
        }
        endTime = std::max(endTime, block->lastTime());
        out.messages += block->messageCount();
        streams.emplace_back(id, block.get());
        blocks.push_back(std::move(block));
    }
    out.streams = static_cast<uint32_t>(streams.size());
    // What a stop that began may have appended goes; the journal's reserve makes room.
    const bool released = ::truncate(journal.c_str(), 8) == 0;
    (void)released;
    const bool cut = ::ftruncate(fd, static_cast<off_t>(headerLength)) == 0;
    const int64_t length = cut ? CaptureFileWriter::writeEnd(file, endTime, streams) : -1;
    const bool closed = std::fclose(file) == 0;
    if (length < 0 || !closed) {
        for (auto& block : blocks)
            block->keepFile();
        logError(log, L"Could not complete the interrupted recording %ls", capturePath.c_str());
        out.result = Result::failed;
        return out;
    }
    ::unlink(journal.c_str());
    logInfo(log, L"Completed the interrupted recording %ls: %u streams, %u messages", capturePath.c_str(),
            out.streams, out.messages);
    out.result = Result::completed;
    return out;
}
