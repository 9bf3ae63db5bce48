#include "serverLib/Orvex/libsrc/capture/RecordingJournal.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileBytes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using capturefile::getLE;
using capturefile::putLE;
using capturefile::writeAt;

constexpr uint32_t kMaxBlocks = 1u << 16;
constexpr size_t kSlotBytes = 12;

uint32_t checksum(const uint8_t* bytes, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// The room the process's file-size limit leaves a file, rounded down to whole pages.
int64_t underLimit(int64_t wanted)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const int64_t room = static_cast<int64_t>(limit.rlim_cur) / 2 / 4096 * 4096;
    return std::min(wanted, room);
}

} // namespace

void RecordingJournal::ignoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

bool RecordingJournal::create(const std::string& path, uint32_t headerLength, int64_t reserve, bool* releases)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    uint8_t head[8] = {'J', 'R', 'F', 'r'};
    putLE(head + 4, headerLength);
    bool ok = writeAt(fd, head, sizeof head, 0);
    // Half the file-size limit at most: a limit below the reserve must not end the recording.
    const int64_t room = underLimit(reserve);
    if (ok && room > 4096) {
        ok = ::posix_fallocate(fd, 0, room) == 0;
        // Whether this file system gives a copied file's room back as it goes: without that,
        // completing the file needs as much room again as the blocks take.
        if (ok && releases)
            *releases = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, room - 4096, 4096) == 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

std::optional<RecordingJournal::State> RecordingJournal::read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::vector<uint8_t> bytes;
    // Far more than a plan of the most streams a reader takes: anything longer is held room.
    constexpr size_t kMost = 24 + 16 * static_cast<size_t>(kMaxBlocks) + 2 * kSlotBytes;
    if (::fstat(fd, &st) == 0 && st.st_size >= 8) {
        bytes.resize(std::min<size_t>(static_cast<size_t>(st.st_size), kMost));
        if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    ::close(fd);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "JRFr", 4) != 0)
        return std::nullopt;
    State state;
    state.headerLength = getLE(bytes.data() + 4);
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 8, "JRFs", 4) != 0)
        return state;
    const uint32_t count = getLE(bytes.data() + 16);
    const size_t planEnd = 20 + 16 * static_cast<size_t>(count);
    if (count > kMaxBlocks || bytes.size() < planEnd + 4 ||
        checksum(bytes.data() + 8, planEnd - 8) != getLE(bytes.data() + planEnd))
        return state; // a plan cut short: nothing was given back under it
    Plan plan;
    plan.endTime = getLE(bytes.data() + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + 20 + 16 * static_cast<size_t>(i);
        plan.blocks.push_back({getLE(b), getLE(b + 4), getLE(b + 8), getLE(b + 12)});
    }
    state.plan = std::move(plan);
    // The newest whole slot says how far the capture got.
    for (size_t s = 0; s < 2; ++s) {
        const size_t at = planEnd + 4 + s * kSlotBytes;
        if (bytes.size() < at + kSlotBytes)
            break;
        const uint8_t* slot = bytes.data() + at;
        if (checksum(slot, 8) != getLE(slot + 8) || getLE(slot) == 0)
            continue;
        if (getLE(slot) > state.sequence) {
            state.sequence = getLE(slot);
            state.copied = getLE(slot + 4);
        }
    }
    return state;
}

RecordingJournal::~RecordingJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RecordingJournal::open()
{
    if (fd_ < 0)
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0;
}

bool RecordingJournal::writePlan(const Plan& plan)
{
    if (plan.blocks.size() > kMaxBlocks || !open())
        return false;
    // The held room is given back first: the plan and the copy need it on a full disk.
    if (::ftruncate(fd_, 8) != 0)
        return false;
    std::vector<uint8_t> bytes(12 + 16 * plan.blocks.size() + 4);
    std::memcpy(bytes.data(), "JRFs", 4);
    putLE(bytes.data() + 4, plan.endTime);
    putLE(bytes.data() + 8, static_cast<uint32_t>(plan.blocks.size()));
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        uint8_t* b = bytes.data() + 12 + 16 * i;
        putLE(b, plan.blocks[i].id);
        putLE(b + 4, plan.blocks[i].size);
        putLE(b + 8, plan.blocks[i].messages);
        putLE(b + 12, plan.blocks[i].initLength);
    }
    putLE(bytes.data() + bytes.size() - 4, checksum(bytes.data(), bytes.size() - 4));
    if (!writeAt(fd_, bytes.data(), bytes.size(), 8) || ::fdatasync(fd_) != 0)
        return false;
    slotsAt_ = 8 + bytes.size();
    sequence_ = 0;
    return true;
}

bool RecordingJournal::resume(const State& state)
{
    if (!state.plan || !open())
        return false;
    slotsAt_ = 24 + 16 * static_cast<uint64_t>(state.plan->blocks.size());
    sequence_ = state.sequence;
    return true;
}

bool RecordingJournal::markCopied(uint64_t copied)
{
    if (fd_ < 0 || slotsAt_ == 0 || copied > 0xFFFFFFFFull)
        return false;
    uint8_t slot[kSlotBytes];
    ++sequence_;
    putLE(slot, sequence_);
    putLE(slot + 4, static_cast<uint32_t>(copied));
    putLE(slot + 8, checksum(slot, 8));
    // In turn: the slot not being written still holds the last good mark.
    const off_t at = static_cast<off_t>(slotsAt_ + (sequence_ % 2) * kSlotBytes);
    return writeAt(fd_, slot, sizeof slot, at) && ::fdatasync(fd_) == 0;
}

bool RecordingJournal::remove()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

uint64_t RecordingJournal::completeLength(uint32_t headerLength, const Plan& plan)
{
    uint64_t length = static_cast<uint64_t>(headerLength) + 8;
    for (const Block& b : plan.blocks)
        length += 8 + static_cast<uint64_t>(b.size);
    return length;
}
