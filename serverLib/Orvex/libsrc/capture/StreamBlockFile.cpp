#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using capturefile::getLE;
using capturefile::putLE;
using capturefile::readAt;
using capturefile::writeAt;

constexpr size_t kChunk = 65536;

bool putU32At(int fd, uint32_t v, off_t offset)
{
    uint8_t b[4];
    putLE(b, v);
    return writeAt(fd, b, 4, offset);
}

} // namespace

StreamBlockFile::StreamBlockFile(std::string path) : path_(std::move(path))
{
    file_ = std::fopen(path_.c_str(), "w+b");
}

StreamBlockFile::~StreamBlockFile()
{
    if (scratch_)
        std::fclose(scratch_);
    std::free(scratchData_);
    if (file_) {
        std::fclose(file_);
        if (!keep_)
            ::unlink(path_.c_str());
    }
}

std::unique_ptr<StreamBlockFile> StreamBlockFile::reopen(std::string path, uint64_t* unreadable)
{
    if (unreadable)
        *unreadable = 0;
    std::unique_ptr<StreamBlockFile> block(new StreamBlockFile());
    block->path_ = std::move(path);
    block->file_ = std::fopen(block->path_.c_str(), "r+b");
    if (!block->file_)
        return nullptr;
    // Until it is known whole, a failure leaves the file where it was.
    block->keep_ = true;
    const int fd = fileno(block->file_);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    uint8_t head[8];
    if (length < 8 || !readAt(fd, head, 4, 0))
        return nullptr;
    const uint64_t initLength = getLE(head);
    if (4 + initLength + 4 > length)
        return nullptr;
    uint64_t at = 8 + initLength;
    uint32_t count = 0, last = 0;
    bool zeros = false;
    while (at + 8 <= length && readAt(fd, head, 8, static_cast<off_t>(at))) {
        if (getLE(head) == 0 && getLE(head + 4) == 0) {
            zeros = true;
            break;
        }
        const uint64_t end = at + 8 + getLE(head + 4);
        if (end > length)
            break;
        last = std::max(last, getLE(head));
        ++count;
        at = end;
    }
    if (zeros) {
        // Bytes lost to the file system, not a message cut short: they are told, and the file
        // is left as it is for whoever looks at it.
        if (count == 0 && initLength == 0)
            return nullptr;
        if (unreadable)
            *unreadable = length - at;
    } else if (at < length && ::ftruncate(fd, static_cast<off_t>(at)) != 0) {
        // The message cut short by the program's end goes; the block is whole again.
        return nullptr;
    }
    block->initLength_ = static_cast<uint32_t>(initLength);
    block->messages_ = count;
    block->lastTime_ = last;
    block->size_ = at;
    block->initWritten_ = true;
    block->initWhole_ = true;
    block->keep_ = false;
    return block;
}

bool StreamBlockFile::writeInit(const Body& init)
{
    if (!file_ || initWritten_)
        return false;
    initWritten_ = true;
    // Init length is patched once the stream has written its state.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite("\0\0\0\0", 1, 4, file_) != 4)
        return false;
    if (init && !init(file_))
        return false;
    if (std::fflush(file_) != 0 || std::ferror(file_))
        return false;
    const long end = std::ftell(file_);
    if (end < 4 || static_cast<uint64_t>(end - 4) > std::numeric_limits<uint32_t>::max())
        return false;
    initLength_ = static_cast<uint32_t>(end - 4);
    messages_ = 0;
    // From here on the file is written through its descriptor only, never through a buffer.
    const int fd = fileno(file_);
    if (!putU32At(fd, initLength_, 0) || !putU32At(fd, 0, end))
        return false;
    size_ = static_cast<uint64_t>(end) + 4;
    initWhole_ = true;
    return true;
}

bool StreamBlockFile::addMessage(uint32_t time, const Body& body)
{
    if (!file_ || !initWritten_ || !body)
        return false;
    // The payload is built in memory first, so the block file only ever grows by whole
    // messages, in one write at its end.
    if (!scratch_)
        scratch_ = open_memstream(&scratchData_, &scratchSize_);
    if (!scratch_)
        return false;
    std::fseek(scratch_, 8, SEEK_SET);
    std::clearerr(scratch_);
    const bool built = body(scratch_) && std::fflush(scratch_) == 0 && !std::ferror(scratch_);
    const long end = built ? std::ftell(scratch_) : -1;
    if (end < 8 || static_cast<uint64_t>(end - 8) > std::numeric_limits<uint32_t>::max())
        return false;
    const size_t payload = static_cast<size_t>(end - 8);
    putLE(reinterpret_cast<uint8_t*>(scratchData_), time);
    putLE(reinterpret_cast<uint8_t*>(scratchData_) + 4, static_cast<uint32_t>(payload));
    const int fd = fileno(file_);
    if (!writeAt(fd, scratchData_, payload + 8, static_cast<off_t>(size_))) {
        // Drop what reached the file: the next message starts where this one started.
        const bool cut = ::ftruncate(fd, static_cast<off_t>(size_)) == 0;
        (void)cut;
        return false;
    }
    ++messages_;
    lastTime_ = std::max(lastTime_, time);
    size_ += 8 + payload;
    return true;
}

bool StreamBlockFile::appendTo(FILE* capture, uint32_t streamId)
{
    if (!file_ || !initWritten_ || !capture)
        return false;
    if (size_ > std::numeric_limits<uint32_t>::max())
        return false;
    const int fd = fileno(file_);
    if (!putU32At(fd, messages_, static_cast<off_t>(initLength_) + 4))
        return false;
    uint8_t head[8];
    putLE(head, streamId);
    putLE(head + 4, static_cast<uint32_t>(size_));
    if (std::fwrite(head, 1, 8, capture) != 8)
        return false;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (uint64_t at = 0; at < size_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size_ - at));
        if (!readAt(fd, buffer.get(), want, static_cast<off_t>(at)) ||
            std::fwrite(buffer.get(), 1, want, capture) != want)
            return false;
        at += want;
    }
    return std::fflush(capture) == 0 && !std::ferror(capture);
}
