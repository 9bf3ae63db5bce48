#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/SnapShotCaptureInfo.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotRequestNotification.h"
#include "serverLib/Qeb/QebStream.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NotificationCallback;
class Qeb;
class SnapshotBufferParams;
class SnapshotBufferRequestImpl;

// One snapshot-buffer capture: a request per centre frequency, run one after the other, each
// snapshot's records in its own .sbc file, every finished file moved into one zip archive with a
// description of the request.
class SnapshotBufferReqHandler final : public SnapshotRequestNotification {
public:
    // The sensor information text written after the request's description.
    using InfoText = std::function<std::wstring()>;
    // The local time the archive is named after.
    using Clock = std::function<time_t()>;

    // Starts the capture at once (see status codes of SnapShotCaptureInfo).
    SnapshotBufferReqHandler(Qeb* qeb, const SnapshotBufferParams& params,
                             std::shared_ptr<NotificationCallback> callback, InfoText infoText, Clock clock);
    SnapshotBufferReqHandler(const SnapshotBufferReqHandler&) = delete;
    SnapshotBufferReqHandler& operator=(const SnapshotBufferReqHandler&) = delete;
    ~SnapshotBufferReqHandler();

    // The centres of a capture: passes from start to stop in steps, until count are listed.
    static std::vector<uint32_t> centres(uint32_t start, uint32_t stop, uint32_t step, uint32_t count);
    // "SensorBuffers_yyyy_MM_dd__HH_mm_ss.zip" of a local time, the hour on 24 hours.
    static std::string archiveName(time_t localTime);
    // The nine description lines, CR LF, and the sensor text.
    static std::wstring requestContents(const SnapshotBufferParams& params, const std::wstring& sensorText);

    void notifyRequest(QebEvent* event, int resultType, int systemError) override;
    // Ends the capture; with deleteArchive the archive goes too.
    void stop(bool deleteArchive);
    bool running();
    SnapShotCaptureInfo info();
    std::string archivePath();

private:
    void startNext();          // under lock_
    void announce();           // under lock_
    void cleanUp();
    void closeArchive();       // under lock_
    // Adds a file under its own name and deletes it from the folder; false when that failed.
    bool addToArchive(const std::string& path);
    // Ends the capture after a failure: the stream closed, nothing running.
    void fail(int status, int error);

    LogHandle log_;                                          // bv.orvex
    platform::CriticalSection lock_;                         // guards everything below
    Qeb* qeb_;                                               // the sensor, not owned
    std::string archivePath_;                                // the zip archive
    void* archive_ = nullptr;                                // the open archive (minizip handle)
    std::string folder_;                                     // target folder, with its separator
    int sequence_ = 0;                                       // file counter, from 1
    bool running_ = true;                                    // from start to the end of the capture
    std::vector<std::unique_ptr<SnapshotBufferRequestImpl>> requests_; // one per snapshot
    size_t current_ = 0;                                     // index of the running request
    QebStreamPtr stream_;                                    // the running snapshot's stream
    SnapShotCaptureInfo info_;                               // progress
    CallbackList callbacks_;                                 // new ones at the front
    std::string currentFile_;                                // the running snapshot's file
};
