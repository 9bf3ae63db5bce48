#pragma once

#include "common/LogHandle.h"
#include "platform/sync/Event.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class OrvexClock;
class StreamMsg;

// Instant replay of a live session: every stream of the live instance is wrapped, the records
// it receives are kept in memory, and every half interval the streams' states are saved into a
// snapshot file (the three newest are kept). On request a complete capture file is written from
// the oldest snapshot's init blocks and every record buffered since, ready to be played back in
// a second instance while the live one goes on. Snapshots and replay files live in a private
// folder of the ring's own.
class FifoController {
public:
    class StreamData;

    // Registered on the wrapped stream: keeps each record it is told of.
    class StreamDataCallback : public NotificationCallback {
    public:
        explicit StreamDataCallback(StreamData* owner) : owner_(owner) {}
        void notify() override;
        // Nothing is kept after this.
        void detach();

    private:
        std::mutex mutex_;     // guards owner_
        StreamData* owner_;    // null once detached
    };

    // Stands in for one wrapped stream: its init block comes from a snapshot file, its records
    // from the buffer, and the one callback registered on it is a replay file's recorder.
    class StreamData : public ServerStream {
    public:
        // One buffered record and whether its notification carried data.
        struct Buffered {
            std::shared_ptr<StreamMsg> record; // as the wrapped stream announced it
            bool hadData;                      // the data pointer was set (Wi-Fi kinds depend on it)
        };

        // Registers its own callback on the wrapped stream at once.
        StreamData(ServerStream* wrapped);
        // Deregisters its own callback from the wrapped stream.
        ~StreamData() override;
        StreamData(const StreamData&) = delete;
        StreamData& operator=(const StreamData&) = delete;

        // ServerStream: the wrapped stream's type and id; the snapshot's init block.
        int getRequestType() override { return requestType_; }
        int getStreamId() override { return streamId_; }
        // Copies the snapshot block (nothing when its length is 0).
        void serialize(FILE* out) override;
        // Keeps the one callback given (a recorder's), replacing any earlier one.
        void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
        void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

        ServerStream* wrapped() const { return wrapped_; }
        void append(std::shared_ptr<StreamMsg> record, bool hadData);
        // Drops, from the front, every record stamped at or before the time.
        void trimThrough(uint32_t time);
        // The init block serialize hands out: length bytes at offset of file (not owned).
        void setSnapshotBlock(FILE* file, int64_t offset, uint32_t length);
        // Tells the registered callback of every buffered record, in order.
        void replayRecords();
        size_t recordCount();

    private:
        ServerStream* wrapped_;                           // the library's stream, not owned
        int requestType_;                                 // its type
        int streamId_;                                    // its id
        std::shared_ptr<StreamDataCallback> own_;         // registered on the wrapped stream
        std::shared_ptr<NotificationCallback> recorder_;  // the replay file's recorder callback
        FILE* snapshotFile_ = nullptr;                    // the block's file while a replay is written
        int64_t snapshotOffset_ = 0;                      // where the block starts
        uint32_t snapshotLength_ = 0;                     // its length; 0: none
        std::mutex lock_;                                 // guards records_
        std::list<Buffered> records_;                     // arrival order
    };

    // What a replay file's recorder reads of the live instance (fresh at each replay).
    using LibraryView = std::function<RecordController::Library()>;

    static constexpr int kKeptSnapshots = 3;

    // intervalSeconds: the replay length asked for; snapshots every interval x 500 ms.
    FifoController(LibraryView library, int intervalSeconds, std::shared_ptr<OrvexClock> clock);
    // Stops the thread, removes every snapshot file of the run and the wrappers.
    virtual ~FifoController();
    FifoController(const FifoController&) = delete;
    FifoController& operator=(const FifoController&) = delete;

    void addStream(ServerStream* stream);
    // Starts the snapshot thread; false when it could not be started.
    bool start();
    // Writes a capture file from the oldest snapshot on; 0 and the path on success, 2 without a
    // snapshot, the recorder's start error (27 to 32) otherwise; the path is empty whenever no
    // complete file was written.
    int writeReplayFile(const wchar_t* settingsFile, uint64_t consoleVersion, wchar_t** configFiles,
                        std::wstring* path);
    // The oldest snapshot's time; 0 without one.
    time_t getOldestSnapshotTime();

    // The private folder of snapshots and replay files; empty when it could not be made.
    const std::string& folder() const { return folder_; }
    // Snapshot files kept now, oldest first.
    std::vector<std::string> snapshotPaths();

private:
    struct Snapshot {
        uint32_t time = 0;                                     // when it was taken
        std::string path;                                      // its file
        std::map<uint32_t, std::pair<int64_t, uint32_t>> blocks; // stream id -> (offset, length)
    };

    void snapshotThread();
    void takeSnapshot();
    std::string uniqueReplayPath();

    LogHandle log_;                                    // bv.serialize
    LibraryView library_;                              // the live instance's view
    int interval_;                                     // seconds
    std::shared_ptr<OrvexClock> clock_;                // snapshot times and waits
    platform::Event stop_;                             // asks the thread to end
    std::thread thread_;                               // the snapshot thread once started
    std::string folder_;                               // private folder (mode 0700)
    uint32_t runNumber_ = 0;                           // names this run's snapshot files
    int sequence_ = 0;                                 // the last snapshot's number

    std::mutex lock_;                                  // snapshots, snapshot and replay writing
    std::list<Snapshot> snapshots_;                    // oldest first, at most kKeptSnapshots
    std::map<uint32_t, std::unique_ptr<StreamData>> streams_; // by stream id
};
