/*
 * Answers sensor, recording and playback calls from values the test sets, with no hardware behind
 * them. startSensor marks the instance as started; monitorBands fills monitored_, which the band,
 * channel and Wi-Fi queries read. A logged operation enters calls before its scripted exception or
 * result takes effect, so a failed request still shows in the log. There is no locking, so calls
 * from several threads need outside ordering.
 */
#include "kestrane/src/session/tests/FakeOrvex.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <algorithm>
#include <stdexcept>

FakeOrvex::FakeOrvex(std::shared_ptr<NotificationCallback> callback, std::wstring captureFile)
    : callback_(std::move(callback)), captureFile_(std::move(captureFile)) {}

FakeOrvex::~FakeOrvex() = default;

// Matches the exact operation name, so throwIn = {"monitorBands"} makes each monitorBands call
// throw until the test removes the entry. Only operations that call this helper can fail this way;
// a name such as "seekPlayback" in the set has no effect.
void FakeOrvex::MaybeThrow(const char* operation) const {
    if (throwIn.count(operation)) throw std::runtime_error(std::string("scripted failure in ") + operation);
}

// Fills in the shared callback object before notify(), so the receiver already sees the new
// values. Without a callback the event is dropped, as happens to a primary instance while a replay
// is open.
void FakeOrvex::Notify(int status, int code) {
    if (!callback_) return;
    callback_->status = status;
    callback_->code = code;
    callback_->setMsg(L"Qeb event");
    callback_->notify();
}

int FakeOrvex::startSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                           const wchar_t* key) {
    ++startCalls;
    calls.push_back("startSensor");
    MaybeThrow("startSensor");
    // Written before the outcome is decided, so the caller gets the flag even when the result is
    // 32 or an error.
    if (isMaster) *isMaster = master;
    // An earlier success outranks startResult: with the defaults the first call returns 0 and the
    // second 32. A scripted error leaves started_ false, so a retry meets startResult again.
    if (started_ || alreadyStarted) return 32;
    if (startResult != 0) {
        if (masterAddress) *masterAddress = startErrorText;
        return startResult;
    }
    started_ = true;
    return 0;
}

int FakeOrvex::getRadioBandCount() { return static_cast<int>(radioBands.size()); }

int FakeOrvex::getRadioBands(orvex::RfRange* out, int max) {
    int n = 0;
    for (; n < max && n < static_cast<int>(radioBands.size()); ++n) out[n] = radioBands[static_cast<std::size_t>(n)];
    return n;
}

bool FakeOrvex::monitorBands(orvex::RfRange* ranges, int count) {
    calls.push_back("monitorBands");
    MaybeThrow("monitorBands");
    monitorRequests.emplace_back(ranges, ranges + count);
    // The old bands go before the accept check, so a refused request leaves nothing monitored. The
    // request itself has already been recorded.
    monitored_.clear();
    if (!monitorAccepts) return false;
    for (int i = 0; i < count; ++i) {
        // Ids count down from zero: three ranges get 0, -1 and -2. Code looking up a band must not
        // treat a negative id as invalid.
        monitored_.emplace_back(-i, 256, 500, -100, -10, 100'000, ranges[i].low, ranges[i].high, ranges[i].name);
    }
    return count > 0;
}

int FakeOrvex::getMonitoredBands(orvex::MonitoredBand* out, int max) {
    int n = 0;
    for (; n < max && n < static_cast<int>(monitored_.size()); ++n) out[n] = monitored_[static_cast<std::size_t>(n)];
    return n;
}

// The pointer leads into monitored_ and stays valid only until the next monitorBands call or
// another change to that vector.
orvex::MonitoredBand* FakeOrvex::getMonitoredBand(int bandId) {
    for (orvex::MonitoredBand& band : monitored_) {
        if (band.getId() == bandId) return &band;
    }
    return nullptr;
}

bool FakeOrvex::getBandResBWHz(int bandId, int64_t* out) {
    const orvex::MonitoredBand* band = getMonitoredBand(bandId);
    if (!band || !out) return false;
    *out = band->resBWHz;
    return true;
}

bool FakeOrvex::getBandMaxResolutionHz(int bandId, int64_t* out) {
    if (!getMonitoredBand(bandId) || !out) return false;
    *out = 12'000'000;
    return true;
}

bool FakeOrvex::isWifiCapable() {
    if (wifiCapable) return *wifiCapable;
    // Strict comparisons mean that touching edges do not overlap: a range ending exactly at
    // 2'400'000'000 is outside the first Wi-Fi window.
    const auto overlaps = [](const orvex::RfRange& r, int64_t lo, int64_t hi) { return r.low < hi && r.high > lo; };
    // Monitored bands replace the radio bands as the basis. A sensor with a 2.4 GHz radio band
    // answers false while only a 900 MHz range is monitored.
    if (!monitored_.empty()) {
        return std::any_of(monitored_.begin(), monitored_.end(), [&](const orvex::MonitoredBand& b) {
            return overlaps(b, 2'400'000'000, 2'500'000'000) || overlaps(b, 4'900'000'000, 5'900'000'000);
        });
    }
    return std::any_of(radioBands.begin(), radioBands.end(), [&](const orvex::RfRange& b) {
        return overlaps(b, 2'400'000'000, 2'500'000'000) || overlaps(b, 4'900'000'000, 5'900'000'000);
    });
}

std::vector<Channel> FakeOrvex::ChannelsInBands() const {
    std::vector<Channel> inside;
    for (const orvex::MonitoredBand& band : monitored_) {
        for (const Channel& channel : addedChannels) {
            // The centre alone decides: a channel from 2'401'000'000 to 2'423'000'000 has centre
            // 2'412'000'000 and belongs to a band from 2'400'000'000 to 2'500'000'000. A centre
            // exactly on a band edge is left out, and a channel inside two overlapping bands is
            // listed twice.
            const int64_t centre = (channel.low + channel.high) / 2;
            if (band.low < centre && centre < band.high) inside.push_back(channel);
        }
    }
    return inside;
}

int FakeOrvex::getChannels(Channel* out, int max) {
    const std::vector<Channel> inside = ChannelsInBands();
    int n = 0;
    for (; n < max && n < static_cast<int>(inside.size()); ++n) out[n] = inside[static_cast<std::size_t>(n)];
    return n;
}

int FakeOrvex::getChannelCount() { return static_cast<int>(ChannelsInBands().size()); }

void FakeOrvex::addChannel(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name) {
    // The size is read before the insertion, so ids start at 1 and follow the order of adding.
    addedChannels.emplace_back(static_cast<int>(addedChannels.size()) + 1, channelNumber, lowHz, highHz, name);
}

bool FakeOrvex::startFifo(int intervalSeconds) {
    calls.push_back("startFifo(" + std::to_string(intervalSeconds) + ")");
    return fifoResult;
}

bool FakeOrvex::setAntenna(int antenna) {
    calls.push_back("setAntenna(" + std::to_string(antenna) + ")");
    antennaCalls.push_back(antenna);
    return true;
}

int FakeOrvex::startRecording(const wchar_t* file, const wchar_t* settingsFile, int stopMode, int stopLimit,
                              uint64_t consoleVersion, wchar_t** spectrumConfigFiles) {
    calls.push_back("startRecording");
    Recording r;
    r.file = file ? file : L"";
    r.settingsFile = settingsFile ? settingsFile : L"";
    r.stopCriteria = stopMode;
    r.stopParam = stopLimit;
    r.version = consoleVersion;
    // The list ends at a null pointer, and a null list means no views. Paths are copied, so the
    // record outlives the caller's buffers.
    for (wchar_t** p = spectrumConfigFiles; p && *p; ++p) r.views.emplace_back(*p);
    recordings.push_back(r);
    return recordResult;
}

void FakeOrvex::resumePlayback() {
    calls.push_back("resumePlayback");
    MaybeThrow("resumePlayback");
}

void FakeOrvex::pausePlayback() {
    calls.push_back("pausePlayback");
    MaybeThrow("pausePlayback");
}

void FakeOrvex::stopRecordOrPlayback() { calls.push_back("stopRecordOrPlayback"); }

void FakeOrvex::seekPlayback(int seconds) {
    calls.push_back("seekPlayback(" + std::to_string(seconds) + ")");
    seeks.push_back(seconds);
}

bool FakeOrvex::getCaptureInfo(CaptureInfo* info) {
    calls.push_back("getCaptureInfo");
    MaybeThrow("getCaptureInfo");
    if (!hasCaptureInfo || !info) return false;
    *info = captureInfo;
    // The pointers are set after the struct copy, so they override whatever the test left in
    // captureInfo. They lead into this object's strings, which must stay unchanged while the
    // caller uses info.
    info->settingsFile = captureSettingsFile.empty() ? nullptr : captureSettingsFile.c_str();
    configFilePointers_.clear();
    for (std::wstring& path : captureViewFiles) configFilePointers_.push_back(path.data());
    info->configFileCount = static_cast<uint32_t>(configFilePointers_.size());
    info->configFiles = configFilePointers_.empty() ? nullptr : configFilePointers_.data();
    for (int i = 0; i < 2; ++i) info->tzname[i] = captureZoneNames[i].empty() ? nullptr : captureZoneNames[i].c_str();
    return true;
}

bool FakeOrvex::saveReplayFileAs(const wchar_t* path) {
    calls.push_back("saveReplayFileAs");
    return saveReplayResult;
}
