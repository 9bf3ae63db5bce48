/*
 * Keeps a live session's recent past ready to be written out as a capture. Each wrapped stream's
 * callback appends incoming records to a buffer, while a thread saves the streams' states to
 * snapshot files and trims records that the oldest kept snapshot makes needless. A replay feeds a
 * RecordController from that snapshot: the wrappers pose as streams, hand out their saved init
 * blocks and then announce their buffered records. The ring's lock_ keeps snapshots, replays and
 * added streams apart, while each wrapper has a lock of its own, so records can still arrive
 * during a snapshot.
 */
#include "serverLib/Orvex/libsrc/capture/FifoController.h"

#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "platform/sync/ThreadName.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/front/OrvexClock.h"
#include "serverLib/Qeb/records/StreamMsg.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr size_t kCopyChunk = 4096;

uint32_t randomDraw()
{
    uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // The kernel's source is always there on the systems we run on; this only keeps names apart.
        value = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return value;
}

// A folder only this user can enter, for the run's snapshot and replay files.
std::string makePrivateFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so
    // pattern holds the real path afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrane-replay-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

// ---- the wrapped stream's callback ----

void FifoController::StreamDataCallback::notify()
{
    // The mutex is held through append, so detach waits for a delivery under way and the owner
    // cannot be destroyed in the middle of it.
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ && payload)
        owner_->append(payload, data != nullptr);
}

void FifoController::StreamDataCallback::detach()
{
    std::lock_guard<std::mutex> guard(mutex_);
    owner_ = nullptr;
}

// ---- one wrapped stream ----

FifoController::StreamData::StreamData(ServerStream* wrapped)
    : wrapped_(wrapped), requestType_(wrapped->getRequestType()), streamId_(wrapped->getStreamId()),
      own_(std::make_shared<StreamDataCallback>(this))
{
    // A record may arrive as soon as the callback is registered. Doing this in the body means that
    // the lock and the buffer already exist by then.
    wrapped_->registerCallback(own_);
}

FifoController::StreamData::~StreamData()
{
    wrapped_->deregisterCallback(own_);
    // A delivery that already holds the callback finds it detached.
    own_->detach();
}

void FifoController::StreamData::serialize(FILE* out)
{
    // The file is set only while writeReplayFile handles this stream; at other times nothing is
    // written.
    if (!snapshotFile_ || snapshotLength_ == 0 || !out)
        return;
    if (std::fseek(snapshotFile_, static_cast<long>(snapshotOffset_), SEEK_SET) != 0)
        return;
    char buffer[kCopyChunk];
    uint32_t left = snapshotLength_;
    while (left > 0) {
        // A block of 10000 bytes is copied as 4096, 4096 and 1808, so the read never runs into the
        // next stream's block.
        const size_t want = std::min<size_t>(left, sizeof buffer);
        const size_t got = std::fread(buffer, 1, want, snapshotFile_);
        if (got == 0 || std::fwrite(buffer, 1, got, out) != got)
            return; // a short block: the recorder sees the write error, if any, on its file
        left -= static_cast<uint32_t>(got);
    }
}

void FifoController::StreamData::registerCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<std::mutex> guard(lock_);
    recorder_ = std::move(callback);
}

void FifoController::StreamData::deregisterCallback(std::shared_ptr<NotificationCallback> callback)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only the callback now in place is removed, so a late call for a replaced one leaves its
    // successor registered.
    if (recorder_ == callback)
        recorder_.reset();
}

void FifoController::StreamData::append(std::shared_ptr<StreamMsg> record, bool hadData)
{
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back({std::move(record), hadData});
}

void FifoController::StreamData::trimThrough(uint32_t time)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Stops at the first record newer than the time: with stamps 100, 105 and 110, trimming
    // through 105 leaves 110. An older record that arrived behind a newer one stays until the
    // newer one goes.
    while (!records_.empty() && static_cast<uint32_t>(records_.front().record->timeStamp) <= time)
        records_.pop_front();
}

void FifoController::StreamData::setSnapshotBlock(FILE* file, int64_t offset, uint32_t length)
{
    snapshotFile_ = file;
    snapshotOffset_ = offset;
    snapshotLength_ = length;
}

void FifoController::StreamData::replayRecords()
{
    // The lock is held for the whole replay, so new records wait and the order is kept. The
    // recorder's notify must not register, deregister or append on this stream, since the mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(lock_);
    if (!recorder_)
        return;
    for (const Buffered& b : records_) {
        recorder_->status = 3;
        recorder_->code = 0;
        // Only whether data came matters to the recorder; the record stands for it.
        recorder_->data = b.hadData ? b.record.get() : nullptr;
        recorder_->payload = b.record;
        recorder_->notify();
    }
    // Lets go of the last record, which the recorder's callback would otherwise keep alive after
    // the buffer drops it.
    recorder_->data = nullptr;
    recorder_->payload.reset();
}

size_t FifoController::StreamData::recordCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return records_.size();
}

// ---- the ring ----

FifoController::FifoController(LibraryView library, int intervalSeconds, std::shared_ptr<OrvexClock> clock)
    : log_("bv.serialize"), library_(std::move(library)), interval_(intervalSeconds), clock_(std::move(clock)),
      stop_(false, false), folder_(makePrivateFolder())
{
    if (folder_.empty())
        logError(log_, L"Instant replay: no private temporary folder (errno %d)", errno);
}

FifoController::~FifoController()
{
    // The thread uses the streams, the snapshots and the folder, so it has to end before these are
    // taken apart.
    if (thread_.joinable()) {
        stop_.set();
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Snapshot& s : snapshots_)
            ::unlink(s.path.c_str());
        snapshots_.clear();
    }
    // Each wrapper deregisters from its wrapped stream here, so the wrapped streams must still
    // exist when the ring is destroyed.
    streams_.clear();
    // Replay files still played by a replay instance keep the folder; their player removes it.
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

void FifoController::addStream(ServerStream* stream)
{
    if (!stream)
        return;
    auto data = std::make_unique<StreamData>(stream);
    const uint32_t id = static_cast<uint32_t>(data->getStreamId());
    std::lock_guard<std::mutex> guard(lock_);
    // A second stream with the same id replaces the first wrapper, and the records buffered there
    // go with it.
    streams_[id] = std::move(data);
}

bool FifoController::start()
{
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread(&FifoController::snapshotThread, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void FifoController::snapshotThread()
{
    platform::setCurrentThreadName("FifoAggr");
    runNumber_ = (randomDraw() & 0x7FFFFFFFu);
    takeSnapshot();
    // An interval of 60 gives a snapshot every 30 seconds. With three kept, the oldest is then
    // about 60 to 90 seconds old, so a replay covers at least the length asked for.
    while (!clock_->waitForStop(stop_, std::chrono::milliseconds(static_cast<int64_t>(interval_) * 500)))
        takeSnapshot();
    std::lock_guard<std::mutex> guard(lock_);
    for (const Snapshot& s : snapshots_)
        ::unlink(s.path.c_str());
    snapshots_.clear();
}

void FifoController::takeSnapshot()
{
    ++sequence_;
    Snapshot snapshot;
    // The time is read before any stream is written, so trimming up to it spares records stamped
    // later, while the writing was going on.
    snapshot.time = static_cast<uint32_t>(clock_->now());
    snapshot.path = folder_ + "/init_" + std::to_string(runNumber_) + "_" + std::to_string(sequence_) + ".dat";
    // O_EXCL refuses a name that already exists, and mode 0600 keeps the file to this user.
    const int fd = folder_.empty() ? -1 : ::open(snapshot.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        // That snapshot only is lost.
        logError(log_, L"Instant replay: snapshot file not created (errno %d)", errno);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    bool ok = true;
    for (const auto& [id, data] : streams_) {
        const long before = std::ftell(file);
        // This calls the live stream's own serialize; the wrapper's would only copy out an earlier
        // snapshot's block. The positions before and after give the block: a stream that writes
        // 300 bytes from 1200 on is kept as (1200, 300).
        data->wrapped()->serialize(file);
        const long after = std::ftell(file);
        if (before < 0 || after < before || std::ferror(file)) {
            ok = false;
            break;
        }
        snapshot.blocks[id] = {before, static_cast<uint32_t>(after - before)};
    }
    // fclose writes out what is still buffered, so a full disk may show up only here. The result
    // has to be known before the snapshot joins the ring.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok) {
        // A snapshot that could not be written whole is no start for a replay; the ring stays as it was.
        logError(log_, L"Instant replay: snapshot file not written: %s", snapshot.path.c_str());
        ::unlink(snapshot.path.c_str());
        return;
    }
    snapshots_.push_back(std::move(snapshot));
    // With snapshots at 0, 30, 60 and 90 seconds, the one at 0 goes and the records are trimmed
    // through 30, the new oldest.
    if (snapshots_.size() > static_cast<size_t>(kKeptSnapshots)) {
        ::unlink(snapshots_.front().path.c_str());
        snapshots_.pop_front();
    }
    // Once the ring is full, what lies at or before its oldest snapshot can no longer be replayed.
    const uint32_t trim = snapshots_.size() >= static_cast<size_t>(kKeptSnapshots) ? snapshots_.front().time : 0;
    if (trim != 0)
        for (const auto& [id, data] : streams_)
            data->trimThrough(trim);
}

std::string FifoController::uniqueReplayPath()
{
    if (folder_.empty())
        return {};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = folder_ + "/" + std::to_string(randomDraw() & 0x7FFFFFFFu) + ".jrf";
        struct stat st {};
        // lstat does not follow links, so a link to nowhere counts as a name in use. Any error
        // other than ENOENT also leads to another draw.
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
            return path;
    }
    return {};
}

int FifoController::writeReplayFile(const wchar_t* settingsFile, uint64_t consoleVersion, wchar_t** configFiles,
                                    std::wstring* path)
{
    // Held until the replay file is finished, so the snapshot thread can neither drop the oldest
    // snapshot nor remove its file meanwhile.
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared first, so that each early return leaves the caller with an empty path.
    if (path)
        path->clear();
    if (snapshots_.empty())
        return 2;
    const Snapshot& oldest = snapshots_.front();
    const std::string replay = uniqueReplayPath();
    if (replay.empty())
        return capture::RECORD_OPEN_FAILED;
    const std::wstring replayPath = common::TextCodec::fromUtf8(replay);
    RecordController recorder(library_(), replayPath.c_str(), 0, 0, settingsFile, consoleVersion, configFiles);
    // The recording is dated from the snapshot, not from now, because its init blocks describe the
    // streams at that time.
    const int result = recorder.start(oldest.time);
    if (result != 0) {
        // The partial file goes.
        recorder.stop(clock_->now());
        ::unlink(replay.c_str());
        return result;
    }
    FILE* snapshotFile = std::fopen(oldest.path.c_str(), "rb");
    if (!snapshotFile) {
        logError(log_, L"Instant replay: snapshot file cannot be read: %s", oldest.path.c_str());
        recorder.stop(clock_->now());
        ::unlink(replay.c_str());
        return 0;
    }
    recorder.armStopCriteria();
    for (const auto& [id, data] : streams_) {
        const auto block = oldest.blocks.find(id);
        // A stream added after the oldest snapshot has no init block there and is left out of this
        // replay.
        if (block == oldest.blocks.end())
            continue;
        // The order matters: serialize writes nothing until the block is set, and replayRecords
        // does nothing until a recorder's callback is registered. The block is cleared again so
        // that no wrapper keeps a pointer to the file closed below.
        data->setSnapshotBlock(snapshotFile, block->second.first, block->second.second);
        recorder.addStream(data.get());
        data->replayRecords();
        data->setSnapshotBlock(nullptr, 0, 0);
    }
    std::fclose(snapshotFile);
    if (!recorder.stop(clock_->now())) {
        // A replay file that could not be completed is not handed out.
        ::unlink(replay.c_str());
        return capture::RECORD_WRITE_FAILED;
    }
    // The path is handed out only now, after stop has reported the file complete.
    if (path)
        *path = replayPath;
    return 0;
}

time_t FifoController::getOldestSnapshotTime()
{
    std::lock_guard<std::mutex> guard(lock_);
    return snapshots_.empty() ? 0 : static_cast<time_t>(snapshots_.front().time);
}

std::vector<std::string> FifoController::snapshotPaths()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The caller gets copies of the names; once the lock is released, the next snapshot may
    // already remove the oldest of these files.
    std::vector<std::string> paths;
    for (const Snapshot& s : snapshots_)
        paths.push_back(s.path);
    return paths;
}
