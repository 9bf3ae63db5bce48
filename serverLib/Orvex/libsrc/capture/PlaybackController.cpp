/*
 * Plays a recorded capture as if its sensor were live: stream readers take time-stamped messages
 * from one shared file and write them to the requests that opened them. openSensor completes and
 * parses the file, builds the tables the getters return and starts the playback thread;
 * createStream and attachStateStream then add readers. play, pause and seek leave bits for that
 * thread, which moves the position and calls deliverUpTo, which runs processMessages on the
 * readers. Damaged stretches are skipped and queued as texts for the relay. streamLock_ covers the
 * readers, their shared file position and those texts; other mutexes cover controls, position and
 * tasks.
 */
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"

#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/CaptureRecovery.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/front/OrvexTask.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/records/DiskIO.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Capture seconds between task runs, counted from startTime. The seek loop stops at the same
// boundaries, so a long jump runs the tasks at the same positions as normal play.
constexpr uint32_t kTaskPeriod = 15;
// How far after a message's end time stamps are still believed, and how far ahead of a damaged
// message the next one is looked for.
constexpr uint32_t kClockSlack = 3600;
// 262144 bytes. Each position tried costs a seek and up to two header reads, so the limit also
// bounds the time spent on one damaged place.
constexpr int64_t kResyncReach = 1 << 18;

bool readU32(FILE* f, uint32_t& v)
{
    DiskIO d(std::fread, f);
    d.u32(v);
    return d.ok();
}

// Builds a record stamped with the message's time and fills it from the current file position.
// Null means the body did not parse, which the callers turn into bodyFailed_.
template <class R> std::shared_ptr<StreamMsg> readBody(FILE* f, int16_t major, int16_t minor, uint32_t time)
{
    auto r = std::make_shared<R>(static_cast<long>(time));
    if (!RecordBodies::diskIO(std::fread, f, major, minor, *r))
        return nullptr;
    return r;
}

} // namespace

// ---- readers ----

PlaybackController::PlaybackStream::PlaybackStream(PlaybackController* controller, QebStreamRequest* request,
                                                   ServerStream* state, uint32_t streamId,
                                                   const StreamIndexEntry& entry)
    : QebStream(request), controller_(controller), state_(state), streamId_(streamId), entry_(entry),
      next_(entry.messagesOffset)
{
}

PlaybackController::PlaybackStream::~PlaybackStream() = default;

// Unless a delivery pass is running, detachStream destroys this object before it returns, so
// nothing after the call may touch a member.
bool PlaybackController::PlaybackStream::closeStream()
{
    controller_->detachStream(this);
    return true;
}

// The plain reader serves state streams, which have no request. Returning null with bodyFailed_
// still false makes processMessages step over the message without reporting damage.
std::shared_ptr<StreamMsg> PlaybackController::PlaybackStream::readRecord(uint32_t, uint32_t, uint32_t)
{
    return nullptr;
}

// Puts the reader back to the start of its stream: the state is loaded from the init block, then
// the counters are reset so that the first message is the next one read. A backward seek relies on
// this, because messages can only be replayed forward. damaged_ is kept, so places already
// reported stay silent on the second run. The caller holds streamLock_, since the file position
// moves.
void PlaybackController::PlaybackStream::processInitBlock()
{
    FILE* f = controller_->file;
    logDebug(controller_->log_, L"PlaybackStream::processInitBlock() for stream ID 0x%08x", streamId_);
    if (state_ && f && std::fseek(f, static_cast<long>(entry_.initOffset), SEEK_SET) == 0) {
        logDebug(controller_->log_, L"processInitBlock() pos before: %ld", std::ftell(f));
        state_->deserialize(f, controller_->major, controller_->minor);
        logDebug(controller_->log_, L"processInitBlock() pos after: %ld", std::ftell(f));
    }
    delivered_ = 0;
    lastTime_ = 0;
    next_ = entry_.messagesOffset;
}

// Returns why a header can't be believed, or null if it can. The sums are done in 64 bits so that
// a time near the top of the 32-bit range can't wrap round and pass. With a startTime of 10000, a
// time of 6400 is still accepted and 6399 is refused.
const wchar_t* PlaybackController::PlaybackStream::headerDamage(uint32_t time, uint32_t length) const
{
    // A sensor's clock may run a little ahead of the library's, which stamped the end time, or
    // behind it. Time 0 or a message without a record is bytes lost to zeros.
    if (time == 0 && length == 0)
        return L"zeros where messages were";
    if (static_cast<uint64_t>(time) > static_cast<uint64_t>(controller_->endTime) + kClockSlack)
        return L"time after the capture's end";
    if (time == 0 || static_cast<uint64_t>(time) + kClockSlack < controller_->startTime)
        return L"time before the capture's start";
    if (length == 0)
        return L"no record";
    return nullptr;
}

// Walks the block by its headers alone when the stream is created, so damage is told before
// playback reaches it. Bodies are not read here; a bad body is found only in processMessages.
// next_ and delivered_ stay as they are, but the shared file position moves, so the caller must
// hold streamLock_.
void PlaybackController::PlaybackStream::scanForDamage()
{
    FILE* f = controller_->file;
    int64_t at = entry_.messagesOffset;
    uint32_t seen = 0;
    while (f && seen < entry_.messageCount && at < entry_.blockEnd) {
        uint32_t time = 0, length = 0;
        // Fewer than eight bytes left in the block count as a failed header, even if the file
        // itself goes on with another block's data.
        const bool read = at + 8 <= entry_.blockEnd && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 &&
                          readU32(f, time) && readU32(f, length);
        const int64_t end = at + 8 + static_cast<int64_t>(length);
        const wchar_t* what = !read || end > entry_.blockEnd ? L"length beyond its block" : headerDamage(time, length);
        if (!what) {
            ++seen;
            at = end;
            continue;
        }
        // The damaged stretch runs up to the next place a message plausibly starts.
        int64_t next = at + 1;
        const int64_t reach = std::min(entry_.blockEnd, at + 8 + kResyncReach);
        while (next < reach && !messageStartsAt(next))
            ++next;
        // Nothing plausible within reach: the rest of the block is given up, which ends the loop
        // and lets the check below report the messages that are short.
        if (next >= reach)
            next = entry_.blockEnd;
        wchar_t detail[120];
        std::swprintf(detail, sizeof detail / sizeof detail[0], L"%ls; bytes up to %lld unreadable, after %u of %u messages",
                      what, static_cast<long long>(next), seen, entry_.messageCount);
        reportDamage(at, detail);
        at = next;
        // A damaged stretch counts as one message, however many it swallowed. If the index
        // promises 10, 4 were read and the stretch hid 3, the walk ends with seen at 8 and reports
        // 2 short.
        ++seen;
    }
    if (f && seen < entry_.messageCount && at >= entry_.blockEnd) {
        wchar_t detail[120];
        std::swprintf(detail, sizeof detail / sizeof detail[0], L"the block ends %u of its %u messages short",
                      entry_.messageCount - seen, entry_.messageCount);
        reportDamage(entry_.blockEnd, detail);
    }
}

// Queues one text per damaged offset. damaged_ remembers the offsets, so a place found by
// scanForDamage is not reported again when playback comes to it or replays it after a seek.
// damage_ belongs to the controller and needs streamLock_, which the callers hold.
void PlaybackController::PlaybackStream::reportDamage(int64_t at, const wchar_t* what)
{
    if (!damaged_.insert(at).second)
        return;
    wchar_t text[240];
    std::swprintf(text, sizeof text / sizeof text[0], L"Damaged message in capture stream 0x%08x at offset %lld (%ls)",
                  streamId_, static_cast<long long>(at), what);
    logWarn(controller_->log_, L"%ls; playback goes on with the next readable message", text);
    controller_->damage_.emplace_back(text);
}

// Reads the header at pos and gives in after the offset where its message would end. It is true
// only if the header is believable and the whole message fits in the block. The file position is
// left moved.
bool PlaybackController::PlaybackStream::headerAt(int64_t pos, int64_t* after)
{
    FILE* f = controller_->file;
    uint32_t time = 0, length = 0;
    if (pos + 8 > entry_.blockEnd || std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || !readU32(f, time) ||
        !readU32(f, length) || headerDamage(time, length) != nullptr)
        return false;
    *after = pos + 8 + static_cast<int64_t>(length);
    return *after <= entry_.blockEnd;
}

bool PlaybackController::PlaybackStream::messageStartsAt(int64_t pos)
{
    // A plausible header after which the block ends or another one follows: random payload
    // bytes hardly ever give that twice in a row.
    int64_t after = 0, next = 0;
    return pos == entry_.blockEnd ||
           (headerAt(pos, &after) && (after == entry_.blockEnd || headerAt(after, &next)));
}

// Sets next_ to a place where reading can go on after damage at the given offset. The likely
// offsets are tried first because they are cheap and usually keep the message count in step.
// Candidates must lie beyond at, or playback would meet the same damage for ever; this also drops
// a file position of -1. On false, next_ is unchanged and the caller gives the stream up.
bool PlaybackController::PlaybackStream::resumeAfter(int64_t at, std::initializer_list<int64_t> likely)
{
    for (int64_t candidate : likely)
        if (candidate > at && candidate <= entry_.blockEnd && messageStartsAt(candidate)) {
            next_ = candidate;
            return true;
        }
    // Otherwise the next message is looked for byte by byte, within reach.
    const int64_t end = std::min(entry_.blockEnd, at + 8 + kResyncReach);
    for (int64_t pos = at + 1; pos + 8 <= end; ++pos)
        if (messageStartsAt(pos)) {
            next_ = pos;
            return true;
        }
    return false;
}

// Delivers the messages that are due, beginning at next_. Due means up to the playback position,
// or up to the seek's target for a reader whose usesSeekTarget() is true. Runs under streamLock_
// from deliverUpTo.
void PlaybackController::PlaybackStream::processMessages(uint32_t position, uint32_t limit)
{
    FILE* f = controller_->file;
    const uint32_t t = usesSeekTarget() ? limit : position;
    // lastTime_ beyond t means the next message was already looked at and is not due, so the pass
    // ends without touching the file.
    if (!f || delivered_ >= entry_.messageCount || lastTime_ > t)
        return;
    if (std::fseek(f, static_cast<long>(next_), SEEK_SET) != 0)
        return;
    while (lastTime_ <= t && delivered_ < entry_.messageCount && next_ < entry_.blockEnd) {
        const int64_t at = next_;
        const int64_t payloadAt = at + 8;
        uint32_t time = 0, length = 0;
        const bool headerRead = payloadAt <= entry_.blockEnd && readU32(f, time) && readU32(f, length);
        const int64_t end = payloadAt + length;
        bool resumed = true;
        if (!headerRead || end > entry_.blockEnd) {
            // The message's end is unknown: first where one as long as the last would end.
            reportDamage(at, L"length beyond its block");
            // If the last good payload was 200 bytes and this header sits at 1000, offset 1208 is
            // tried before the byte-by-byte search. Messages of one stream are often equally long.
            resumed = resumeAfter(at, {payloadAt + lastLength_});
        } else if (const wchar_t* what = headerDamage(time, length)) {
            // A time after the capture's end would hold back every later message of the stream;
            // one of 0 or without a record is zeros where messages were.
            reportDamage(at, what);
            resumed = resumeAfter(at, {end});
        } else {
            // Set before the test below so that a message not yet due is remembered. With a
            // position of 1005 and a message at 1010, the passes for 1006 to 1009 return early,
            // and the one at 1010 reads the header again, since next_ has not moved.
            lastTime_ = time;
            if (time > t)
                break; // read again next time
            lastLength_ = length;
            // Must be set before readRecord, because streamFFT counts its skip from the message
            // after this one and may move next_ further on.
            next_ = end;
            bodyFailed_ = false;
            std::shared_ptr<StreamMsg> record = readRecord(time, length, limit);
            // Taken before the record is handed over, while the file position still tells where
            // the body's parser stopped.
            const long bodyEnd = std::ftell(f);
            // The end is compared only when there is a record: a reader that skips a message on
            // purpose returns null and leaves the body unread.
            if (bodyFailed_ || (record && bodyEnd != end)) {
                // The body and its length disagree: the message is not trusted, and the next one
                // starts where either of them says this one ends.
                reportDamage(at, L"unreadable record");
                resumed = resumeAfter(at, {end, static_cast<int64_t>(bodyEnd)});
            } else if (record && request_) {
                request_->writeStreamMsg(record);
            }
        }
        // Damaged and skipped messages count too, because messageCount is the number the index
        // gives for the block, not the number handed out.
        ++delivered_;
        if (!resumed) {
            // Marks the stream as used up, so later passes return at once. processInitBlock sets
            // the count back to 0, so a backward seek tries the stream again.
            delivered_ = entry_.messageCount;
            break;
        }
        // The file may stand anywhere by now, after a resync search, a skipped body or other use
        // during the hand-over, so the next header is sought explicitly.
        if (std::fseek(f, static_cast<long>(next_), SEEK_SET) != 0)
            break;
    }
}

// The step is in whole seconds, rounded down: an update time of 2500 ms gives 2, and 500 ms gives
// 0, which turns the skipping in readRecord off.
PlaybackController::streamFFT::streamFFT(PlaybackController* controller, QebStreamRequest* request,
                                         ServerStream* state, uint32_t streamId, const StreamIndexEntry& entry,
                                         uint32_t updateMs, bool highResolution)
    : PlaybackStream(controller, request, state, streamId, entry), step_(updateMs / 1000),
      highResolution_(highResolution)
{
    auto* fft = dynamic_cast<HardwareFftRequest*>(request);
    subType_ = fft ? fft->subType : qeb::HWFFT_SUBTYPE_0;
}

// Reads a sweep if it lies within the last 1000 steps before the limit, and otherwise passes over
// it and tries to jump close to that window. This keeps a long seek from parsing sweeps that would
// soon be replaced.
std::shared_ptr<StreamMsg> PlaybackController::streamFFT::readRecord(uint32_t time, uint32_t length, uint32_t limit)
{
    FILE* f = controller_->file;
    // In seconds, like the times it is added to. 64 bits are needed because time plus window may
    // exceed 32.
    const uint64_t window = 1000ull * step_;
    // A band updated faster than once a second has no step to skip by: every sweep is read.
    if (step_ == 0 || time + window >= limit) {
        std::shared_ptr<HwFftData> r = highResolution_ ? std::make_shared<HwFftHDData>(static_cast<long>(time), subType_)
                                                       : std::make_shared<HwFftData>(static_cast<long>(time), subType_);
        bodyFailed_ = !RecordBodies::diskIO(std::fread, f, controller_->major, controller_->minor, *r);
        return bodyFailed_ ? nullptr : r;
    }
    // Far before the limit: skip whole runs of equally long messages by arithmetic.
    const uint64_t k = (limit - window - time) / step_;
    // A jump that would pass the last message or the block's end is not made; only the current
    // sweep is dropped then, and the next one is judged afresh.
    if (k + delivered_ < entry_.messageCount) {
        // k is below the block's message count, so the product stays far inside 64 bits.
        const int64_t skipTo = next_ + static_cast<int64_t>(k) * (static_cast<int64_t>(length) + 8);
        if (skipTo <= entry_.blockEnd) {
            next_ = skipTo;
            // Only the k jumped messages are added here; processMessages counts the current one
            // itself.
            delivered_ += static_cast<uint32_t>(k);
        }
    }
    return nullptr;
}

std::shared_ptr<StreamMsg> PlaybackController::streamAQ::readRecord(uint32_t time, uint32_t, uint32_t)
{
    logDebug(controller_->log_, L"streamAQ::processMessage() at file loc %ld", std::ftell(controller_->file));
    auto r = readBody<SmcAqData>(controller_->file, controller_->major, controller_->minor, time);
    bodyFailed_ = !r;
    return r;
}

std::shared_ptr<StreamMsg> PlaybackController::streamInt::readRecord(uint32_t time, uint32_t, uint32_t)
{
    logDebug(controller_->log_, L"streamInt::processMessage() at file loc %ld", std::ftell(controller_->file));
    auto r = readBody<InterfererEventData>(controller_->file, controller_->major, controller_->minor, time);
    bodyFailed_ = !r;
    return r;
}

std::shared_ptr<StreamMsg> PlaybackController::streamWifi::readRecord(uint32_t time, uint32_t, uint32_t)
{
    logDebug(controller_->log_, L"streamWifi::processMessage() at file loc %ld", std::ftell(controller_->file));
    auto r = readBody<Wifi802EventData>(controller_->file, controller_->major, controller_->minor, time);
    bodyFailed_ = !r;
    return r;
}

// Calls found with the time of each message from the given offset whose eventType is 1, until
// found returns false or the block ends. delivered is the number of messages before that offset
// and bounds the walk by messageCount. The file position moves but next_ does not, so delivery
// carries on unaffected. The caller must hold streamLock_.
template <class F> void PlaybackController::streamInt::eachEvent(int64_t from, uint32_t delivered, F found)
{
    FILE* f = controller_->file;
    int64_t at = from;
    for (uint32_t i = delivered; f && i < entry_.messageCount; ++i) {
        uint32_t time = 0, length = 0;
        if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 || !readU32(f, time) || !readU32(f, length) ||
            at + 8 + length > entry_.blockEnd)
            return;
        // The cast holds because this class's readRecord makes only InterfererEventData. An
        // unreadable body gives null, and the walk goes on by the length in the header. The limit
        // of 0 is ignored here.
        const auto r = std::static_pointer_cast<InterfererEventData>(readRecord(time, length, 0));
        if (r && r->eventType == 1 && !found(time))
            return;
        at += 8 + length;
    }
}

// Notes the first and last event once, at creation, so that the checks for earlier and later
// events need no file access. A firstEvent of 0 means that none was found.
void PlaybackController::streamInt::scanEventTimes()
{
    eachEvent(entry_.messagesOffset, 0, [this](uint32_t time) {
        if (firstEvent == 0)
            firstEvent = time;
        lastEvent = time;
        return true;
    });
}

// Starts at next_, so only events not yet delivered are seen. Returns 0 if none is left.
uint32_t PlaybackController::streamInt::nextEventTime()
{
    uint32_t next = 0;
    eachEvent(next_, delivered_, [&next](uint32_t time) {
        next = time;
        return false;
    });
    return next;
}

namespace {

// An instant-replay file goes, and with it the ring's private folder once nothing else is in it.
void removeReplayFile(const std::string& path)
{
    ::unlink(path.c_str());
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return;
    const std::string folder = path.substr(0, slash);
    // Only a folder with this marker in its path is tried, and rmdir refuses one that still has
    // entries, so other replay files in it survive.
    if (folder.find("/kestrane-replay-") != std::string::npos)
        ::rmdir(folder.c_str());
}

} // namespace

// ---- player ----

PlaybackController::PlaybackController(std::wstring captureFile, NotificationRelay* relay, bool deleteFileOnClose)
    : PlaybackData(std::move(captureFile)), log_("bv.serialize"), relay_(relay), deleteFileOnClose_(deleteFileOnClose)
{
}

PlaybackController::~PlaybackController()
{
    // The thread uses the readers and the file, so it must have ended before either is let go.
    if (thread_.joinable()) {
        signal(kStop);
        thread_.join();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        streams_.clear();
        closed_.clear();
    }
    if (deleteFileOnClose_) {
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
        removeReplayFile(common::TextCodec::toUtf8(capturePath));
    }
}

qeb::OpenStatus PlaybackController::openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress,
                                                int, const wchar_t*, bool)
{
    logDebug(log_, L"PlaybackController::openSensor mast=%d, IP=%ls", isMaster && *isMaster ? 1 : 0,
             address ? address : L"(null)");
    // A controller opens its capture once: while the thread exists, a second open would change
    // tables and times under it.
    if (thread_.joinable())
        return capture::OPEN_FILE_FAILED;
    // A recording cut short by its program's end is completed from its blocks before it plays;
    // what could not be taken up is told with the damage the first delivery reports.
    const CaptureRecovery::Outcome recovered = CaptureRecovery::complete(capturePath);
    for (const std::string& line : recovered.missing) {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        damage_.push_back(L"Missing from the interrupted recording: " + common::TextCodec::fromUtf8(line));
    }
    const qeb::OpenStatus parsed = parseHeader();
    if (parsed != 0)
        return parsed;
    logInfo(log_, L"Recorded NSI version=%08x", sensorStatus.nsiVersion);
    if (isMaster)
        *isMaster = (sensorMode & 1) != 0;
    if (masterAddress)
        masterAddress->clear();
    {
        std::lock_guard<std::mutex> guard(positionMutex_);
        position_ = startTime;
    }
    radioTable_.clear();
    for (auto& b : radioBands) {
        b->controller = this;
        radioTable_.push_back(b.get());
    }
    // The tables end with a null pointer, by which a caller finds their end without a count.
    radioTable_.push_back(nullptr);
    masterTable_.clear();
    if (masterBands) {
        for (auto& b : *masterBands) {
            b->controller = this;
            masterTable_.push_back(b.get());
        }
        masterTable_.push_back(nullptr);
    }
    for (auto& m : monitoredBands)
        m->controller = this;
    handedOut_.assign(monitoredBands.size(), false);
    // The extracted files as the console reads them from the capture information.
    settingsPath_ = settingsCopyPath.empty() ? std::wstring() : settingsCopyPath.wstring();
    configPaths_.clear();
    for (const auto& path : configFiles)
        configPaths_.push_back(path.wstring());
    configTable_.clear();
    // The pointers are taken only after configPaths_ is complete. Taken while it grew, they could
    // be left dangling when the vector moves its strings.
    for (std::wstring& path : configPaths_)
        configTable_.push_back(path.data());
    configTable_.push_back(nullptr);
    // Comes last because the thread reads the times, the position and the index without waiting
    // for this method.
    thread_ = std::thread([this] { playbackThread(); });
    return qeb::OPEN_OK;
}

// Null before openSensor has filled the tables. A capture without master bands answers a request
// for them with the ordinary ones.
RadioBand** PlaybackController::getRadioBands(bool master)
{
    if (radioTable_.empty())
        return nullptr;
    if (master && !masterTable_.empty())
        return masterTable_.data();
    return radioTable_.data();
}

std::shared_ptr<SensorStatus> PlaybackController::getSensorStatus()
{
    return std::make_shared<SensorStatus>(sensorStatus);
}

std::shared_ptr<WifiNICs> PlaybackController::getWifiNICs()
{
    logDebug(log_, L"getWifiNICs()");
    logDebug(log_, L"getWifiNICs() sees %d NICs", static_cast<int>(wifiNics.nicCount));
    return std::make_shared<WifiNICs>(wifiNics);
}

std::shared_ptr<NsiClient[]> PlaybackController::getClients(int* count)
{
    if (count)
        *count = static_cast<int>(clients.size());
    if (clients.empty())
        return nullptr;
    std::shared_ptr<NsiClient[]> out(new NsiClient[clients.size()]);
    std::copy(clients.begin(), clients.end(), out.get());
    return out;
}

uint32_t PlaybackController::getNSIVersion() { return sensorStatus.nsiVersion; }

// Gives each band out once per open. The edges are inclusive, and if two bands cover the same
// centre, a second call with it returns the second band. The controller keeps ownership.
MonitoredBand* PlaybackController::takeMonitoredBand(uint32_t centreKHz)
{
    for (size_t i = 0; i < monitoredBands.size() && i < handedOut_.size(); ++i) {
        PlaybackMonitoredBand& b = *monitoredBands[i];
        if (!handedOut_[i] && b.getLeftBandEdgeKHz() <= centreKHz && b.getRightBandEdgeKHz() >= centreKHz) {
            handedOut_[i] = true;
            return &b;
        }
    }
    return nullptr;
}

QebStream* PlaybackController::createEventStream(QebStreamRequest* request)
{
    return createStream(request, nullptr);
}

// Makes the reader that fits the request type and returns a pointer that streams_ owns. The
// request must also be a ServerStream, since its stream ID finds the index entry; an ID the
// capture lacks gives null. Without a band the update time is 0, so an FFT reader reads every
// sweep.
QebStream* PlaybackController::createStream(QebStreamRequest* request, MonitoredBand* band)
{
    if (!request)
        return nullptr;
    const int type = request->requestType();
    if (type != qeb::REQ_HW_FFT && type != 5 && type != 6 && type != 7)
        return nullptr;
    auto* state = dynamic_cast<ServerStream*>(request);
    if (!state)
        return nullptr;
    const uint32_t id = static_cast<uint32_t>(state->getStreamId());
    const auto it = streamIndex.find(id);
    if (it == streamIndex.end())
        return nullptr;
    std::unique_ptr<PlaybackStream> reader;
    // The scans below move the file position that the playback thread's readers use, so they must
    // not run during a delivery pass.
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    switch (type) {
    case qeb::REQ_HW_FFT: {
        auto* fft = dynamic_cast<HardwareFftRequest*>(request);
        const bool hd = fft && (fft->subType == qeb::HWFFT_HD_SUBTYPE_3 || fft->subType == qeb::HWFFT_HD_SUBTYPE_4);
        reader = std::make_unique<streamFFT>(this, request, state, id, it->second, band ? band->getUpdateMs() : 0, hd);
        break;
    }
    case 5: reader = std::make_unique<streamAQ>(this, request, state, id, it->second); break;
    case 6: {
        auto interferer = std::make_unique<streamInt>(this, request, state, id, it->second);
        interferer->scanEventTimes();
        // A plain pointer into the reader that streams_ will own; detachStream clears it when that
        // reader goes.
        interferer_ = interferer.get();
        reader = std::move(interferer);
        break;
    }
    default: reader = std::make_unique<streamWifi>(this, request, state, id, it->second); break;
    }
    PlaybackStream* view = reader.get();
    view->scanForDamage();
    streams_.push_back(std::move(reader));
    return view;
}

// Adds a reader without a request: its init block restores the stream's state on a backward seek,
// and its messages are passed over.
bool PlaybackController::attachStateStream(ServerStream* stream)
{
    if (!stream)
        return false;
    const uint32_t id = static_cast<uint32_t>(stream->getStreamId());
    const auto it = streamIndex.find(id);
    if (it == streamIndex.end())
        return false;
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    streams_.push_back(std::make_unique<PlaybackStream>(this, nullptr, stream, id, it->second));
    return true;
}

bool PlaybackController::detachStateStream(ServerStream* stream)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    // Collected first because detachStream erases from streams_, which would break a loop running
    // over it.
    std::vector<PlaybackStream*> found;
    for (const auto& r : streams_)
        if (r->state_ == stream && r->streamRequest() == nullptr)
            found.push_back(r.get());
    for (PlaybackStream* r : found)
        detachStream(r);
    return !found.empty();
}

void PlaybackController::detachStream(PlaybackStream* stream)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    const auto it = std::find_if(streams_.begin(), streams_.end(), [stream](const auto& s) { return s.get() == stream; });
    if (it == streams_.end())
        return;
    // Taken out of the list before the erase, so the reader lives until this method ends or,
    // during a pass, until closed_ is emptied.
    std::unique_ptr<PlaybackStream> gone = std::move(*it);
    streams_.erase(it);
    if (interferer_ == stream)
        interferer_ = nullptr;
    // A request may close its stream from inside a delivery: it is freed once the pass is over.
    if (delivering_ > 0)
        closed_.push_back(std::move(gone));
}

bool PlaybackController::waitForStreamsClosed()
{
    // Readers are let go at the next delivery pass; with none pending they go at once.
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    return true;
}

// ---- controls ----

void PlaybackController::signal(unsigned s)
{
    {
        std::lock_guard<std::mutex> guard(signalMutex_);
        pending_ |= s;
    }
    // seek() callers wait on the same condition variable, so waking just one waiter could miss the
    // playback thread.
    signalled_.notify_all();
}

void PlaybackController::play() { signal(kPlay); }
void PlaybackController::pause() { signal(kPause); }

// Leaves a target for the playback thread and blocks until it has been delivered, the thread has
// ended or kSeekTimeout is over. With a capture from 1000 to 1600, seek(900) goes to 1600. False
// after a timeout does not cancel the seek. It must not be called on the playback thread, which
// would wait for itself until the timeout.
bool PlaybackController::seek(int seconds)
{
    std::unique_lock<std::mutex> guard(signalMutex_);
    if (exited_ || !thread_.joinable())
        return false;
    // Past the end the capture has nothing more: the seek stops there.
    seekTarget_ = static_cast<uint32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(startTime) + seconds, 0, std::max(startTime, endTime)));
    const uint64_t ticket = ++seekRequests_;
    pending_ |= kSeek;
    signalled_.notify_all();
    return signalled_.wait_for(guard, kSeekTimeout, [&] { return seekAcks_ >= ticket || exited_; }) &&
           seekAcks_ >= ticket;
}

// The thread takes a pause before a seek, so the clock is already halted when the rewind to
// startTime is done and it stays halted afterwards.
void PlaybackController::stop()
{
    pause();
    seek(0);
}

void PlaybackController::setPlaybackRate(int ms)
{
    logDebug(log_, L"setPlaybackRate(%d)", ms);
    std::lock_guard<std::mutex> guard(signalMutex_);
    // Real milliseconds per capture second: 1000 is normal speed and 100 is ten times as fast. The
    // thread reads it when it next starts to wait; a wait already running keeps its length.
    interval_ = ms <= 0 ? 1 : ms;
}

uint32_t PlaybackController::position()
{
    std::lock_guard<std::mutex> guard(positionMutex_);
    return position_;
}

// The pointers lead into this object's own strings and tables. They are good only while it lives
// and until those change, as capturePath does in saveAs.
void PlaybackController::getCaptureInfo(CaptureInfo* info)
{
    if (!info)
        return;
    info->initTime = initTime != 0 ? initTime : startTime;
    info->currentTime = position();
    info->startTime = startTime;
    info->endTime = endTime;
    info->sizeKB = sizeKB;
    info->stopCause = 0;
    info->configFileCount = static_cast<uint32_t>(configPaths_.size());
    info->configFiles = configPaths_.empty() ? nullptr : configTable_.data();
    info->settingsFile = settingsPath_.empty() ? nullptr : settingsPath_.c_str();
    info->captureFile = capturePath.c_str();
    info->consoleVersion = consoleVersion;
    info->timezone = timezone;
    info->daylight = daylight;
    info->dstbias = dstbias;
    info->tzname[0] = standardName ? standardName->c_str() : nullptr;
    info->tzname[1] = daylightName ? daylightName->c_str() : nullptr;
}

uint32_t PlaybackController::getNextInterfererEventTime()
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    return interferer_ ? interferer_->nextEventTime() : 0;
}

bool PlaybackController::hasPrevInterfererEvent()
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    // The margin of 3 seconds keeps an event that has only just begun from counting as an earlier
    // one. With the first event at 1000, position 1003 gives false and 1004 gives true.
    return interferer_ && interferer_->firstEvent != 0 && position() > interferer_->firstEvent + 3;
}

bool PlaybackController::hasNextInterfererEvent()
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    return interferer_ && position() < interferer_->lastEvent;
}

// The tasks are not owned. runTasks holds taskLock_ while they run, so once this returns the
// former tasks are no longer being called. For the same reason a task must not call it from run(),
// as the mutex is not recursive.
void PlaybackController::setTaskList(std::vector<OrvexTask*> tasks)
{
    std::lock_guard<std::mutex> guard(taskLock_);
    tasks_ = std::move(tasks);
}

void PlaybackController::runTasks(uint32_t at)
{
    std::lock_guard<std::mutex> guard(taskLock_);
    if (tasks_.empty())
        return;
    logDebug(log_, L"PlaybackController: Process TaskList: %d startTime: %d", static_cast<int>(at),
             static_cast<int>(startTime));
    for (OrvexTask* task : tasks_)
        task->run(static_cast<time_t>(at));
}

void PlaybackController::resetTasks(uint32_t start)
{
    std::lock_guard<std::mutex> guard(taskLock_);
    for (OrvexTask* task : tasks_)
        task->reset(static_cast<time_t>(start));
}

// Copies the capture to path and plays on from the copy. streamLock_ is held throughout, so
// delivery waits and no reader sees the file position or the file pointer change. The copy has the
// same bytes, so the offsets in the index stay valid.
bool PlaybackController::saveAs(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> guard(streamLock_);
    if (!file)
        return false;
    const std::string target = common::TextCodec::toUtf8(path);
    const size_t slash = target.find_last_of('/');
    std::string temp = (slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1)) +
                       ".capture-save-XXXXXX";
    // A copy beside the target, renamed over it only once whole: the old file at the target and
    // the capture being played survive any failure.
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return false;
    const long position = std::ftell(file);
    bool ok = std::fseek(file, 0, SEEK_SET) == 0;
    char buffer[65536];
    while (ok) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n == 0) {
            ok = !std::ferror(file);
            break;
        }
        // A short write counts as failure, for instance on a full disk.
        ok = ::write(out, buffer, n) == static_cast<ssize_t>(n);
    }
    // fsync and close stand before the && so that they run even after a failed copy; otherwise the
    // descriptor would leak. Syncing before the rename keeps a half-written file from taking the
    // target's name after a crash.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        std::clearerr(file);
        std::fseek(file, position, SEEK_SET);
        logError(log_, L"Could not save the capture as %ls", path.c_str());
        return false;
    }
    // Play on from the saved file; a replay file it was taken from is not needed any more.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    FILE* reopened = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!reopened) {
        if (fd >= 0)
            ::close(fd);
        // The copy is saved, so this is still a success. Playback stays with the old file, which
        // keeps its path and its deletion on close.
        std::fseek(file, position, SEEK_SET);
        return true;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);
    std::fclose(file);
    if (deleteFileOnClose_)
        removeReplayFile(common::TextCodec::toUtf8(capturePath));
    file = reopened;
    capturePath = path;
    deleteFileOnClose_ = false;
    std::fseek(file, position, SEEK_SET);
    return true;
}

// ---- the thread ----

void PlaybackController::deliverUpTo(uint32_t limit)
{
    // On a tick the position and the limit are equal. During a seek the limit is the final target
    // while the position moves up in steps.
    const uint32_t at = position();
    std::vector<std::wstring> damage;
    {
        std::lock_guard<std::recursive_mutex> guard(streamLock_);
        ++delivering_;
        // A copy of the list, because a request may open or close streams during its delivery and
        // so change streams_. Closed readers are parked in closed_, which keeps these pointers
        // valid, and are skipped below.
        std::vector<PlaybackStream*> readers;
        for (const auto& r : streams_)
            readers.push_back(r.get());
        for (PlaybackStream* r : readers) {
            if (std::any_of(closed_.begin(), closed_.end(), [r](const auto& c) { return c.get() == r; }))
                continue;
            r->processMessages(at, limit);
        }
        if (--delivering_ == 0)
            closed_.clear();
        // Taken out under the lock and posted after it is released, so the relay is not called
        // while the streams are locked.
        damage.swap(damage_);
    }
    for (const std::wstring& text : damage)
        if (relay_)
            relay_->post(2, capture::kDamagedMessageCode, text.c_str());
    // With a startTime of 1000 the tasks run at 1000, 1015, 1030 and so on, after the messages up
    // to that point have been delivered.
    if (at >= startTime && (at - startTime) % kTaskPeriod == 0)
        runTasks(at);
}

// Waits for a control or, while ticking, for the interval to pass, and is the only place that
// moves the position after openSensor. A control cuts the current interval short, and the next
// wait starts a full one.
void PlaybackController::playbackThread()
{
    pthread_setname_np(pthread_self(), "Playback");
    logInfo(log_, L"PlaybackController::playbackThread() starting...");
    bool paused = false;
    bool ticking = false;
    auto setPosition = [this](uint32_t p) {
        std::lock_guard<std::mutex> guard(positionMutex_);
        position_ = p;
    };
    try {
        for (;;) {
            unsigned taken = 0;
            uint32_t target = 0;
            int interval = 1000;
            {
                std::unique_lock<std::mutex> guard(signalMutex_);
                const auto woken = [this] { return pending_ != 0; };
                bool timedOut = false;
                if (ticking)
                    timedOut = !signalled_.wait_for(guard, std::chrono::milliseconds(interval_), woken);
                else
                    signalled_.wait(guard, woken);
                interval = interval_;
                if (!timedOut) {
                    // One control per wake, in the order stop, play, pause, seek.
                    for (unsigned s : {kStop, kPlay, kPause, kSeek})
                        if (pending_ & s) {
                            taken = s;
                            pending_ &= ~s;
                            break;
                        }
                    if (taken == kSeek) {
                        target = seekTarget_;
                        seekTarget_ = 0;
                    }
                }
            }
            (void)interval;
            if (taken == kStop)
                break;
            if (taken == kPlay) {
                paused = false;
                // At the end of the capture play has nothing to run, and the thread sleeps until
                // another control comes.
                ticking = position() < endTime;
            } else if (taken == kPause) {
                paused = true;
                ticking = false;
            } else if (taken == kSeek) {
                if (target != 0) {
                    // Readers only go forward, so a target at or behind the position means
                    // starting over: position, tasks and stream states go back to the start, and
                    // the messages up to the target are replayed.
                    if (target <= position()) {
                        setPosition(startTime);
                        resetTasks(startTime);
                        {
                            std::lock_guard<std::recursive_mutex> guard(streamLock_);
                            for (const auto& r : streams_)
                                r->processInitBlock();
                        }
                        deliverUpTo(target);
                    }
                    while (position() < target) {
                        const uint32_t p = position();
                        // The next task boundary after p. With a startTime of 1000, a position of
                        // 1007 and a target of 1040, the steps are 1015, 1030 and 1040; a single
                        // jump would leave out the task runs at 1015 and 1030.
                        const uint32_t boundary = p - ((p - startTime) % kTaskPeriod) + kTaskPeriod;
                        setPosition(std::min(boundary, target));
                        deliverUpTo(target);
                    }
                }
                // The seek keeps the play state: only an earlier pause, or arriving at the end,
                // holds the clock still.
                ticking = !paused && position() < endTime;
                {
                    std::lock_guard<std::mutex> guard(signalMutex_);
                    // Counted only after the delivery is done, so seek() returns with the streams
                    // already at the target.
                    ++seekAcks_;
                }
                signalled_.notify_all();
            } else {
                // One capture second has passed.
                setPosition(position() + 1);
                deliverUpTo(position());
                const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                logInfo(log_, L"Playback timeout tickcount=%lu currentTime advanced to %lu dwWaitInterval=%lu",
                        static_cast<unsigned long>(tick.count()), static_cast<unsigned long>(position()),
                        static_cast<unsigned long>(interval));
                ticking = position() < endTime;
                if (relay_)
                    relay_->post(3, 2, L"Playback Pulse");
            }
        }
    } catch (...) {
        logError(log_, L"Caught exception during playback; playback thread exiting!");
    }
    {
        std::lock_guard<std::mutex> guard(signalMutex_);
        // Releases callers waiting in seek(), which then fail at once instead of sitting out the
        // timeout. This is reached after a stop as well as after an exception.
        exited_ = true;
    }
    signalled_.notify_all();
}
