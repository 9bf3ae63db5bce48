#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace {

bool putU32(FILE* f, uint32_t v)
{
    DiskIO d(diskWrite, f);
    d.u32(v);
    return d.ok();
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
        ::unlink(path_.c_str());
    }
}

bool StreamBlockFile::writeInit(const Body& init)
{
    if (!file_ || initWritten_)
        return false;
    initWritten_ = true;
    // Init length is patched once the stream has written its state.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !putU32(file_, 0))
        return false;
    if (init && !init(file_))
        return false;
    const long end = std::ftell(file_);
    if (end < 4 || static_cast<uint64_t>(end - 4) > std::numeric_limits<uint32_t>::max())
        return false;
    initLength_ = static_cast<uint32_t>(end - 4);
    messages_ = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !putU32(file_, initLength_) || std::fseek(file_, 0, SEEK_END) != 0 ||
        !putU32(file_, 0))
        return false;
    size_ = static_cast<uint64_t>(end) + 4;
    return !std::ferror(file_);
}

bool StreamBlockFile::addMessage(uint32_t time, const Body& body)
{
    if (!file_ || !initWritten_ || !body)
        return false;
    // The payload is written into memory first, so the block file only ever grows by whole
    // messages, in one write and without seeking back to patch the length.
    if (!scratch_)
        scratch_ = open_memstream(&scratchData_, &scratchSize_);
    if (!scratch_)
        return false;
    std::rewind(scratch_);
    std::clearerr(scratch_);
    const bool built = body(scratch_) && std::fflush(scratch_) == 0 && !std::ferror(scratch_);
    const long payload = built ? std::ftell(scratch_) : -1;
    if (payload < 0 || static_cast<uint64_t>(payload) > std::numeric_limits<uint32_t>::max())
        return false;
    uint8_t head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<uint8_t>(time >> (8 * i));
        head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(payload) >> (8 * i));
    }
    const size_t n = static_cast<size_t>(payload);
    bool ok = std::fwrite(head, 1, sizeof head, file_) == sizeof head &&
              (n == 0 || std::fwrite(scratchData_, 1, n, file_) == n);
    if (!ok) {
        // Drop what reached the file: the next message starts where this one started.
        std::clearerr(file_);
        std::fflush(file_);
        if (ftruncate(fileno(file_), static_cast<off_t>(size_)) != 0 ||
            std::fseek(file_, static_cast<long>(size_), SEEK_SET) != 0)
            std::clearerr(file_);
        return false;
    }
    ++messages_;
    size_ += sizeof head + n;
    return true;
}

bool StreamBlockFile::appendTo(FILE* capture, uint32_t streamId)
{
    if (!file_ || !initWritten_ || !capture)
        return false;
    if (size_ > std::numeric_limits<uint32_t>::max())
        return false;
    if (std::fseek(file_, static_cast<long>(initLength_) + 4, SEEK_SET) != 0 || !putU32(file_, messages_) ||
        std::fflush(file_) != 0)
        return false;
    if (!putU32(capture, streamId) || !putU32(capture, static_cast<uint32_t>(size_)))
        return false;
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        return false;
    uint64_t left = size_;
    char buffer[4096];
    while (left > 0) {
        const size_t want = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
        if (std::fread(buffer, 1, want, file_) != want || std::fwrite(buffer, 1, want, capture) != want)
            return false;
        left -= want;
    }
    // Messages are appended where the block ends.
    if (std::fseek(file_, 0, SEEK_END) != 0)
        return false;
    return !std::ferror(capture);
}
