#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"

#include <cstdint>
#include <cstdio>
#include <string>

class SnapshotRequestNotification;

// One snapshot of a capture: writes every record of its stream, whole, to its .sbc file.
class SnapshotBufferRequestImpl : public SnapshotBufferRequest {
public:
    SnapshotBufferRequestImpl(std::string path, SnapshotRequestNotification* handler);
    SnapshotBufferRequestImpl(const SnapshotBufferRequestImpl&) = delete;
    SnapshotBufferRequestImpl& operator=(const SnapshotBufferRequestImpl&) = delete;
    // Deletes an unfinished file.
    ~SnapshotBufferRequestImpl() override;

    // Creates the file anew; false with errno set when that failed.
    bool openFile();
    // Closes and deletes the file; later records and events are ignored.
    void deleteFile();
    // The capture is gone: nothing is told any more.
    void detachHandler();

    // The sensor link's side.
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

    const std::string& path() const { return path_; }
    bool done();

private:
    void closeFile();

    platform::CriticalSection lock_;        // guards everything below
    int done_ = 0;                          // the last record was written
    SnapshotRequestNotification* handler_;  // the capture, not owned; null once detached
    FILE* file_ = nullptr;                  // open while records are written
    uint32_t bytesWritten_ = 0;             // of the last write
    const std::string path_;                // the snapshot's file
    bool deleting_ = false;                 // the file is being given up
    bool complete_ = false;                 // the last record was written and the file closed
};
