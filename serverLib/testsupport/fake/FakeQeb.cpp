/*
 * Implements the in-process sensor session that the fake link creates and deletes. A test scripts
 * the answers, openSensor turns the session on, and bands and streams are then created, owned and
 * destroyed here, with raw pointers given to the callers. Calls are recorded as they arrive and
 * handed out as copies, so a test can inspect them while other threads go on. Events go to the
 * session's callback and records to the requests of the open streams, both without holding the
 * mutex.
 */
#include "serverLib/testsupport/fake/FakeQeb.h"

#include "serverLib/testsupport/fake/FakeMonitoredBand.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <algorithm>

// The table starts with its terminating null, so a sensor with no bands still gives a valid empty
// list.
FakeQeb::FakeQeb(QebCallback* callback) : callback_(callback) { radioBandTable_.push_back(nullptr); }

FakeQeb::~FakeQeb()
{
    // Comes first, because the event thread uses this object and its callback may still call into
    // it.
    joinEventThread();
    // What the library left open goes with the session, as it does in the sensor link.
    std::vector<std::unique_ptr<FakeQebStream>> streams;
    std::vector<std::unique_ptr<FakeMonitoredBand>> bands;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Swapping empties the lists under the lock while the destruction itself runs outside it.
        streams.swap(streams_);
        bands.swap(bands_);
    }
    // Streams go before bands because a stream keeps a plain pointer to its band.
    streams.clear();
    bands.clear();
}

FakeRadioBand* FakeQeb::addRadioBand(uint32_t leftKHz, uint32_t rightKHz, uint32_t resolutionUnit,
                                     int8_t minRefAmplitude, int8_t maxRefAmplitude)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    radioBands_.push_back(
        std::make_unique<FakeRadioBand>(*this, leftKHz, rightKHz, resolutionUnit, minRefAmplitude, maxRefAmplitude));
    // Inserts just before the terminator: [null] becomes [A, null], then [A, B, null]. Growth can
    // move the array, so add bands before the library fetches the table.
    radioBandTable_.insert(radioBandTable_.end() - 1, radioBands_.back().get());
    return radioBands_.back().get();
}

// Takes effect at the next openSensor and leaves the current open state alone. The address is
// reported only when master is false.
void FakeQeb::setOpenResult(qeb::OpenStatus result, bool master, const std::wstring& masterAddress)
{
    openResult_ = result;
    master_ = master;
    masterAddress_ = masterAddress;
}

std::vector<FakeQeb::OpenCall> FakeQeb::openCalls() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return openCalls_;
}

std::vector<ChannelMap> FakeQeb::channelMaps() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return channelMaps_;
}

std::vector<FakeQeb::MonitorCall> FakeQeb::monitorRequests() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return monitorRequests_;
}

std::vector<qeb::AntennaSelect> FakeQeb::antennaCalls() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return antennaCalls_;
}

int FakeQeb::stoppedBands() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return stoppedBands_;
}

int FakeQeb::closedStreams() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return closedStreams_;
}

// The pointers are borrowed: each is good only until its stream is closed or the fake is
// destroyed.
std::vector<FakeQebStream*> FakeQeb::openStreams(qeb::RequestType type) const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::vector<FakeQebStream*> result;
    for (const auto& stream : streams_) {
        if (type == 0 || stream->streamRequest()->requestType() == type) result.push_back(stream.get());
    }
    return result;
}

std::vector<FakeMonitoredBand*> FakeQeb::liveBands() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::vector<FakeMonitoredBand*> result;
    for (const auto& band : bands_) result.push_back(band.get());
    return result;
}

// The event lives on this stack frame, so the callback must not keep its address after returning.
void FakeQeb::fireEvent(qeb::NotificationType level, uint32_t code)
{
    QebEvent event(level, code);
    if (callback_ != nullptr) callback_->notify(&event);
}

void FakeQeb::fireEventOnThread(qeb::NotificationType level, uint32_t code)
{
    // Assigning to a std::thread that is still joinable ends the process, so the previous one is
    // joined first.
    joinEventThread();
    // Cleared before the thread starts; done afterwards, it could overwrite the true set by a
    // quick callback.
    eventDone_ = false;
    eventThread_ = std::thread([this, level, code] {
        fireEvent(level, code);
        eventDone_ = true;
    });
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    eventThreadId_ = eventThread_.get_id();
}

bool FakeQeb::eventThreadDone() const { return eventDone_; }

std::thread::id FakeQeb::eventThreadId() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return eventThreadId_;
}

void FakeQeb::joinEventThread()
{
    // Makes repeated calls harmless: after a join or detach, or when no thread was started, there
    // is nothing to do.
    if (!eventThread_.joinable()) return;
    // A shutdown run on the delivering thread itself cannot join it (the fault the library must
    // avoid); let it go so the test sees the thread ids instead of a crash.
    if (eventThread_.get_id() == std::this_thread::get_id()) {
        eventThread_.detach();
    } else {
        eventThread_.join();
    }
}

int FakeQeb::deliver(qeb::RequestType type, const std::shared_ptr<StreamMsg>& msg)
{
    int delivered = 0;
    // Walks a copied list with the mutex released, so a request may close its own stream from
    // writeStreamMsg without upsetting the loop. The result counts streams written to, 0 when none
    // match.
    for (FakeQebStream* stream : openStreams(type)) {
        stream->streamRequest()->writeStreamMsg(msg);
        ++delivered;
    }
    return delivered;
}

qeb::OpenStatus FakeQeb::openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                                    const wchar_t* key, bool noDaemon)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    OpenCall call;
    // A null address stays unset in the record, which keeps it distinct from an empty string; the
    // key is treated the same way.
    if (address != nullptr) call.address = address;
    if (key != nullptr) call.key = key;
    call.mode = mode;
    call.noDaemon = noDaemon;
    openCalls_.push_back(call);
    if (isMaster != nullptr) *isMaster = master_;
    if (masterAddress != nullptr && !master_) *masterAddress = masterAddress_;
    // Recomputed on each call, so a scripted failure after a successful open turns the session off
    // again. The role outputs above are filled in even when the open fails.
    opened_ = openResult_ == qeb::OPEN_OK;
    return openResult_;
}

void FakeQeb::setChannelMap(ChannelMap* map)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Stores a copy, so later changes to the caller's map do not alter the record. A null map is
    // recorded as a default one, keeping one entry per call.
    channelMaps_.push_back(map != nullptr ? *map : ChannelMap());
}

QebStream* FakeQeb::createEventStream(QebStreamRequest* request) { return openStream(request, nullptr); }

RadioBand** FakeQeb::getRadioBands(bool masterBands)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Null means not opened, while an opened sensor without bands returns a list holding only the
    // terminator. The masterBands argument makes no difference.
    return opened_ ? radioBandTable_.data() : nullptr;
}

std::vector<uint32_t> FakeQeb::getLoadedTemplateIds()
{
    std::vector<uint32_t> ids;
    for (const auto& entry : classifiers_) ids.push_back(entry.first);
    return ids;
}

bool FakeQeb::setAntenna(qeb::AntennaSelect antenna)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Recorded whatever the scripted answer is, so refused attempts show up too.
    antennaCalls_.push_back(antenna);
    return antennaResult_;
}

std::shared_ptr<SensorStatus> FakeQeb::getSensorStatus()
{
    if (!opened_) return nullptr;
    auto status = std::make_shared<SensorStatus>();
    status->nsiVersion = nsiVersion_;
    status->description = L"fake sensor";
    // An unset count reads as 0 here; refreshSensorStatus is what tells it apart from a scripted
    // 0.
    status->lostDwells = lostDwells_.value_or(0);
    return status;
}

std::shared_ptr<WifiNICs> FakeQeb::getWifiNICs()
{
    if (!opened_) return nullptr;
    auto nics = std::make_shared<WifiNICs>();
    // Capped so that the reported count never exceeds WifiNICs::maxNics, whatever the test
    // scripted.
    nics->nicCount = std::min(wifiNicCount_, WifiNICs::maxNics);
    return nics;
}

std::shared_ptr<NsiClient[]> FakeQeb::getClients(int* count)
{
    if (count != nullptr) *count = 0;
    return nullptr;
}

// Serves both event streams, which pass a null band, and band streams. A null request, a session
// that is not open or a refused kind gives null, and no stream is recorded.
FakeQebStream* FakeQeb::openStream(QebStreamRequest* request, FakeMonitoredBand* band)
{
    if (request == nullptr || !opened_) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (std::find(refusedStreams_.begin(), refusedStreams_.end(), request->requestType()) != refusedStreams_.end())
        return nullptr;
    streams_.push_back(std::make_unique<FakeQebStream>(*this, request, band));
    return streams_.back().get();
}

void FakeQeb::closeStream(const FakeQebStream* stream)
{
    // Declared before the guard so that it is destroyed after it: the stream's destructor runs
    // with the mutex released.
    std::unique_ptr<FakeQebStream> gone;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto it = std::find_if(streams_.begin(), streams_.end(), [stream](const auto& s) { return s.get() == stream; });
    // The pointer is only compared, never followed, so an unknown stream is ignored and not
    // counted.
    if (it == streams_.end()) return;
    gone = std::move(*it);
    streams_.erase(it);
    ++closedStreams_;
}

void FakeQeb::stopBand(const FakeMonitoredBand* band)
{
    // Outlives the guard, as in closeStream, so the band is destroyed outside the lock.
    std::unique_ptr<FakeMonitoredBand> gone;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const auto it = std::find_if(bands_.begin(), bands_.end(), [band](const auto& b) { return b.get() == band; });
    if (it == bands_.end()) return;
    gone = std::move(*it);
    bands_.erase(it);
    ++stoppedBands_;
}

FakeMonitoredBand* FakeQeb::startBand(std::unique_ptr<FakeMonitoredBand> band, const QebMonBandRequest& request)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    bands_.push_back(std::move(band));
    // Records the request as asked, before defaults: a bandTiming of 0 is listed as 0 although the
    // band runs at 1000 ms.
    monitorRequests_.push_back({request.antenna, request.leftBandEdgeKHz, request.rightBandEdgeKHz, request.bandTiming,
                                request.msecsDwell});
    return bands_.back().get();
}
