/*
 * Stores the records of one snapshot in a file and reports the outcome to its handler. openFile
 * must come before the first record, since writeStreamMsg drops records while no file is open; the
 * record with moreFollows 0 closes the file and ends the snapshot. The handler is called with
 * lock_ held, so detachHandler waits for a call under way and none follows it.
 */
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotBufferRequestImpl.h"

#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotRequestNotification.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/SnapshotBufferData.h"

#include <cerrno>
#include <mutex>

SnapshotBufferRequestImpl::SnapshotBufferRequestImpl(std::string path, SnapshotRequestNotification* handler)
    : handler_(handler), path_(std::move(path))
{
}

SnapshotBufferRequestImpl::~SnapshotBufferRequestImpl()
{
    deleteFile();
}

bool SnapshotBufferRequestImpl::openFile()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    closeFile();
    std::remove(path_.c_str());
    errno = 0;
    // The x mode refuses a file that already exists, so the old one must be removed first.
    file_ = std::fopen(path_.c_str(), "wbx");
    return file_ != nullptr;
}

void SnapshotBufferRequestImpl::closeFile()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void SnapshotBufferRequestImpl::deleteFile()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    deleting_ = true;
    closeFile();
    // An unfinished snapshot's file goes, also one an event already closed.
    if (!complete_)
        std::remove(path_.c_str());
}

void SnapshotBufferRequestImpl::detachHandler()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    handler_ = nullptr;
}

bool SnapshotBufferRequestImpl::done()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // Also set by a closing event, so true does not prove a complete file.
    return done_ != 0;
}

void SnapshotBufferRequestImpl::writeStreamMsg(std::shared_ptr<StreamMsg> msg)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    const auto* record = dynamic_cast<const SnapshotBufferData*>(msg.get());
    if (!record || !file_ || deleting_)
        return;
    const size_t length = record->bytes ? record->length : 0;
    errno = 0;
    const size_t written = length ? std::fwrite(record->bytes.get(), 1, length, file_) : 0;
    bytesWritten_ = static_cast<uint32_t>(written);
    if (written != length) {
        // Read before closeFile, which may change errno.
        const int error = errno != 0 ? errno : EIO;
        closeFile();
        if (handler_)
            handler_->notifyRequest(nullptr, 4, error);
        return;
    }
    if (record->moreFollows == 0) {
        // Buffered bytes may fail to reach the disk only here, so the result of fclose decides
        // between complete and failed.
        const bool closedWell = std::fclose(file_) == 0;
        file_ = nullptr;
        done_ = 1;
        complete_ = closedWell;
        if (handler_)
            handler_->notifyRequest(nullptr, closedWell ? 1 : 4, closedWell ? 0 : (errno != 0 ? errno : EIO));
    }
}

void SnapshotBufferRequestImpl::notify(QebEvent* event)
{
    if (!event)
        return;
    std::lock_guard<platform::CriticalSection> guard(lock_);
    closeFile();
    // A snapshot already stored is not failed by its stream's end afterwards.
    const bool stored = complete_;
    int type = 0;
    // Only the top four bits count: 0x20000005 gives type 6, 0x30000000 gives 0.
    if ((event->code & 0xF0000000u) == 0x20000000u) {
        done_ = 1;
        type = 6;
    }
    if (deleting_) {
        std::remove(path_.c_str());
    } else if (handler_ && !stored) {
        handler_->notifyRequest(event, type, errno);
    }
}
