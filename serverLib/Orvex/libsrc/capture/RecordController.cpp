/*
 * Writes a live session to a capture file in three phases: start locks the file and writes the
 * header, addStream attaches to each recorded stream a callback that fills a block file of its
 * own, and stop copies the blocks behind the header from a plan kept in a journal. Records arrive
 * on the threads that deliver them, so a callback guards its block with its own mutex, while the
 * recorder guards its counters with lock_. A callback lets its mutex go before it calls the
 * recorder, so the two are not held together on that path. The calls come in the order start,
 * addStream, armStopCriteria, stop.
 */
#include "serverLib/Orvex/libsrc/capture/RecordController.h"

#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/capture/CaptureCompletion.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/RecordingJournal.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxBaseLength = 244;
// Request types that addStream treats specially. A type not listed here gets the plain Callback,
// which stores an init block and no messages.
constexpr int kRequestHwFft = 2;
constexpr int kRequestSmcAq = 5;
constexpr int kRequestInterferer = 6;
constexpr int kRequestWifi = 7;
constexpr int kRequestNotRecorded = 11;

std::string narrow(const std::wstring& path)
{
    return common::TextCodec::toUtf8(path);
}

// f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 2560 blocks of
// 4096 bytes make 10485760, exactly the least that start accepts.
bool statvfsFreeSpace(const std::string& folder, uint64_t* bytes)
{
    struct statvfs s {};
    if (::statvfs(folder.c_str(), &s) != 0)
        return false;
    *bytes = static_cast<uint64_t>(s.f_bavail) * static_cast<uint64_t>(s.f_frsize);
    return true;
}

enum class ReadResult { ok, cannotOpen, tooLarge };

// A whole file, refused above the data-block limit before it is read.
ReadResult readWhole(const std::wstring& path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(narrow(path).c_str(), "rb");
    if (!f)
        return ReadResult::cannotOpen;
    struct stat st {};
    // The size of a folder or a device does not tell how much could be read from it, so anything
    // but a regular file is reported like one that cannot be opened.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return ReadResult::cannotOpen;
    }
    if (static_cast<uint64_t>(st.st_size) > capture::kMaxBlockBytes) {
        std::fclose(f);
        return ReadResult::tooLarge;
    }
    bytes.clear();
    char buffer[4096];
    size_t n = 0;
    // The file may grow after the size check, so the limit is tested again here. The loop ends at
    // most one buffer past it, and the return below then reports tooLarge.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= capture::kMaxBlockBytes)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before fclose.
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error)
        return ReadResult::cannotOpen;
    return bytes.size() > capture::kMaxBlockBytes ? ReadResult::tooLarge : ReadResult::ok;
}

std::wstring baseName(const std::wstring& path)
{
    // Both kinds of slash count as separators, so a path written the Windows way is cut to its
    // file name too.
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Null when the notification carries no payload or one of another class; the notify methods then
// write nothing.
template <class T> T* recordOf(const NotificationCallback& n)
{
    return dynamic_cast<T*>(n.payload.get());
}

} // namespace

// ---- callbacks ----

RecordController::Callback::Callback(RecordController* recorder, ServerStream* stream)
    : recorder_(recorder), stream_(stream), streamId_(static_cast<uint32_t>(stream->getStreamId())),
      block_(narrow(recorder->streamFileBase_ + std::to_wstring(streamId_) + L".dat"))
{
    logInfo(recorder->log_, L"RecordController::Callback::Callback(ser_type=%d; fname=%ls)", stream->getRequestType(),
            (recorder->streamFileBase_ + std::to_wstring(streamId_) + L".dat").c_str());
}

// Needs a shared_ptr that already owns the callback, as addStream provides: shared_from_this
// throws inside a constructor, so joining has to be a step of its own.
void RecordController::Callback::join()
{
    RecordController* recorder = nullptr;
    bool ok = false;
    int error = 0;
    {
        // Held while the stream registers us: a record delivered at once waits for the init block.
        std::lock_guard<std::mutex> guard(mutex_);
        recorder = recorder_;
        ServerStream* stream = stream_;
        if (!recorder || !stream)
            return;
        bool registered = false;
        ok = block_.writeInit([&](FILE* f) {
            stream->serializeAndRegister(f, shared_from_this());
            registered = true;
            return std::ferror(f) == 0;
        });
        // Saved at once, because the calls that follow may change errno.
        error = errno;
        // A block that could not be opened still follows the stream, as the other records fail too.
        if (!registered)
            stream->registerCallback(shared_from_this());
    }
    if (!ok)
        recorder->writeFailed(error);
    recorder->checkStopCriteria(static_cast<int64_t>(block_.size()));
}

RecordController::Callback::~Callback() = default;

void RecordController::Callback::detach()
{
    // Waits for a block write in progress to finish. A delivery that takes the mutex later finds
    // recorder_ null and returns.
    std::lock_guard<std::mutex> guard(mutex_);
    recorder_ = nullptr;
}

ServerStream* RecordController::Callback::stream() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return stream_;
}

bool RecordController::Callback::release()
{
    ServerStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The swap gives the deregistration to one caller only. A second call, such as the one
        // stop makes after releaseStream, finds null and does not touch a stream that may be gone
        // by then.
        std::swap(stream, stream_);
    }
    if (!stream)
        return false;
    // Outside the lock: a delivery under way on the stream's thread may be waiting for it.
    stream->deregisterCallback(shared_from_this());
    // Comes after deregistering, so a record delivered up to that point still reaches the block.
    detach();
    return true;
}

void RecordController::Callback::addMessage(const std::function<bool(FILE*)>& write)
{
    if (!payload)
        return;
    RecordController* recorder = nullptr;
    int64_t written = 0;
    bool ok = true;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        recorder = recorder_;
        if (!recorder)
            return;
        // The message's size is taken from how much the block grows: growth of 108 bytes counts as
        // 104.
        const uint64_t before = block_.size();
        // Cleared so that a failure that sets no errno is reported as an unknown error and not
        // under a stale code.
        errno = 0;
        ok = block_.addMessage(static_cast<uint32_t>(payload->timeStamp), write);
        error = errno;
        // The criteria count the length field and the payload, not the time stamp.
        written = ok ? static_cast<int64_t>(block_.size() - before) - 4 : 0;
    }
    // The recorder outlives its callbacks' deliveries: stop detaches each one before its end.
    if (!ok)
        recorder->writeFailed(error);
    else
        recorder->checkStopCriteria(written);
}

void RecordController::cbFFT::notify()
{
    HwFftData* record = recordOf<HwFftData>(*this);
    if (!record)
        return;
    addMessage([record](FILE* f) {
        return RecordBodies::diskIO(diskWrite, f, capture::kMajor, capture::kMinor, *record);
    });
}

void RecordController::cbAQ::notify()
{
    const SmcAqData* record = recordOf<SmcAqData>(*this);
    if (!record)
        return;
    // The body narrows the values it writes: a deep copy keeps the console's record whole.
    SmcAqData copy(*record);
    addMessage([&copy](FILE* f) {
        return RecordBodies::diskIO(diskWrite, f, capture::kMajor, capture::kMinor, copy);
    });
}

void RecordController::cbInt::notify()
{
    InterfererEventData* record = recordOf<InterfererEventData>(*this);
    if (!record)
        return;
    addMessage([record](FILE* f) {
        return RecordBodies::diskIO(diskWrite, f, capture::kMajor, capture::kMinor, *record);
    });
}

void RecordController::cbWifi::notify()
{
    const Wifi802EventData* record = recordOf<Wifi802EventData>(*this);
    if (!record)
        return;
    // The Wi-Fi request lowers kinds of 4 and more by 4 and passes no data for them; the copy
    // written gets the sensor's kind back, the live record stays as the console sees it.
    Wifi802EventData copy(*record);
    // A sensor kind of 5 arrives here as 1 without data and is written as 5; a 1 that comes with
    // data stays 1.
    if (data == nullptr)
        copy.kind += 4;
    addMessage([&copy](FILE* f) {
        return RecordBodies::diskIO(diskWrite, f, capture::kMajor, capture::kMinor, copy);
    });
}

// ---- recorder ----

RecordController::RecordController(Library library, const wchar_t* capturePath, int stopMode, int stopLimit,
                                   const wchar_t* settingsFile, uint64_t consoleVersion,
                                   wchar_t** spectrumConfigFiles)
    : log_("bv.serialize"), library_(std::move(library)), capturePath_(capturePath ? capturePath : L""),
      settingsPath_(settingsFile ? settingsFile : L""), consoleVersion_(consoleVersion), stopMode_(stopMode),
      stopLimit_(stopLimit)
{
    // The clock and the free-space query may be left empty by the caller; filling them here lets
    // the other methods call them without a test.
    if (!library_.now)
        library_.now = [] { return std::time(nullptr); };
    if (!library_.freeSpace)
        library_.freeSpace = statvfsFreeSpace;
    // A path without a folder lives in the working folder; one whose file name has no dot gets
    // its temporary files named as if the name ended in a dot.
    const size_t slash = capturePath_.find_last_of(L"/\\");
    // The separator is kept: /rec/take.cap gives /rec/ as the folder to measure.
    folder_ = slash == std::wstring::npos ? L"./" : capturePath_.substr(0, slash + 1);
    streamFileBase_ = streamFileBaseOf(capturePath_);
    // The array ends at its first null pointer, and a null array means no spectrum files.
    for (wchar_t** p = spectrumConfigFiles; p && *p; ++p)
        configFiles_.emplace_back(*p);
}

std::wstring RecordController::streamFileBaseOf(const std::wstring& capturePath)
{
    const size_t slash = capturePath.find_last_of(L"/\\");
    const size_t dot = capturePath.find_last_of(L'.');
    // A dot counts only behind the last separator, so a dot in a folder's name is not mistaken for
    // an extension. With /rec/take.cap the block of stream 5 becomes /rec/take.5.dat; with
    // /rec.d/take it becomes /rec.d/take.5.dat.
    std::wstring base = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
                            ? capturePath.substr(0, dot + 1)
                            : capturePath + L".";
    // Cut before the stream id and the extension are appended, so those suffixes stay whole
    // however long the path is.
    if (base.size() > kMaxBaseLength)
        base.resize(kMaxBaseLength);
    return base;
}

RecordController::~RecordController()
{
    // A recorder dropped while it still records completes its file rather than leave streams
    // calling into it.
    if (file_)
        stop(library_.now());
    for (const auto& cb : callbacks_)
        cb->release();
}

bool RecordController::freeSpace(uint64_t* bytes)
{
    return library_.freeSpace(narrow(folder_), bytes);
}

int RecordController::openFile()
{
    const std::string path = narrow(capturePath_);
    // Advisory exclusive lock: another recorder is refused as busy, and readers see the file held.
    // The file is truncated only once the lock is ours.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // flock reports a lock held elsewhere as EWOULDBLOCK. Renamed to EBUSY, it leads to
        // RECORD_FILE_BUSY below, while other errors end as RECORD_OPEN_FAILED.
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
    } else if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        err = errno;
        ::close(fd);
    } else if (fd >= 0) {
        // On success file_ owns the descriptor, and the lock lasts until stop closes it. On
        // failure the descriptor still belongs to this method, which must close it.
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            err = errno;
            ::close(fd);
        }
    }
    if (!file_) {
        if (err == EBUSY) {
            logInfo(log_, L"Cannot open record file for writing, file busy: %ls", capturePath_.c_str());
            return capture::RECORD_FILE_BUSY;
        }
        logInfo(log_, L"Attempt to open file for recording failed (errno %d): %ls", err, capturePath_.c_str());
        return capture::RECORD_OPEN_FAILED;
    }
    return 0;
}

// The settings file is required and its failure ends the start. A spectrum file that cannot be
// used is only logged and left out, and the rest keep their order.
int RecordController::readEmbeddedFiles(CaptureHeader& header)
{
    switch (readWhole(settingsPath_, header.settings)) {
    case ReadResult::ok:
        break;
    case ReadResult::cannotOpen:
        logInfo(log_, L"Could not locate settings file: %ls", settingsPath_.c_str());
        return capture::RECORD_NO_SETTINGS;
    case ReadResult::tooLarge:
        // A reader would refuse the capture; it is not started.
        logInfo(log_, L"Settings file too large to record (over %u bytes): %ls", capture::kMaxBlockBytes,
                settingsPath_.c_str());
        return capture::RECORD_NO_SETTINGS;
    }
    for (const std::wstring& config : configFiles_) {
        CaptureConfigFile entry;
        entry.name = baseName(config);
        switch (readWhole(config, entry.bytes)) {
        case ReadResult::ok:
            header.configFiles.push_back(std::move(entry));
            break;
        case ReadResult::cannotOpen:
            logInfo(log_, L"Could not open spectrum config file: %ls", config.c_str());
            break;
        case ReadResult::tooLarge:
            logInfo(log_, L"Spectrum config file too large to record: %ls", config.c_str());
            break;
        }
    }
    return 0;
}

// Once openFile has succeeded, a later failure returns with file_ open and headerComplete_ false.
// The stop that follows, at the latest from the destructor, then closes and deletes the file.
int RecordController::start(time_t now)
{
    // Comes before the first write: POSIX answers a write past the process's file size limit with
    // SIGXFSZ, which ends the program by default. Only where that signal is ignored or handled
    // does the write return EFBIG, which reason() puts into words.
    RecordingJournal::ignoreFileSizeSignal();
    const int opened = openFile();
    if (opened != 0)
        return opened;

    uint64_t space = 0;
    if (!freeSpace(&space) || space < static_cast<uint64_t>(kMinStartSpace)) {
        std::lock_guard<std::mutex> guard(lock_);
        stopCause_ = 1;
        logInfo(log_, L"Not enough free disk space to begin recording session (10MB is needed)");
        return capture::RECORD_NO_DISK_SPACE;
    }

    CaptureHeader header;
    header.consoleVersion = consoleVersion_;
    header.zone = CaptureTimeZone::local(now);
    header.master = library_.master;
    Qeb* sensor = library_.sensor;
    int clientCount = 0;
    std::shared_ptr<NsiClient[]> clients = sensor ? sensor->getClients(&clientCount) : nullptr;
    for (int i = 0; clients && i < clientCount; ++i)
        header.clients.push_back(clients[i]);
    // Only a slave's header gets the master's bands. The array is read up to its null pointer, and
    // a null array counts as empty.
    if (!header.master && sensor) {
        RadioBand** master = sensor->getRadioBands(true);
        for (int i = 0; master && master[i]; ++i)
            header.masterBands.push_back(master[i]);
    }
    header.nsiConfig = sensor ? sensor->getNSIConfigParams() : nullptr;
    const std::shared_ptr<WifiNICs> nics = sensor ? sensor->getWifiNICs() : nullptr;
    // The interfaces are the one part of the sensor that start insists on. They are null without a
    // sensor too, so a recorder built without one cannot get past this point.
    if (!nics)
        return capture::RECORD_NO_WIFI_NICS;
    // The header takes bare pointers here; the shared pointers nics and status keep the records
    // alive until writeStart has run, so they must stay in this scope.
    header.wifiNics = nics.get();
    const std::shared_ptr<SensorStatus> status = sensor ? sensor->getSensorStatus() : nullptr;
    header.sensorStatus = status.get();
    if (sensor) {
        RadioBand** bands = sensor->getRadioBands(false);
        for (int i = 0; bands && bands[i]; ++i)
            header.radioBands.push_back(bands[i]);
    }
    header.monitoredBands = library_.bands;

    const int embedded = readEmbeddedFiles(header);
    if (embedded != 0)
        return embedded;
    header.initTime = library_.initTime;
    header.startTime = static_cast<uint32_t>(now);

    std::vector<std::wstring> skipped;
    const CaptureFileWriter::Result written = CaptureFileWriter::writeStart(file_, header, &skipped);
    for (const std::wstring& name : skipped)
        logInfo(log_, L"Spectrum config file not recorded (a reader would refuse it): %ls", name.c_str());
    // The position behind the header is used three times: as the journal's header length, as
    // headerLength_ for stop, and as the first value of bytesWritten_.
    const long position = std::ftell(file_);
    // Buffered output can hide a full disk until it is flushed, so the result of writeStart alone
    // does not show that the header was written.
    if (written != CaptureFileWriter::Result::ok || std::fflush(file_) != 0 || std::ferror(file_) || position < 0) {
        logInfo(log_, L"Error writing initial qeb data to file: %ls", capturePath_.c_str());
        return capture::RECORD_WRITE_FAILED;
    }
    // Made once the header has been flushed. The last argument lets create set
    // releasesAsItCopies_, from which checkStopCriteria chooses its estimate of the space needed.
    // Without a journal the recording still goes on.
    journal_ = RecordingJournal::create(narrow(journalPath(streamFileBase_)), static_cast<uint32_t>(position),
                                        kCompletionReserve, &releasesAsItCopies_);
    if (!journal_)
        logWarn(log_, L"No journal beside %ls: a recording cut short cannot be completed later", capturePath_.c_str());
    std::lock_guard<std::mutex> guard(lock_);
    startTime_ = static_cast<uint32_t>(now);
    bytesWritten_ = position;
    headerLength_ = static_cast<uint32_t>(position);
    // From here addStream accepts streams, recording() is true, and stop completes the file where
    // it would have deleted it before.
    headerComplete_ = true;
    return 0;
}

// callbacks_ is not guarded by lock_, so callers must not run addStream, releaseStream and stop at
// the same time.
void RecordController::addStream(ServerStream* stream)
{
    if (!stream || !headerComplete_)
        return;
    std::shared_ptr<Callback> cb;
    switch (stream->getRequestType()) {
    case kRequestHwFft: cb = std::make_shared<cbFFT>(this, stream); break;
    case kRequestSmcAq: cb = std::make_shared<cbAQ>(this, stream); break;
    case kRequestInterferer: cb = std::make_shared<cbInt>(this, stream); break;
    case kRequestWifi: cb = std::make_shared<cbWifi>(this, stream); break;
    case kRequestNotRecorded: return;
    default: cb = std::make_shared<Callback>(this, stream); break;
    }
    callbacks_.push_back(cb);
    cb->join();
}

void RecordController::releaseStream(ServerStream* stream)
{
    // The callback stays in the list after its release, so stop still finds its block and puts it
    // into the plan. A stream that was added twice has both of its callbacks released.
    for (const auto& cb : callbacks_)
        if (cb->stream() == stream && cb->release())
            logInfo(log_, L"Stream 0x%08x closed while recording; its block ends here.", cb->streamId());
}

// Checks nothing itself. Bytes counted before arming still weigh in, and a limit already passed is
// noticed at the next checkStopCriteria.
void RecordController::armStopCriteria()
{
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = true;
}

// Called after each record, on the thread that delivers it. No timer runs here, so the time limit
// too is noticed only when a call comes in.
void RecordController::checkStopCriteria(int64_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        bytesWritten_ += bytes;
        if (!armed_)
            return;
        uint64_t space = 0;
        const bool measured = freeSpace(&space);
        // Completing the file needs little room where the copy gives the blocks' room back, and
        // as much again as they take where it cannot.
        const uint64_t needed = releasesAsItCopies_ ? static_cast<uint64_t>(bytesWritten_ / 3)
                                                    : static_cast<uint64_t>(bytesWritten_ + kCompletionReserve);
        // With 90000000 bytes written, 30000000 must be free where copied blocks give their room
        // back, and 91048576 where they do not.
        const bool lowSpace = !measured || space < needed;
        // The cap kMaxBytes holds in every mode. In mode 2 a limit of 10 is met at 10485760 bytes,
        // and in mode 1 a limit of 5 is met 300 seconds after startTime_. The limit is widened
        // before it is multiplied, so a large one cannot overflow an int.
        const bool met = lowSpace || bytesWritten_ >= kMaxBytes ||
                         (stopMode_ == 2 && bytesWritten_ >= static_cast<int64_t>(stopLimit_) * 1048576) ||
                         (stopMode_ == 1 && static_cast<int64_t>(library_.now()) - static_cast<int64_t>(startTime_) >=
                                                static_cast<int64_t>(stopLimit_) * 60);
        if (!met)
            return;
        // Disarmed under the lock, so that two streams delivering together lead to one message.
        // The recording itself goes on: ending it takes a call to stop.
        armed_ = false;
        // A free-space query that fails counts as lack of space, as it does at the start.
        stopCause_ = lowSpace ? 1 : 0;
    }
    // The console is called outside the lock: it may ask for the status at once.
    if (library_.relay)
        library_.relay->post(3, 3, L"Record stop criteria met");
}

void RecordController::writeFailed(int error)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (writeErrorTold_)
            return;
        // Set before the lock is let go, so of several streams failing at once only one goes on to
        // report.
        writeErrorTold_ = true;
    }
    logError(log_, L"Error writing record data for %ls: %ls (errno %d); records from here on are missing",
             capturePath_.c_str(), reason(error), error);
    if (library_.relay)
        library_.relay->post(2, 3, (std::wstring(L"Error writing record file: ") + reason(error)).c_str());
}

// The order matters: callbacks are released, the plan is written, the blocks are copied and the
// file is closed, and block files still lying there without a journal are removed only after a
// good close. A further call finds file_ null and returns true, whatever the first one returned.
bool RecordController::stop(time_t now)
{
    logInfo(log_, L"RecordController::stop()");
    logInfo(log_, L"RecordController::stop pos before: %ld", file_ ? std::ftell(file_) : 0L);
    if (!file_)
        return true;
    if (!headerComplete_) {
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(narrow(capturePath_).c_str());
        logError(log_, L"RecordController::stop ABORTED operation!");
        return true;
    }
    logInfo(log_, L"Begin Appending Stream Data for %ls", capturePath_.c_str());
    RecordingJournal::Plan plan;
    plan.endTime = static_cast<uint32_t>(now);
    for (const auto& cb : callbacks_) {
        // After this no record reaches the block: it can be copied.
        cb->release();
        cb->detach();
        StreamBlockFile& block = cb->block();
        // The plan holds block lengths in 32 bits, so a longer block cannot be described. A block
        // left out does not make the stop fail; the other streams are still completed, in the
        // order they were added.
        if (!block.whole() || block.size() > 0xFFFFFFFFull) {
            logError(log_, L"Stream 0x%08x left out of %ls: its block file could not be written", cb->streamId(),
                     capturePath_.c_str());
            continue;
        }
        // Kept from here until the capture is whole: it alone holds its stream.
        block.keepFile();
        plan.blocks.push_back({cb->streamId(), static_cast<uint32_t>(block.size()), block.messageCount(),
                               block.initLength()});
    }
    const std::string journalFile = narrow(journalPath(streamFileBase_));
    // A journal that could not be made at the start is tried again: without it a stop cut short
    // cannot be taken up later, and no block file's room is given back during the copy.
    if (!journal_)
        journal_ = RecordingJournal::create(journalFile, headerLength_, 0, nullptr);
    // journal_ only says that the journal file exists; this object writes to it. It stays null
    // when there is no journal or the plan cannot be written, and the completion then runs without
    // one.
    std::unique_ptr<RecordingJournal> journal;
    if (journal_) {
        journal = std::make_unique<RecordingJournal>(journalFile);
        if (!journal->writePlan(plan)) {
            logWarn(log_, L"Could not write the completion plan beside %ls (errno %d)", capturePath_.c_str(), errno);
            journal.reset();
        }
    }
    // The completion works on the descriptor, beneath file_'s buffer, so whatever the buffer still
    // holds must go out first. If that fails, the copy is not tried.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    CaptureCompletion completion(fileno(file_), headerLength_, plan, narrow(streamFileBase_), journal.get());
    bool ok = flushed && completion.run(headerLength_, library_.copied);
    const int64_t length = ok ? static_cast<int64_t>(RecordingJournal::completeLength(headerLength_, plan)) : -1;
    logInfo(log_, L"End Appending Stream Data for %ls", capturePath_.c_str());
    // fclose stands first in the expression so that the file is closed even after a failed copy.
    // An error that shows only on closing makes the stop fail as well.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && !journal) {
        // Nothing was marked: the block files and a journal go only now.
        for (const RecordingJournal::Block& b : plan.blocks)
            ::unlink(CaptureCompletion::blockPath(narrow(streamFileBase_), b.id).c_str());
        ::unlink(journalFile.c_str());
    }
    journal_ = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        endTime_ = static_cast<uint32_t>(now);
        stopped_ = true;
        armed_ = false;
        // The running count left out the time stamps; after a good stop the file's real length
        // replaces it for getStatus. After a failed one the count stays.
        if (length >= 0)
            bytesWritten_ = length;
        headerComplete_ = false;
    }
    logInfo(log_, L"RecordController::stop pos after: %ld", static_cast<long>(length));
    if (!ok) {
        // The size field stays 0, so every reader refuses the file until it is completed; the
        // block files and the journal stay for that.
        const int error = flushed ? completion.error() : errno;
        logError(log_, L"Error completing record file %ls while %s: %ls. The recording is kept beside it and "
                       L"completed when the file is next opened.",
                 capturePath_.c_str(), flushed ? completion.failedAt().c_str() : "writing the header",
                 reason(error));
        bool told = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            std::swap(told, writeErrorTold_);
            writeErrorTold_ = true;
        }
        // Once per recording: a console told of a write error while recording has been told.
        if (library_.relay && !told)
            library_.relay->post(2, 3, (std::wstring(L"Error writing record file: ") + reason(error)).c_str());
    }
    return ok;
}

const wchar_t* RecordController::reason(int error)
{
    switch (error) {
    case ENOSPC:
    // EDQUOT means that the user's quota is used up, not the disk itself; both get the same words.
    case EDQUOT:
        return L"the disk is full";
    case EFBIG:
        return L"the file size limit was reached";
    case 0:
        return L"unknown error";
    default:
        return L"the disk could not be written";
    }
}

void RecordController::getStatus(CaptureInfo* info)
{
    if (!info)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    // While recording, both times follow the clock; after stop they stay at the moment it was
    // given.
    const uint32_t current = stopped_ ? endTime_ : static_cast<uint32_t>(library_.now());
    info->currentTime = current;
    info->endTime = current;
    info->startTime = startTime_;
    // Rounded to the nearest KiB: 1535 bytes give 1 and 1536 give 2. A value beyond 32 bits is
    // held at the largest that fits, so it does not wrap to a small size.
    const int64_t kb = (bytesWritten_ + 512) / 1024;
    info->sizeKB = kb > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
    info->stopCause = stopCause_;
    info->captureFile = capturePath_.c_str();
    info->settingsFile = nullptr;
}
