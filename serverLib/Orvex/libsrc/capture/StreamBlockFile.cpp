#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdio>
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
    if (!file_ || !initWritten_)
        return false;
    const long start = static_cast<long>(size_);
    bool ok = std::fseek(file_, start, SEEK_SET) == 0 && putU32(file_, time) && putU32(file_, 0) && body &&
              body(file_);
    const long end = ok ? std::ftell(file_) : -1;
    if (ok && end >= start + 8) {
        const uint64_t payload = static_cast<uint64_t>(end - start - 8);
        ok = payload <= std::numeric_limits<uint32_t>::max() && std::fseek(file_, start + 4, SEEK_SET) == 0 &&
             putU32(file_, static_cast<uint32_t>(payload));
    } else {
        ok = false;
    }
    if (!ok) {
        // Drop what this message wrote: the next one starts where it started.
        std::clearerr(file_);
        std::fflush(file_);
        if (ftruncate(fileno(file_), start) != 0)
            std::clearerr(file_);
        return false;
    }
    ++messages_;
    size_ = static_cast<uint64_t>(end);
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
    return !std::ferror(capture);
}
