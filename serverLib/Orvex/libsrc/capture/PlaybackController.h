#pragma once

#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebStream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CaptureInfo;
class MonitoredBand;
class NotificationRelay;
class OrvexTask;
class ServerStream;
class StreamMsg;

// Plays a capture file back through the sensor link's interfaces: the library monitors its
// recorded bands and opens streams on them as it would live, and a thread of its own advances a
// play position one capture second per tick, handing each recorded record whose time has come
// to the request that opened its stream. Pause, resume, rate and seek (with the init blocks
// restored on a rewind) steer it.
class PlaybackController : public PlaybackData, public Qeb {
public:
    // The reader of one stream block; a plain one restores a cache's init block only.
    class PlaybackStream : public QebStream {
    public:
        PlaybackStream(PlaybackController* controller, QebStreamRequest* request, ServerStream* state,
                       uint32_t streamId, const StreamIndexEntry& entry);
        ~PlaybackStream() override;
        bool closeStream() override;
        // FFT readers deliver up to the seek target, the others up to the position.
        virtual bool usesSeekTarget() const { return false; }

        // Reads the payload at the file's position (length bytes, message time) into a record.
        virtual std::shared_ptr<StreamMsg> readRecord(uint32_t time, uint32_t length, uint32_t limit);
        // The init block through the stream object; delivery starts again at the first message.
        void processInitBlock();
        // Hands every message due by the position (or the limit) to the request.
        void processMessages(uint32_t position, uint32_t limit);
        // Walks the block's message headers once and reports each unreadable stretch (zeros, a
        // time outside the capture, a block cut short), so damage is told wherever playback starts.
        void scanForDamage();

        uint32_t streamId() const { return streamId_; }

    protected:
        // A message that cannot be read: logged and told to the console once per place.
        void reportDamage(int64_t at, const wchar_t* what);
        // Moves next_ to the first of the likely places where a message starts, else to the first
        // such place after at within reach; false when there is none.
        bool resumeAfter(int64_t at, std::initializer_list<int64_t> likely);
        bool messageStartsAt(int64_t pos);
        // A plausible message header at pos; after is where its message ends.
        bool headerAt(int64_t pos, int64_t* after);
        // What is wrong with a message header of this time and payload length; null when nothing.
        const wchar_t* headerDamage(uint32_t time, uint32_t length) const;

        PlaybackController* controller_;  // its player
        ServerStream* state_;             // whose init block it restores; may be null
        uint32_t streamId_;               // its block's id
        StreamIndexEntry entry_;          // where its block lies
        uint32_t lastTime_ = 0;           // time of the last message header read
        uint32_t lastLength_ = 0;         // payload length of the last message
        uint32_t delivered_ = 0;          // messages taken so far
        int64_t next_ = 0;                // file position of the next message header
        bool bodyFailed_ = false;         // the last readRecord could not read its payload
        std::set<int64_t> damaged_;       // message positions already reported

        friend class PlaybackController;
    };
    class streamFFT : public PlaybackStream {
    public:
        streamFFT(PlaybackController* controller, QebStreamRequest* request, ServerStream* state, uint32_t streamId,
                  const StreamIndexEntry& entry, uint32_t updateMs, bool highResolution);
        bool usesSeekTarget() const override { return true; }
        std::shared_ptr<StreamMsg> readRecord(uint32_t time, uint32_t length, uint32_t limit) override;

    private:
        uint32_t step_;       // seconds between sweeps; 0: every sweep is read
        bool highResolution_; // 12-bit records
        qeb::HwFftSubType subType_;
    };
    class streamAQ : public PlaybackStream {
    public:
        using PlaybackStream::PlaybackStream;
        std::shared_ptr<StreamMsg> readRecord(uint32_t time, uint32_t length, uint32_t limit) override;
    };
    class streamInt : public PlaybackStream {
    public:
        using PlaybackStream::PlaybackStream;
        std::shared_ptr<StreamMsg> readRecord(uint32_t time, uint32_t length, uint32_t limit) override;
        // The first and last times of a new-interferer event among all messages.
        void scanEventTimes();
        // The first new-interferer event among the messages not yet delivered; 0 if none.
        uint32_t nextEventTime();
        uint32_t firstEvent = 0; // 0: none
        uint32_t lastEvent = 0;

    private:
        // Walks messages from (position, delivered) and calls found with each event's time.
        template <class F> void eachEvent(int64_t from, uint32_t delivered, F found);
    };
    class streamWifi : public PlaybackStream {
    public:
        using PlaybackStream::PlaybackStream;
        std::shared_ptr<StreamMsg> readRecord(uint32_t time, uint32_t length, uint32_t limit) override;
    };

    // A seek waits this long for the playback thread at most.
    static constexpr std::chrono::seconds kSeekTimeout{60};

    PlaybackController(std::wstring captureFile, NotificationRelay* relay, bool deleteFileOnClose);
    ~PlaybackController() override;
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // Qeb
    qeb::OpenStatus openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                               const wchar_t* key, bool noDaemon) override;
    void setChannelMap(ChannelMap*) override {}
    QebStream* createEventStream(QebStreamRequest* request) override;
    RadioBand** getRadioBands(bool masterBands) override;
    ClassifierMap getClassifierMap() override { return {}; }
    bool isTemplateLoaded(uint32_t) override { return false; }
    std::vector<uint32_t> getLoadedTemplateIds() override { return {}; }
    bool setAntenna(qeb::AntennaSelect) override { return true; }
    std::shared_ptr<SensorStatus> getSensorStatus() override;
    std::shared_ptr<WifiNICs> getWifiNICs() override;
    std::shared_ptr<NsiClient[]> getClients(int* count) override;
    bool kickClient(const char*, uint16_t, uint8_t) override { return false; }
    bool setDebug(uint32_t) override { return false; }
    bool restartSensor(uint32_t) override { return false; }
    QebNSIConfigParams* getNSIConfigParams() override { return &nsiConfig; }
    uint32_t getNSIVersion() override;

    // A stream opened on a recorded monitored band (band known) or through the Qeb face.
    QebStream* createStream(QebStreamRequest* request, MonitoredBand* band);
    // The first recorded monitored band not handed out yet that holds centreKHz; null if none.
    MonitoredBand* takeMonitoredBand(uint32_t centreKHz);

    // Controls, from the library's thread.
    void play();
    void pause();
    // To start + seconds; false when the thread did not acknowledge in time or has ended.
    bool seek(int seconds);
    // Pauses at the start.
    void stop();
    void setPlaybackRate(int msPerCaptureSecond);
    void getCaptureInfo(CaptureInfo* info);
    uint32_t position();
    uint32_t getNextInterfererEventTime();
    bool hasPrevInterfererEvent();
    bool hasNextInterfererEvent();
    // Moves the capture to path (replacing a file there) without losing either on failure.
    bool saveAs(const std::wstring& path);
    // Tasks run every 15 s of capture time; an empty list detaches them.
    void setTaskList(std::vector<OrvexTask*> tasks);
    bool attachStateStream(ServerStream* stream);
    // Frees the readers attachStateStream made for stream (before the stream goes); false if none.
    bool detachStateStream(ServerStream* stream);
    // Marks every reader closing and waits up to 1000 ms for the thread to let them go.
    bool waitForStreamsClosed();
    void detachStream(PlaybackStream* stream);

private:
    enum Signal : unsigned { kStop = 1, kPlay = 2, kPause = 4, kSeek = 8 };
    void signal(unsigned s);
    void playbackThread();
    // Under the stream lock: every reader up to limit; then the tasks on a 15 s boundary.
    void deliverUpTo(uint32_t limit);
    void runTasks(uint32_t at);
    void resetTasks(uint32_t start);

    LogHandle log_;                        // bv.serialize
    NotificationRelay* relay_;             // receives the playback pulse and damage reports
    bool deleteFileOnClose_;               // the instant-replay file goes with the player

    std::mutex signalMutex_;               // guards what follows up to the thread
    std::condition_variable signalled_;    // a control or an acknowledgement
    unsigned pending_ = 0;                 // Signal bits not yet taken by the thread
    uint64_t seekRequests_ = 0;            // seeks asked for
    uint64_t seekAcks_ = 0;                // seeks acknowledged
    bool exited_ = false;                  // the thread has ended
    uint32_t seekTarget_ = 0;              // 0: no seek pending
    int interval_ = 1000;                  // wall ms per capture second
    std::thread thread_;

    std::mutex positionMutex_;             // guards position_
    uint32_t position_ = 0;                // the play position

    std::recursive_mutex streamLock_;      // readers, the shared file position and saving
    std::vector<std::unique_ptr<PlaybackStream>> streams_; // open readers (freed by closeStream)
    std::vector<std::unique_ptr<PlaybackStream>> closed_;  // closed during a delivery pass, freed after it
    int delivering_ = 0;                   // delivery passes running (the thread re-enters)
    streamInt* interferer_ = nullptr;      // the last interferer reader opened
    std::vector<std::wstring> damage_;     // damage found in a pass, told after it

    std::mutex taskLock_;                  // guards tasks_
    std::vector<OrvexTask*> tasks_;        // not owned

    std::vector<RadioBand*> radioTable_;   // null-terminated views
    std::vector<RadioBand*> masterTable_;
    std::vector<bool> handedOut_;          // per monitored band
    std::wstring settingsPath_;            // the extracted settings file; empty when none
    std::vector<std::wstring> configPaths_; // the extracted spectrum-view files
    std::vector<wchar_t*> configTable_;    // null-terminated view of configPaths_
};
