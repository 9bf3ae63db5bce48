/*
 * Finishes a capture by copying its block files behind the header, resuming from the last length
 * known to be on disk. run cuts the file back to that point, skips blocks already whole and hands
 * the running position to copyBlock, which advances it chunk by chunk. At intervals the order is
 * sync, journal mark, then release of the copied source bytes; changing it could lose the only
 * copy. Source files and journal go only after the size field is synced.
 */
#include "serverLib/Orvex/libsrc/capture/CaptureCompletion.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileBytes.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using capturefile::putLE;
using capturefile::writeAt;
using capturefile::readAt;

constexpr size_t kChunk = 65536;

} // namespace

CaptureCompletion::CaptureCompletion(int captureFd, uint32_t headerLength, RecordingJournal::Plan plan,
                                     std::string streamFileBase, RecordingJournal* journal)
    : fd_(captureFd), headerLength_(headerLength), plan_(std::move(plan)), base_(std::move(streamFileBase)),
      journal_(journal)
{
}

std::string CaptureCompletion::blockPath(const std::string& streamFileBase, uint32_t id)
{
    return streamFileBase + std::to_string(id) + ".dat";
}

bool CaptureCompletion::fail(const std::string& what, int error)
{
    failedAt_ = what;
    // A zero errno becomes EIO, so a failed run never reports error 0.
    error_ = error != 0 ? error : EIO;
    return false;
}

bool CaptureCompletion::mark(uint64_t at)
{
    // The sync comes first, so that a mark never vouches for bytes a crash could still lose.
    if (::fdatasync(fd_) != 0)
        return fail("syncing the capture", errno);
    if (journal_ && !journal_->markCopied(at))
        return fail("marking the journal", errno);
    return true;
}

bool CaptureCompletion::run(uint64_t copied, const Progress& progress)
{
    const uint64_t total = RecordingJournal::completeLength(headerLength_, plan_);
    // The size field has 32 bits; checking here refuses an overlong capture before the file is
    // touched.
    if (total > 0xFFFFFFFFull)
        return fail("sizing the capture", EFBIG);
    // Whatever lies past the last mark may be torn: it is written again.
    uint64_t at = copied < static_cast<uint64_t>(headerLength_) + 8 ? headerLength_ : std::min(copied, total);
    if (::ftruncate(fd_, static_cast<off_t>(at)) != 0)
        return fail("cutting the capture back to its last mark", errno);
    // With a 1000-byte header, end time and stream count fill bytes 1000 to 1007 and the first
    // block starts at 1008. A mark of at least 1008 means both are already on disk.
    if (at == headerLength_) {
        uint8_t head[8];
        putLE(head, plan_.endTime);
        putLE(head + 4, static_cast<uint32_t>(plan_.blocks.size()));
        if (!writeAt(fd_, head, sizeof head, at))
            return fail("writing the end time", errno);
        at += sizeof head;
    }
    uint64_t blockStart = static_cast<uint64_t>(headerLength_) + 8;
    for (size_t i = 0; i < plan_.blocks.size(); ++i) {
        const uint64_t blockEnd = blockStart + 8 + plan_.blocks[i].size;
        // A block that ends at or before the resume position is skipped without opening its file.
        if (at < blockEnd && !copyBlock(i, blockStart, at, progress))
            return false;
        blockStart = blockEnd;
    }
    uint8_t size[4];
    putLE(size, static_cast<uint32_t>(total));
    if (!writeAt(fd_, size, sizeof size, capture::kSizeOffset))
        return fail("writing the size field", errno);
    // Until this sync succeeds, the block files and journal must stay, as a later run may need
    // them.
    if (::fdatasync(fd_) != 0)
        return fail("syncing the capture", errno);
    // The capture is whole on disk: what it was made from can go, the journal last.
    for (const RecordingJournal::Block& b : plan_.blocks)
        ::unlink(blockPath(base_, b.id).c_str());
    if (journal_)
        journal_->remove();
    return true;
}

bool CaptureCompletion::copyBlock(size_t index, uint64_t blockStart, uint64_t& at, const Progress& progress)
{
    const RecordingJournal::Block& b = plan_.blocks[index];
    const std::string path = blockPath(base_, b.id);
    // A resume position inside the 8-byte head rewrites the whole head, since the data must start
    // right behind it.
    if (at < blockStart + 8) {
        uint8_t head[8];
        putLE(head, b.id);
        putLE(head + 4, b.size);
        if (!writeAt(fd_, head, sizeof head, blockStart))
            return fail("writing the head of " + path, errno);
        at = blockStart + 8;
    }
    // Write access is needed for punching holes, although the contents are only read here.
    const int in = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (in < 0)
        return fail("opening " + path, errno);
    // Punched holes keep the file's size, so this check still holds when a later run resumes a
    // partly released block.
    struct stat st {};
    if (::fstat(in, &st) != 0 || static_cast<uint64_t>(st.st_size) < b.size) {
        ::close(in);
        return fail("reading " + path + " (shorter than its block)", ENODATA);
    }
    const uint64_t countAt = static_cast<uint64_t>(b.initLength) + 4;
    uint8_t count[4];
    putLE(count, b.messages);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunk]);
    // Position within the block's data: for a block at 1008 and a resume at 525304, 525304 - 1008
    // - 8 gives 524288, so released bytes are not read again.
    uint64_t offset = at - blockStart - 8;
    uint64_t released = offset; // bytes before it may already be given back
    bool punch = journal_ != nullptr;
    while (offset < b.size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, b.size - offset));
        if (!readAt(in, buffer.get(), n, offset)) {
            // Saved before close, which may overwrite errno.
            const int e = errno;
            ::close(in);
            return fail("reading " + path, e);
        }
        // The final message count, laid over the count the block file held while it grew.
        for (uint64_t k = 0; k < 4; ++k)
            if (countAt + k >= offset && countAt + k < offset + n)
                buffer[countAt + k - offset] = count[k];
        if (!writeAt(fd_, buffer.get(), n, at)) {
            const int e = errno;
            ::close(in);
            return fail("writing the block of " + path + " into the capture", e);
        }
        at += n;
        offset += n;
        // Marks fall every 512 KiB and at the block's end: a 600000-byte block copied from its
        // start is marked at offsets 524288 and 600000.
        if (offset - released < kMarkEvery && offset < b.size)
            continue;
        if (!mark(at)) {
            ::close(in);
            return false;
        }
        // Marked on disk: the copied bytes' room goes back, where the file system allows it.
        if (punch && ::fallocate(in, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(released),
                                 static_cast<off_t>(offset - released)) != 0)
            punch = false;
        // Moves on even when no hole was punched; a refused punch ends the attempts for this block
        // only.
        released = offset;
        if (progress)
            progress(static_cast<uint32_t>(index + (offset == b.size ? 1 : 0)), at);
    }
    ::close(in);
    return true;
}
