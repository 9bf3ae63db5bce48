#pragma once

#include "common/LogHandle.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CaptureHeader;
class CaptureInfo;
class MonitoredBand;
class NotificationRelay;
class Qeb;
class ServerStream;

// Records a live session into a capture file: the header at start, one temporary block file per
// stream while records arrive (written on the thread that delivers them), and at stop the blocks
// appended behind the header with the final length in the size field. After every record the
// stop criteria are checked and the console told once when they are met.
class RecordController {
public:
    // Free space left to the user in a folder; false when it cannot be measured.
    using FreeSpace = std::function<bool(const std::string& folder, uint64_t* bytes)>;

    // What the recorder reads of the library instance it records.
    struct Library {
        Qeb* sensor = nullptr;                     // the session; its records are only read
        bool master = true;                        // the instance is the sensor's master
        std::vector<MonitoredBand*> bands;         // the sensor's monitored bands, band-list order
        NotificationRelay* relay = nullptr;        // where "Record stop criteria met" goes
        uint32_t initTime = 0;                     // when the background streams last opened
        std::function<time_t()> now;               // the library's clock (time limit, status)
        FreeSpace freeSpace;                       // empty: statvfs of the folder
        // Told after each part of the stop's copy is on disk (tests end the program there).
        std::function<void(uint32_t blocksCopied, uint64_t length)> copied;
    };

    // Writes one stream's block file: its init block when it joins the stream, then nothing; the
    // four kinds below add one message per record.
    class Callback : public NotificationCallback, public std::enable_shared_from_this<Callback> {
    public:
        Callback(RecordController* recorder, ServerStream* stream);
        ~Callback() override;
        void notify() override {}
        // Writes the init block and registers with the stream in one step, so every record the
        // stream applies is either in the block's state or one of its messages.
        void join();

        // The recorded stream; null once released.
        ServerStream* stream() const;
        uint32_t streamId() const { return streamId_; }
        StreamBlockFile& block() { return block_; }
        // No message is written after this; the recorder calls it before it takes the block.
        void detach();
        // Deregisters from the stream and forgets it, keeping the block; called while the stream
        // still lives. Returns whether it was still attached.
        bool release();

    protected:
        // One message of the notification's record at the current version; write(file) writes
        // the payload. Does nothing without a record or after detach.
        void addMessage(const std::function<bool(FILE*)>& write);

    private:
        mutable std::mutex mutex_;            // guards recorder_, stream_ and the block file
        RecordController* recorder_;          // null once detached
        ServerStream* stream_;                // the recorded stream, not owned; null once released
        uint32_t streamId_;                   // its id in the capture
        StreamBlockFile block_;               // stream file base + id + ".dat"
    };
    // Hardware FFT records: the record's own body (8- or 12-bit points).
    class cbFFT : public Callback {
    public:
        using Callback::Callback;
        void notify() override;
    };
    // SMC air-quality records.
    class cbAQ : public Callback {
    public:
        using Callback::Callback;
        void notify() override;
    };
    // Interferer events.
    class cbInt : public Callback {
    public:
        using Callback::Callback;
        void notify() override;
    };
    // Wi-Fi events, stored with the event kind the sensor sent.
    class cbWifi : public Callback {
    public:
        using Callback::Callback;
        void notify() override;
    };

    static constexpr int64_t kMinStartSpace = 10485760; // bytes free needed to start
    static constexpr int64_t kMaxBytes = 524288000;     // absolute size cap
    // Room held back in the journal while recording, given back to complete the file.
    static constexpr int64_t kCompletionReserve = 1048576;
    // The journal beside the capture while it records and until it is whole (RecordingJournal):
    // a capture whose recording or stop was cut short is completed with its help.
    static std::wstring journalPath(const std::wstring& streamFileBase) { return streamFileBase + L"recording"; }
    // What the temporary files of a capture are named after: its path up to the file name's
    // last dot (or the whole path and a dot), at most 244 characters.
    static std::wstring streamFileBaseOf(const std::wstring& capturePath);

    RecordController(Library library, const wchar_t* capturePath, int stopMode, int stopLimit,
                     const wchar_t* settingsFile, uint64_t consoleVersion, wchar_t** spectrumConfigFiles);
    virtual ~RecordController();
    RecordController(const RecordController&) = delete;
    RecordController& operator=(const RecordController&) = delete;

    // Opens the file and writes the header; 0 or 27 to 32 (qeb::OpenStatus).
    int start(time_t now);
    // Records the stream (request type 11 is left out).
    void addStream(ServerStream* stream);
    // The stream is about to go: its block keeps what it recorded and takes no more. The owner
    // calls this for every recorded stream before freeing it.
    void releaseStream(ServerStream* stream);
    void armStopCriteria();
    // Completes and closes the file, or deletes it when the header never completed. False when
    // a completed file could not be written whole: the file, its journal and its block files then
    // stay as they are, and the next reader that opens the capture completes it.
    bool stop(time_t now);
    // Started and not yet stopped.
    bool recording() const { return file_ != nullptr && headerComplete_; }
    // The recording's part of info.
    void getStatus(CaptureInfo* info);
    // Counts bytes toward the criteria and checks them.
    void checkStopCriteria(int64_t bytes);

    const std::wstring& capturePath() const { return capturePath_; }
    const std::wstring& streamFileBase() const { return streamFileBase_; }
    const std::list<std::shared_ptr<Callback>>& callbacks() const { return callbacks_; }

private:
    // A message that could not be written (error: its errno): logged and told to the console once.
    void writeFailed(int error);
    bool freeSpace(uint64_t* bytes);
    // start's parts: the file locked and emptied, and the settings and spectrum-view files read
    // into the header; 0 or the status start returns.
    int openFile();
    int readEmbeddedFiles(CaptureHeader& header);
    // What a failed write was, in words for the log and the console.
    static const wchar_t* reason(int error);

    LogHandle log_;                          // bv.serialize
    Library library_;                        // the instance's sensor, bands, relay, times
    std::wstring capturePath_;               // the file written
    std::wstring folder_;                    // up to its last separator: free space is measured here
    std::wstring streamFileBase_;            // up to the file name's last dot, at most 244 characters
    std::wstring settingsPath_;              // the console's settings file
    std::vector<std::wstring> configFiles_;  // spectrum-view files to embed
    uint64_t consoleVersion_;                // written into the header
    FILE* file_ = nullptr;                   // the capture; null before start and after stop
    bool headerComplete_ = false;            // the header was written whole
    uint32_t headerLength_ = 0;              // its length
    bool journal_ = false;                   // the journal exists
    bool releasesAsItCopies_ = true;         // the folder's file system gives copied bytes back
    std::list<std::shared_ptr<Callback>> callbacks_; // one per added stream, in order

    std::mutex lock_;                        // guards what follows
    uint32_t startTime_ = 0;                 // 0 until started
    uint32_t endTime_ = 0;                   // 0 until stopped
    bool stopped_ = false;                   // stop ran on a started file
    int64_t bytesWritten_ = 0;               // the criteria's count; the file length after stop
    int stopMode_;                           // 0 none, 1 minutes, 2 MiB
    int stopLimit_;                          // the limit in its mode's unit
    bool armed_ = false;                     // criteria armed and not yet met
    uint8_t stopCause_ = 0;                  // 1: stopped (or refused) for lack of disk space
    bool writeErrorTold_ = false;            // a write error was reported
};
