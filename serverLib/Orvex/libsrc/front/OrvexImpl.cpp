/*
 * Runs one library instance over either a live sensor session or a capture file being played back,
 * both reached through sensor_. Control goes from startSensor to monitorBands, which opens the
 * background streams and starts the periodic tasks; the level held in status_ decides which
 * requests are accepted. The buffer factories draw on those streams, and recording and instant
 * replay attach to the same ones. Teardown lets consumers go first, then streams and monitored
 * bands, then the session; the band list and the retired requests are freed last, once no link
 * thread can call them.
 */
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"

#include "common/AppFolders.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/front/AggregationTask.h"
#include "serverLib/Orvex/libsrc/streams/aq/AqStreamTable.h"
#include "serverLib/Orvex/libsrc/streams/pv/PvStreams.h"
#include "serverLib/Orvex/libsrc/streams/finder/DeviceFinderBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssBufferImpl.h"
#include "serverLib/Orvex/libsrc/streams/info/SensorInfo.h"
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotBufferReqHandler.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"
#include "serverLib/Orvex/libsrc/SwPvfStreamParams.h"
#include "serverLib/Orvex/libsrc/SwPvtStreamParams.h"
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HwFftRequestTable.h"
#include "serverLib/Orvex/libsrc/front/MaintenanceThread.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Orvex/libsrc/NetworkCategory.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/HandedOut.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/ChannelSummaryFeeds.h"
#include "serverLib/Orvex/libsrc/streams/devices/ClassifierLoader.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceCategoryTable.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStatsCache.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/Wifi802RequestImpl.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Qeb/classifiers/Classifier.h"
#include "serverLib/Orvex/libsrc/front/OrvexClock.h"
#include "serverLib/Orvex/libsrc/OrvexStream.h"
#include "serverLib/Orvex/libsrc/front/QebCallbackImpl.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/SensorLink.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/FifoController.h"
#include "serverLib/Orvex/libsrc/maps/MapManagerObjectImpl.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Qeb/classifiers/ClassifierArchive.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/Qeb.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <thread>

namespace {

// Folder kinds handed to the sensor link, in QebFolders order: logs, daemon configuration,
// classifier working folder, classifier archive folder.
constexpr int kFolderKinds[4] = {1, 11, 5, 4};
// Returned by startSensor when the status is already above Created, so that nothing is opened
// twice.
constexpr int kStartedAlready = 32;
// Reported when a playback instance has no player left, as after a failed start dropped it; while
// the player exists, the result of its own openSensor is reported.
constexpr int kPlaybackOpenFailed = 20;
// How long a stop waits, all closes together, for the sensor's answers.
constexpr std::chrono::seconds kStopPatience{3};
// From this NSI version on the sensor has the fast RSS stream.
constexpr uint32_t kFastRssVersion = 0x01020000;
// The notice (status 2) that the sensor refused the fast signal-level stream.
constexpr int kFastRssRefusedCode = 5;

// What the device streams read of the instance, each asked when needed.
DeviceStreams::Owner deviceStreamsOwner(OrvexImpl& impl)
{
    // The sensor, its version and the band list are given as lambdas because this runs in the
    // constructor's initializer list, before sensor_ is assigned, and because the sensor and the
    // bands come and go during the instance's life.
    DeviceStreams::Owner owner;
    owner.library = &impl;
    owner.status = &impl.libStatus();
    owner.relay = &impl.relay();
    owner.sensor = [&impl] { return impl.sensor(); };
    owner.sensorVersion = [&impl] { return impl.getSensorVersion(); };
    owner.bands = [&impl] { return impl.bandList(); };
    return owner;
}

} // namespace

// The instance keeps the clock and the link that are current at this moment; installing another
// clock later does not change it. Nothing is opened here: a live instance gets a session object
// and a playback instance gets a player, and startSensor opens either one.
OrvexImpl::OrvexImpl(Callback callback, const wchar_t* captureFile, bool deleteFileOnClose)
    : log_("bv.orvex"), eventSink_(std::make_unique<QebCallbackImpl>(&status_, callback)), relay_(callback),
      channelDefinitions_(std::make_unique<ChannelDefinitionList>()), clock_(OrvexClock::current()),
      link_(SensorLink::current()), devices_(std::make_unique<DeviceStreams>(deviceStreamsOwner(*this)))
{
    // Filled for playback too, since loadClassifiers reads folders_[2] and folders_[3] whichever
    // kind of sensor was opened.
    for (int i = 0; i < 4; ++i) folders_[i] = getAppFolder(kFolderKinds[i]);
    logInfo(log_, L"OrvexImpl(), initQeb.");
    if (captureFile != nullptr) {
        // The folders still go to the sensor link; no session is made.
        link_->init(folders_, nullptr);
        // Stays true after player_ is gone, so that later calls can still tell a playback instance
        // that lost its player from a live one.
        playbackFile_ = true;
        player_ = std::make_unique<PlaybackController>(captureFile, &relay_, deleteFileOnClose);
        // The player stands in for the session and sensor_ merely borrows it, so wherever player_
        // is reset, sensor_ is cleared first.
        sensor_ = player_.get();
    } else {
        // Null if the link gives no session; startSensor then reports qeb::OPEN_STARTUP_FAILED.
        sensor_ = link_->init(folders_, eventSink_.get());
    }
}

OrvexImpl::~OrvexImpl()
{
    // The snapshot goes first because its text callback reads sensor_ through this instance. The
    // status is set after stopSensor, which can itself put it back to Created, and the event sink
    // and channel definitions are freed last because the link and the band list were given their
    // addresses.
    stopSnapshotCapture(false);
    stopSensor();
    status_.set(LibStatus::Destroyed);
    eventSink_.reset();
    channelDefinitions_.reset();
}

// The sink is silenced but stays allocated, since the link was given its address; the destructor
// frees it after stopSensor.
void OrvexImpl::detachSink()
{
    // Nothing may reach the console while the instance is torn down.
    if (eventSink_ != nullptr) eventSink_->detach();
}

void OrvexImpl::rebindCallback(Callback callback)
{
    // The relay gets its copy first: the move into the sink leaves callback empty, so the two
    // steps cannot be swapped.
    relay_.setCallback(callback);
    if (eventSink_ != nullptr) eventSink_->setCallback(std::move(callback));
}

// ---- sensor ----

int OrvexImpl::startSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                           const wchar_t* key)
{
    // Opens the sensor, loads the classifiers, derives the device categories and creates the band
    // list. The status becomes SensorStarted only when all of this is done; a failed start leaves
    // it at Created.
    logDebug(log_, L"OrvexImpl::startSensor");
    sensorStatus_.reset();
    // A repeated start drops the cached sensor status and reports the master role found by the
    // first one, but opens nothing and leaves masterAddress untouched.
    if (status_.get() > LibStatus::Created) {
        if (isMaster != nullptr) *isMaster = isMaster_ == 1;
        return kStartedAlready;
    }
    status_.set(LibStatus::Created);
    bool master = false;
    // Without a sensor: a capture file that cannot be played, or a link that gave no session.
    int result = playbackFile_ ? kPlaybackOpenFailed : qeb::OPEN_STARTUP_FAILED;
    if (sensor_ != nullptr) {
        result = sensor_->openSensor(&master, address, masterAddress, mode, key, false);
        isMaster_ = master ? 1 : 0;
        if (isMaster != nullptr) *isMaster = master;
    }
    // The classifiers are read only after a successful open. A result of 0 can therefore still end
    // in the failure branch, when the table turns out empty.
    if (result == 0 && loadClassifiers()) {
        // Needs the classifiers just loaded and also sensor_, because Wi-Fi capability is judged
        // by the sensor's radio bands as long as no bands are monitored.
        buildDeviceCategories();
        // The list borrows the sensor, the sink and the channel definitions. The last two are
        // freed in the destructor, after stopSensor has freed the list.
        bands_ = std::make_unique<BandList>(sensor_, eventSink_.get(), channelDefinitions_.get());
        status_.set(LibStatus::SensorStarted);
        logInfo(log_, L"Sensor is now started.");
    } else {
        // A capture that cannot be played goes at once (nothing was opened on it), so that nothing
        // reports on it afterwards; a live link stays open until stopSensor.
        if (player_) {
            sensor_ = nullptr;
            player_.reset();
        }
        logError(log_, L"Unable to start sensor: %d", result);
        // A sensor that opened without any classifier template is not started either.
        if (result == 0) result = qeb::OPEN_STARTUP_FAILED;
    }
    return result;
}

void OrvexImpl::stopSensor()
{
    // Also runs from the destructor, possibly after an explicit stop, so the session, the player
    // and the bands are tested before use. The constructor is where sensor_ is assigned, so once
    // stopped the instance has no sensor to open again.
    logInfo(log_, L"stop sensor");
    // The whole stop is bounded: a sensor that stopped answering must not hold each close
    // for a command's full patience.
    if (sensor_ != nullptr) sensor_->limitWaits(std::chrono::steady_clock::now() + kStopPatience);
    // A recording ends before the streams it records go away.
    if (recorder_) stopRecordOrPlayback();
    // The list is swapped out before the loop, so that a removeOpenStream call made while a buffer
    // detaches changes the now empty member and not the list being walked, which would invalidate
    // the iterator.
    std::list<OrvexStream*> buffers;
    buffers.swap(openSoftwareBuffers_);
    for (OrvexStream* buffer : buffers) buffer->detach();
    // The flag counts as one stream in countSoftwareStreams, so it must not stay set once the
    // buffers are detached.
    pvtOpen_ = false;
    // The pointer is a plain one to an object made through OpenBuffers, so the buffer is closed
    // here and not deleted; clearing the pointer keeps a later connect or disconnect from closing
    // it again.
    if (fastRss_) {
        fastRss_->close();
        fastRss_ = nullptr;
    }
    rssFromInterferers_ = false;
    // The streams close before the bands they run on are stopped. Stopping the bands takes the
    // status down to SensorStarted, and the end of this method takes it on to Created.
    closeBackgroundStreams();
    if (bands_ != nullptr) stopAllBands();
    if (player_) {
        // Its streams are closed: the player's thread delivers to nothing any more.
        sensor_ = nullptr;
        player_.reset();
    } else if (sensor_ != nullptr) {
        // The member is cleared before the shutdown, so that getters called meanwhile find no
        // sensor, while the local copy still tells the link which session to end.
        Qeb* sensor = sensor_;
        sensor_ = nullptr;
        link_->shutdown(sensor);
        // The daemon needs a moment before the sensor can be opened again.
        std::this_thread::sleep_for(std::chrono::milliseconds(link_->settleMs()));
    }
    // Only now have the link's threads ended: nothing can call the band list (the link's
    // monitored-band request) or the closed requests any more.
    if (hwFft_) hwFft_->releaseRetired();
    if (aq_) aq_->releaseRetired();
    bands_.reset();
    // Tested first because a stop may come before any start, and a lower status must not be raised
    // by it.
    if (status_.get() > LibStatus::Created) status_.set(LibStatus::Created);
    // The device categories and classifier descriptions are left as they are, so their getters
    // keep answering from the last start, while classifier lookups find nothing.
    classifiers_.clear();
    classifierCount_ = 0;
}

void OrvexImpl::killTarnwick()
{
    if (sensor_ != nullptr) link_->killDaemon(sensor_);
}

bool OrvexImpl::loadClassifiers()
{
    // An archive that cannot be opened leaves the table as it was.
    ClassifierLoader::read(folders_[3], folders_[2], classifiers_, classifierDescriptions_);
    // Success is judged by the table and not by a result of the read, so entries that were already
    // held when the archive could not be opened still count.
    if (classifiers_.empty()) {
        logWarn(log_, L"Sensor failure retrieving classifiers");
        return false;
    }
    classifierCount_ = static_cast<int>(classifiers_.size());
    logInfo(log_, L"Classifier table has %d elements.", classifierCount_);
    return true;
}

void OrvexImpl::buildDeviceCategories()
{
    DeviceCategoryTable table;
    table.build(classifiers_, isWifiCapable(), [](int id) {
        // A missing resource gives a null pointer, from which a std::wstring must not be built;
        // the category then gets an empty name.
        const wchar_t* text = loadResourceText(id);
        return std::wstring(text != nullptr ? text : L"");
    });
    deviceCategories_ = table.categories();
    fixedCategoryCount_ = table.fixedCount();
    // Maps a classifier's template id to an index into deviceCategories_, not to a category id.
    // The two tables belong together and are replaced together; classifierCategoryIds makes the
    // step from index to id.
    classifierCategories_ = table.classifierCategories();
}

std::shared_ptr<SensorStatus> OrvexImpl::getSensorStatus()
{
    // The sensor is asked on each call. Without a sensor the cached answer is dropped, so that
    // callers get null and not the state of a session that has ended.
    if (sensor_ != nullptr) {
        sensorStatus_ = sensor_->getSensorStatus();
    } else {
        sensorStatus_.reset();
    }
    return sensorStatus_;
}

int OrvexImpl::getLibStatus() { return status_.get(); }

// The version is 0 without a sensor, which compares as older than kFastRssVersion, so version
// checks fall on the side of the older sensor.
unsigned OrvexImpl::getSensorVersion() { return sensor_ != nullptr ? sensor_->getNSIVersion() : 0; }

bool OrvexImpl::hasWifiNic()
{
    if (sensor_ == nullptr) return false;
    const std::shared_ptr<WifiNICs> nics = sensor_->getWifiNICs();
    return nics && nics->nicCount > 0;
}

bool OrvexImpl::setAntenna(int antenna)
{
    // Only the master instance may switch the antenna, and only while bands are monitored. An
    // antenna value of 1 selects the external one; any other value selects the default.
    if (isMaster_ != 1 || status_.get() < LibStatus::BandsMonitored || sensor_ == nullptr) return false;
    const qeb::AntennaSelect mapped = antenna == 1 ? qeb::ANTENNA_EXTERNAL : qeb::ANTENNA_DEFAULT;
    const bool accepted = sensor_->setAntenna(mapped);
    // Remembered only when the sensor accepted it, because monitorBands hands this value on when
    // it opens the next set of bands.
    if (accepted) antenna_ = mapped;
    return accepted;
}

// ---- radio and monitored bands ----

int OrvexImpl::getRadioBandCount()
{
    if (sensor_ == nullptr) return 0;
    // The sensor's array ends with a null pointer and may itself be null, so both are tested
    // before an element is counted.
    RadioBand** bands = sensor_->getRadioBands(true);
    int count = 0;
    while (bands != nullptr && bands[count] != nullptr) ++count;
    return count;
}

int OrvexImpl::getRadioBands(orvex::RfRange* out, int max)
{
    if (sensor_ == nullptr || out == nullptr) return 0;
    RadioBand** bands = sensor_->getRadioBands(true);
    int written = 0;
    // Stops at the null end or at max, whichever comes first. A max of 0 or less writes nothing
    // and returns 0.
    for (; bands != nullptr && bands[written] != nullptr && written < max; ++written) {
        // The sensor gives kHz and the caller gets Hz: 2400000 becomes 2400000000. That no longer
        // fits a signed 32-bit integer, so the value is widened before it is multiplied.
        out[written].low = static_cast<int64_t>(bands[written]->leftKHz) * 1000;
        out[written].high = static_cast<int64_t>(bands[written]->rightKHz) * 1000;
    }
    return written;
}

bool OrvexImpl::monitorBands(orvex::RfRange* ranges, int count)
{
    // Replaces the whole set of monitored bands. A false result does not mean that nothing is
    // monitored: the bands may be open while the hardware FFT streams failed, as the final return
    // passes on the result of openBackgroundStreams.
    if (!status_.canChangeTo(LibStatus::BandsMonitored) || bands_ == nullptr) return false;
    // An earlier set goes first, its streams before its bands. If the new set then cannot be
    // opened, the earlier one is not brought back.
    if (bands_->bandCount() > 0) {
        closeBackgroundStreams();
        stopAllBands();
    }
    if (bands_->monitor(ranges, count, antenna_, isMaster_ != 1) == 0) return false;
    // Must come before the streams are opened, since openSmcAqStreams refuses a status below
    // BandsMonitored.
    status_.set(LibStatus::BandsMonitored);
    return openBackgroundStreams();
}

void OrvexImpl::stopAllBands()
{
    if (bands_ != nullptr) bands_->stopAll();
    // Below BandsMonitored the plot, device and network buffer factories refuse new requests. Both
    // monitorBands and stopSensor close the background streams before they come here.
    status_.set(LibStatus::SensorStarted);
}

// Stops one band and leaves the others running. With a recorder present, the streams it takes are
// listed before and after the band's requests are closed: if A, B and C become A and C, only B is
// released from the recording.
void OrvexImpl::ceaseMonitoring(int bandId)
{
    if (bands_ == nullptr) return;
    // The sensor link closes a stopped band's streams; its requests must not keep them.
    const std::vector<ServerStream*> before = recorder_ ? recordedStreams() : std::vector<ServerStream*>{};
    if (hwFft_ && bands_->find(bandId) != nullptr) hwFft_->closeBand(bandId);
    if (aq_ && bands_->find(bandId) != nullptr) aq_->closeBand(bandId);
    // The closed requests are retired, not freed: the recording lets them go while they live.
    if (recorder_) {
        const std::vector<ServerStream*> after = recordedStreams();
        for (ServerStream* stream : before)
            if (std::find(after.begin(), after.end(), stream) == after.end()) recorder_->releaseStream(stream);
    }
    // Comes last because the lookups above need the band to be in the list still. This method does
    // not touch the status itself.
    bands_->ceaseMonitoring(bandId);
}

int OrvexImpl::getMonitoredBandCount()
{
    if (status_.get() < LibStatus::BandsMonitored) {
        logWarn(log_, L"ServerLib is not monitoring bands.");
        return 0;
    }
    return bands_ != nullptr ? bands_->bandCount() : 0;
}

int OrvexImpl::getMonitoredBands(orvex::MonitoredBand* out, int max)
{
    if (status_.get() < LibStatus::BandsMonitored) {
        logWarn(log_, L"ServerLib is not monitoring bands.");
        return 0;
    }
    return bands_ != nullptr && out != nullptr ? bands_->getMonitoredBands(out, max) : 0;
}

orvex::MonitoredBand* OrvexImpl::getMonitoredBand(int bandId)
{
    return bands_ != nullptr ? bands_->getMonitoredBand(bandId) : nullptr;
}

bool OrvexImpl::getBandResBWHz(int bandId, int64_t* out)
{
    orvex::MonitoredBand* band = getMonitoredBand(bandId);
    if (band == nullptr || out == nullptr) return false;
    *out = band->resBWHz;
    return true;
}

bool OrvexImpl::getBandMaxResolutionHz(int bandId, int64_t* out)
{
    // The lookup is followed through the sensor's band to its radio band, and a null at any step
    // gives false with *out unchanged. A resolutionUnit of 20 gives 10000; the widening to 64 bits
    // comes before the multiplication.
    MonitoredBandEntry* entry = bands_ != nullptr ? bands_->find(bandId) : nullptr;
    if (entry == nullptr || entry->sensorBand == nullptr || entry->sensorBand->getRadioBand() == nullptr ||
        out == nullptr)
        return false;
    *out = static_cast<int64_t>(entry->sensorBand->getRadioBand()->resolutionUnit) * 500;
    return true;
}

int OrvexImpl::getRadioResolutionUnit()
{
    // Taken from the first entry of the list alone, whichever band that is. The result is 1 when
    // there is no band or its radio band is unknown, so callers get a usable number even before
    // monitoring starts.
    if (bands_ == nullptr || bands_->entries().empty()) return 1;
    MonitoredBandEntry* first = bands_->entries().begin()->second.get();
    if (first == nullptr || first->sensorBand == nullptr || first->sensorBand->getRadioBand() == nullptr) return 1;
    return static_cast<int>(first->sensorBand->getRadioBand()->resolutionUnit);
}

bool OrvexImpl::isWifiCapable()
{
    if (sensor_ == nullptr) return false;
    // The answer changes with the status: once bands are monitored, they decide, and before that
    // the sensor's radio bands do. The categories built at start and the device streams opened
    // later can therefore be given different answers.
    if (status_.get() >= LibStatus::BandsMonitored) return bands_ != nullptr && bands_->isWifiCapable();
    return BandList::radioBandsWifiCapable(sensor_);
}

int OrvexImpl::getChannels(Channel* out, int max)
{
    return bands_ != nullptr && out != nullptr ? bands_->getChannels(out, max) : 0;
}

int OrvexImpl::getChannelCount() { return bands_ != nullptr ? bands_->getChannelCount() : 0; }

void OrvexImpl::addChannel(int channelNumber, int64_t lowHz, int64_t highHz, const wchar_t* name)
{
    // Works before the sensor is started too, because the definitions are made in the constructor
    // and not with the band list.
    channelDefinitions_->add(channelNumber, lowHz, highHz, name);
}

// Read when the hardware FFT streams are next opened, and then effective only if
// isHdRtfftSupported agrees; streams already open stay as they are.
void OrvexImpl::setUseHdRtfft(bool use) { useHdRtfft_ = use; }

// ---- background streams and tasks ----

bool OrvexImpl::openBackgroundStreams()
{
    // The result speaks for the hardware FFT alone. When it is false, the device and air-quality
    // streams may still be open, but no periodic tasks run.
    logInfo(log_, L"OrvexImpl::openBackgroundStreams()");
    bool result = false;
    if (status_.get() == LibStatus::Unusable) {
        logError(log_, L"Failure opening sensor.");
    } else {
        // Without the hardware FFT the devices, networks and air quality are still served.
        result = openHwFftStreams();
        if (!result) logWarn(log_, L"Error opening HW FFT streams.");
        if (!devices_->open(classifierCategoryIds(), isWifiCapable()))
            logWarn(log_, L"Error opening interferer stream.");
        // Without air quality (a sensor with no channel defined refuses it; captures may not carry
        // it) the bands are still monitored and their other streams served.
        if (openSmcAqStreams())
            openChannelSummaries();
        else
            logWarn(log_, L"Error opening SMC AQ streams.");
        // Done after the streams are opened, because stateStreams lists just those that exist at
        // the time of the call.
        if (player_)
            for (ServerStream* stream : stateStreams()) player_->attachStateStream(stream);
        // The tasks come after the streams as well: the aggregation task is given aq_, and the
        // tally task is made by the device streams.
        if (result) startTasks();
    }
    // Set on failure too. It becomes the start time in recordings and in getInitTime, until
    // closeBackgroundStreams puts it back to 0.
    initTime_ = getCurrentTime();
    return result;
}

bool OrvexImpl::openHwFftStreams()
{
    if (!status_.canChangeTo(LibStatus::HwFftOpen) || bands_ == nullptr) return false;
    // Made once and kept for later sets of bands. Closing requests leaves the table in place,
    // because it holds the retired ones until stopSensor releases them.
    if (!hwFft_) hwFft_ = std::make_unique<HwFftRequestTable>(OpenBuffers::library());
    if (!hwFft_->open(*bands_, &relay_, useHdRtfft_ && isHdRtfftSupported())) return false;
    status_.set(LibStatus::HwFftOpen);
    return true;
}

bool OrvexImpl::openSmcAqStreams()
{
    if (status_.get() < LibStatus::BandsMonitored || bands_ == nullptr) return false;
    // Time comes through getCurrentTime and not straight from the clock, so that during playback
    // the air-quality table follows the position in the capture.
    if (!aq_) aq_ = std::make_unique<AqStreamTable>(OpenBuffers::library(), [this] { return getCurrentTime(); });
    return aq_->open(*bands_, &relay_);
}

void OrvexImpl::openChannelSummaries()
{
    if (!aq_ || !devices_->summaries()) return;
    // Sized by the reported count and then cut to the number really written: a count of 14 with 13
    // written leaves 13 entries. The lower bound of 0 keeps a negative number from turning into a
    // huge size.
    std::vector<Channel> channels(static_cast<size_t>(std::max(getChannelCount(), 0)));
    channels.resize(static_cast<size_t>(std::max(getChannels(channels.data(), static_cast<int>(channels.size())), 0)));
    if (!summaryFeeds_) summaryFeeds_ = std::make_unique<ChannelSummaryFeeds>();
    // The feeds get their buffers through the same factory as other consumers, so its band lookup
    // and its refusals apply to them as well. A null buffer is therefore a possible answer.
    summaryFeeds_->open(*devices_->summaries(), aq_->requests(), channels, [this](int id, Callback callback) {
        return createSmcPlotBuffer(id, 0, 3, std::move(callback));
    });
}

void OrvexImpl::closeBackgroundStreams()
{
    // A recording of the streams closed below ends here with a complete file: the bands it
    // describes are gone. The console hears of it as of a met stop criterion.
    if (recorder_ && recorder_->recording()) {
        // The recorder is stopped but kept, so getCaptureInfo can still report on it. Until
        // stopRecordOrPlayback frees it, startRecording refuses a new recording.
        recorder_->stop(getCurrentTime());
        relay_.post(3, 3, L"Record stop criteria met");
    }
    // The ring wraps the streams closed below.
    fifo_.reset();
    // The tasks work on aq_ and the device streams, so they must have ended before those close.
    // The player's state streams are likewise detached while stateStreams can still list them.
    stopTasks();
    if (player_)
        for (ServerStream* stream : stateStreams()) player_->detachStateStream(stream);
    devices_->close();
    // After the summaries' teardown: no feed is under way any more.
    if (summaryFeeds_) summaryFeeds_->close();
    if (hwFft_) hwFft_->closeAll();
    if (aq_) aq_->closeAll();
    // From here on a live instance reports an init time of 0, until streams are opened again.
    initTime_ = 0;
}

void OrvexImpl::startTasks()
{
    // Ends the runner of an earlier set and frees its tasks, so that no task is run twice after
    // the bands are replaced.
    stopTasks();
    tasks_.push_back(std::make_unique<AggregationTask>(getCurrentTime(), aq_.get()));
    // The device streams may give no tally task; a null must not enter the list, because its
    // pointer would be passed to the runner.
    if (auto tally = devices_->makeTallyTask()) tasks_.push_back(std::move(tally));
    // The runner gets plain pointers while tasks_ keeps the ownership. Whoever runs them must let
    // go before tasks_ is cleared, which is the order stopTasks follows.
    std::vector<OrvexTask*> run;
    for (const auto& task : tasks_) run.push_back(task.get());
    // Only a live instance runs the thread; the player drives the tasks of a playback.
    if (playbackFile_) {
        if (player_) player_->setTaskList(std::move(run));
        return;
    }
    maintenance_ = std::make_unique<MaintenanceThread>(std::move(run), clock_);
    // If the thread does not start, its object is dropped and the tasks stay in tasks_ without
    // being run; the streams themselves go on working.
    if (!maintenance_->start()) maintenance_.reset();
}

void OrvexImpl::stopTasks()
{
    // The empty list takes the task pointers away from the player before the tasks are freed
    // below.
    if (player_) player_->setTaskList({});
    if (maintenance_) {
        if (!maintenance_->stop()) {
            // Never expected: the tasks cannot be freed under a thread that still runs them.
            logError(log_, L"Maintenance thread asked to stop itself; tasks kept.");
            return;
        }
        maintenance_.reset();
    }
    tasks_.clear();
}

// ---- buffer factories ----

namespace {
// Shared gate of the buffer factories: true means the request is refused, and the reason is
// logged. The message is passed as an argument of %ls and not as the format, so a percent sign in
// it would do no harm.
bool refuseBelowBands(LibStatus& status, const LogHandle& log, const wchar_t* message)
{
    if (status.get() >= LibStatus::BandsMonitored) return false;
    logWarn(log, L"%ls", message);
    return true;
}
} // namespace

SmcPlotBuffer* OrvexImpl::createSmcPlotBuffer(int id, int64_t spanSeconds, int kind, Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create SMC stream denied.")) return nullptr;
    // The id is a channel when positive and a band otherwise; bandIdOf turns either into the band
    // that carries it. The original id still goes to createPlotBuffer, since the band alone does
    // not tell which channel was meant.
    const int bandId = bands_ != nullptr ? bands_->bandIdOf(id) : BandList::kNoBand;
    if (bandId == BandList::kNoBand) {
        if (id > 0) {
            logWarn(log_, L"requested channel %d not contained in band.", id);
            // Besides the log entry, the console is told why it gets no buffer; both kinds of
            // unknown id share one code and differ in the text.
            relay_.post(2, 0x8010000, L"Channel not in band");
        } else {
            logWarn(log_, L"band %d not found.", id);
            relay_.post(2, 0x8010000, L"Band not found");
        }
        return nullptr;
    }
    if (!aq_) {
        logWarn(log_, L"SMC stream not open.");
        return nullptr;
    }
    return aq_->createPlotBuffer(bandId, id, spanSeconds, kind, std::move(callback));
}

RtFftPlotBuffer* OrvexImpl::createRtFftPlotBuffer(int bandId, int64_t startHz, int64_t stopHz, int fftType,
                                                  Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create HW FFT stream denied."))
        return nullptr;
    if (!hwFft_) return nullptr;
    return hwFft_->createPlotBuffer(bandId, startHz, stopHz, fftType, std::move(callback));
}

SwPlotBuffer* OrvexImpl::createPvfPlotBuffer(SwPvfStreamParams* params, Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create PVF plot denied.")) return nullptr;
    if (params == nullptr || bands_ == nullptr) return nullptr;
    // Made at the first request and then shared by PVF and PVT plots, so whichever factory is
    // called first creates it. Its consumers are part of what countSoftwareStreams reports.
    if (!pv_) pv_ = std::make_unique<PvStreams>(OpenBuffers::library(), *this);
    return pv_->createPvf(*bands_, &relay_, *params, std::move(callback));
}

SwPvtPlotBuffer* OrvexImpl::createPvtPlotBuffer(SwPvtStreamParams* params, Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create PVT plot denied.")) return nullptr;
    if (params == nullptr || bands_ == nullptr) return nullptr;
    if (!pv_) pv_ = std::make_unique<PvStreams>(OpenBuffers::library(), *this);
    return pv_->createPvt(*bands_, &relay_, *params, std::move(callback), pvtOpen_);
}

InterfererBuffer* OrvexImpl::createInterfererBuffer(Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create interferer stream denied."))
        return nullptr;
    return devices_->createInterfererBuffer(std::move(callback));
}

ChannelSummaryBuffer* OrvexImpl::createChannelSummaryBuffer(Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create channel summary buffer denied."))
        return nullptr;
    return devices_->createChannelSummaryBuffer(std::move(callback));
}

DeviceFinderBuffer* OrvexImpl::createDeviceFinderBuffer(DeviceFinderCallback* callback, int targetKind,
                                                        uint64_t deviceId)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create device finder stream denied."))
        return nullptr;
    // The buffer keeps working with sensor_ and this instance after the call, and any targetKind
    // other than 0 is passed as true.
    auto* buffer = OpenBuffers::library().make<DeviceFinderBufferImpl>(targetKind != 0, deviceId, sensor_, &relay_,
                                                                       callback, this);
    // A status of 1 counts as a failed start. The buffer came from OpenBuffers, so it is closed
    // and not deleted, and it never enters the list of open streams.
    if (buffer->getStatus() == 1) {
        buffer->close();
        return nullptr;
    }
    // Detached by stopSensor like the software streams: it holds the sensor.
    addOpenStream(buffer);
    return buffer;
}

BssBuffer* OrvexImpl::createBssBuffer(Callback callback)
{
    if (refuseBelowBands(status_, log_, L"No bands monitored, request to create Bss stream denied.")) return nullptr;
    return devices_->createBssBuffer(std::move(callback));
}

DeviceStatsBuffer* OrvexImpl::createDeviceStatsBuffer(int channel, int category, int period, int span,
                                                      int aggregation, Callback callback)
{
    // Has no check of the status here; the device streams decide at any stage whether a buffer can
    // be given.
    return devices_->createDeviceStatsBuffer(channel, category, period, span, aggregation, std::move(callback));
}

void OrvexImpl::addOpenStream(OrvexStream* stream)
{
    // The list borrows its streams, and stopSensor calls detach on whatever is still in it. A
    // stream that ends earlier has to be taken out with removeOpenStream, or that call would reach
    // a dead object.
    if (stream != nullptr) openSoftwareBuffers_.push_back(stream);
}

// Removing a stream that is not in the list does nothing, as happens when stopSensor has already
// swapped the list out.
void OrvexImpl::removeOpenStream(OrvexStream* stream) { openSoftwareBuffers_.remove(stream); }

// An open PVT stream counts as one on top of the consumers: with the flag set and two consumers
// the result is 3.
int OrvexImpl::countSoftwareStreams() { return (pvtOpen_ ? 1 : 0) + (pv_ ? pv_->consumerCount() : 0); }

// ---- recording, playback, instant replay ----

int OrvexImpl::startRecording(const wchar_t* file, const wchar_t* settingsFile, int stopMode, int stopLimit,
                              uint64_t consoleVersion, wchar_t** spectrumConfigFiles)
{
    // A recorder that has ended or failed but was not cleared also blocks a new recording. The
    // nested condition just picks the reason for the log, in the same order as the test.
    if (playbackFile_ || recorder_ || file == nullptr) {
        logError(log_, L"Recording refused: %ls", playbackFile_ ? L"playback instance"
                                                  : recorder_   ? L"a recording is running"
                                                                : L"no file");
        return capture::RECORD_OPEN_FAILED;
    }
    recorder_ = std::make_unique<RecordController>(recordingLibrary(), file, stopMode, stopLimit, settingsFile,
                                                   consoleVersion, spectrumConfigFiles);
    const int result = recorder_->start(getCurrentTime());
    // After a failed start the recorder stays until stopRecordOrPlayback deletes its partial file.
    if (result != 0) return result;
    // The streams join only after the file was opened, and the stop criteria are armed when all of
    // them are attached, so a limit is not watched while the recording is still being put
    // together.
    for (ServerStream* stream : recordedStreams()) recorder_->addStream(stream);
    recorder_->armStopCriteria();
    return 0;
}

RecordController::Library OrvexImpl::recordingLibrary()
{
    // Put together anew on each call, because it copies values of the moment: the sensor, the
    // bands and the init time. A copy kept over a change of bands would point at bands that are
    // gone.
    RecordController::Library library;
    library.sensor = sensor_;
    library.master = isMaster_ == 1;
    // Entries without a sensor band are left out, so the list holds no null pointers.
    if (bands_ != nullptr)
        for (const auto& entry : bands_->entries())
            if (entry.second && entry.second->sensorBand != nullptr) library.bands.push_back(entry.second->sensorBand);
    library.relay = &relay_;
    library.initTime = static_cast<uint32_t>(initTime_);
    // The lambda holds its own copy of the clock pointer and does not go through this instance. It
    // gives the clock's time, never a playback position.
    library.now = [clock = clock_] { return clock->now(); };
    return library;
}

std::vector<ServerStream*> OrvexImpl::recordedStreams() const
{
    // Hardware FFT requests in key order; the interferer and Wi-Fi requests, the device-statistics
    // and channel-summary caches; then each band's air-quality request and aggregates.
    std::vector<ServerStream*> streams;
    if (hwFft_) streams = hwFft_->streams();
    for (ServerStream* stream : devices_->streams()) streams.push_back(stream);
    if (aq_)
        for (ServerStream* stream : aq_->streams()) streams.push_back(stream);
    return streams;
}

std::vector<ServerStream*> OrvexImpl::stateStreams() const
{
    // Serves both for attaching and for detaching, so the detaching has to happen while the same
    // streams still exist. These are the caches and aggregates, not the requests they are fed
    // from.
    std::vector<ServerStream*> streams;
    if (devices_->statistics()) streams.push_back(devices_->statistics().get());
    if (devices_->summaries()) streams.push_back(devices_->summaries().get());
    if (aq_)
        for (ServerStream* stream : aq_->aggregateStreams()) streams.push_back(stream);
    return streams;
}

void OrvexImpl::resumePlayback()
{
    if (player_) player_->play();
}

void OrvexImpl::pausePlayback()
{
    if (player_) player_->pause();
}

void OrvexImpl::stopRecordOrPlayback()
{
    // On a playback instance the player is stopped but kept, so resumePlayback and seekPlayback
    // still have something to work on. On a live one the recorder is freed, which is what allows
    // the next recording.
    if (player_) {
        player_->stop();
        return;
    }
    if (!recorder_) return;
    // May be the second stop of the same recording, after closeBackgroundStreams has already ended
    // it.
    recorder_->stop(getCurrentTime());
    recorder_.reset();
}

void OrvexImpl::seekPlayback(int seconds)
{
    if (player_) player_->seek(seconds);
}

bool OrvexImpl::getCaptureInfo(CaptureInfo* info)
{
    // The player answers first. A playback instance that has lost its player has nothing to
    // report, and a live one reports on its recorder even after the recording ended, as long as
    // the recorder is kept.
    if (player_ && info != nullptr) {
        player_->getCaptureInfo(info);
        return true;
    }
    if (playbackFile_ || !recorder_ || info == nullptr) return false;
    recorder_->getStatus(info);
    return true;
}

time_t OrvexImpl::getCurrentTime()
{
    // During playback time is the position in the capture, so whatever asks here follows pauses
    // and seeks. A position of 0 counts as none, and the clock's time is used instead.
    if (player_ && player_->position() != 0) return player_->position();
    return clock_->now();
}
time_t OrvexImpl::getNextInterfererEventTime() { return player_ ? player_->getNextInterfererEventTime() : 0; }
time_t OrvexImpl::getPrevInterfererEventTime() { return 0; }
time_t OrvexImpl::getInitTime()
{
    // A capture's own init time wins over the moment its streams were opened here; 0 again counts
    // as not known.
    if (player_ && player_->initTime != 0) return player_->initTime;
    return initTime_;
}
bool OrvexImpl::saveReplayFileAs(const wchar_t* path) { return player_ && path != nullptr && player_->saveAs(path); }
bool OrvexImpl::hasNextInterfererEvent() { return player_ && player_->hasNextInterfererEvent(); }
bool OrvexImpl::hasPrevInterfererEvent() { return player_ && player_->hasPrevInterfererEvent(); }
void OrvexImpl::setPlaybackRate(int msPerCaptureSecond)
{
    if (player_) player_->setPlaybackRate(msPerCaptureSecond);
}

bool OrvexImpl::startFifo(int intervalSeconds)
{
    // A live instance with monitored bands, one ring at a time; a length under a second would
    // snapshot without pause.
    if (playbackFile_ || fifo_ || bands_ == nullptr || bands_->bandCount() == 0 || intervalSeconds < 1) {
        logWarn(log_, L"Instant replay not started (interval %d s).", intervalSeconds);
        return false;
    }
    // The ring gets a function and not a finished library description, so it can ask for the
    // sensor, bands and init time as they are when it needs them.
    fifo_ = std::make_unique<FifoController>([this] { return recordingLibrary(); }, intervalSeconds, clock_);
    // The streams are attached before the ring starts. If the start fails, the ring is freed at
    // once, so fifo_ being set means a ring that started.
    for (ServerStream* stream : recordedStreams()) fifo_->addStream(stream);
    if (!fifo_->start()) {
        fifo_.reset();
        return false;
    }
    return true;
}

// A result of 0 means that no ring is running.
time_t OrvexImpl::getOldestFifoTime() { return fifo_ ? fifo_->getOldestSnapshotTime() : 0; }

std::wstring OrvexImpl::writeReplayFile(const wchar_t* settingsFile, uint64_t consoleVersion, wchar_t** configFiles)
{
    std::wstring path;
    // An empty path tells the caller that there is no ring. After a failed write the path is
    // returned as writeReplayFile left it, with the error code in the log.
    if (!fifo_) return path;
    const int result = fifo_->writeReplayFile(settingsFile, consoleVersion, configFiles, &path);
    if (result != 0) logWarn(log_, L"Instant replay file not written: %d", result);
    return path;
}

// ---- classifiers and categories ----

int OrvexImpl::getClassifiers(ClassifierMap& out, int max)
{
    out.clear();
    const int n = std::min(max, classifierCount_);
    // The size is compared as a signed number: with a max of -1 nothing is copied, whereas an
    // unsigned comparison would turn -1 into a huge limit.
    for (auto it = classifiers_.begin(); it != classifiers_.end() && static_cast<int>(out.size()) < n; ++it)
        out.insert(*it);
    return static_cast<int>(out.size());
}

std::shared_ptr<Classifier> OrvexImpl::getClassifier(int templateId)
{
    if (status_.get() < LibStatus::SensorStarted) return nullptr;
    const auto it = classifiers_.find(static_cast<uint32_t>(templateId));
    return it != classifiers_.end() ? it->second : nullptr;
}

int OrvexImpl::getClassifierCount() { return status_.get() >= LibStatus::SensorStarted ? classifierCount_ : 0; }

int OrvexImpl::getDeviceCategoryCount() { return static_cast<int>(deviceCategories_.size()); }

int OrvexImpl::getDeviceCategories(orvex::DeviceCategory* out, int max)
{
    if (out == nullptr) return 0;
    const int n = std::min(max, static_cast<int>(deviceCategories_.size()));
    for (int i = 0; i < n; ++i) out[i] = deviceCategories_[i];
    // A negative max makes n negative; the loop then writes nothing, and the caller gets 0 instead
    // of the negative number.
    return std::max(n, 0);
}

// The returned name points into deviceCategories_ and not to a copy, so it is good only until the
// next start rebuilds the categories. An unknown id gives null.
wchar_t* OrvexImpl::getDeviceCategoryName(int categoryId)
{
    for (orvex::DeviceCategory& category : deviceCategories_) {
        if (category.id == categoryId) return category.name;
    }
    return nullptr;
}

orvex::DeviceCategory* OrvexImpl::findFixedDeviceCategory(int key)
{
    if (key != 0 && key != 1) return nullptr;
    // The category is found by comparing its name with the resource text, so the text must be the
    // same one that was in use when the categories were built. The result points into
    // deviceCategories_, like the name above.
    const wchar_t* text = loadResourceText(key == 0 ? 2096 : 2097);
    if (text == nullptr) return nullptr;
    for (orvex::DeviceCategory& category : deviceCategories_) {
        if (std::wcscmp(category.name, text) == 0) return &category;
    }
    return nullptr;
}

int OrvexImpl::getClassifierStrings(int classifierId, wchar_t* out, int max)
{
    const auto it = classifiers_.find(static_cast<uint32_t>(classifierId));
    if (it == classifiers_.end() || out == nullptr) return 0;
    int copied = 0;
    for (const std::wstring& device : it->second->devices) {
        if (copied >= max) break;
        // The output is a flat block of rows, 32 characters each, so out must have room for max
        // times 32. The third name starts at out + 64, and a name of 40 characters is cut to 31 to
        // leave room for the terminator.
        wchar_t* row = out + copied * 32;
        const size_t length = std::min<size_t>(device.size(), 31);
        std::copy(device.begin(), device.begin() + static_cast<std::ptrdiff_t>(length), row);
        row[length] = L'\0';
        ++copied;
    }
    return copied;
}

Orvex::ClassifierHelpMap OrvexImpl::getClassifierDescriptions() { return classifierDescriptions_; }

// ---- networks and devices ----

int OrvexImpl::getNetworkCategory(uint64_t networkId)
{
    // A network without an assigned category gets -3 or -6, depending on defaultToUnknownAP_; the
    // two values are never stored in the table here.
    const auto it = networkCategories_.find(networkId);
    if (it != networkCategories_.end()) return it->second;
    return defaultToUnknownAP_ ? -3 : -6;
}

void OrvexImpl::setNetworkCategories(NetworkCategory* items, int count)
{
    // Clearing first turns the addition into a replacement. The devices are recategorized once, by
    // addNetworkCategories, even if the new list is empty.
    networkCategories_.clear();
    addNetworkCategories(items, count);
}

void OrvexImpl::addNetworkCategories(NetworkCategory* items, int count)
{
    // If an id occurs twice, the later item wins, and it also replaces an entry from an earlier
    // call. Null items add nothing, but the recategorization below still runs.
    for (int i = 0; items != nullptr && i < count; ++i) networkCategories_[items[i].networkId] = items[i].categoryId;
    devices_->recategorize();
}

void OrvexImpl::setDefaultToUnknownAP(bool value) { defaultToUnknownAP_ = value; }
void OrvexImpl::setCountWifiCCI(bool value) { countWifiCCI_ = value; }
bool OrvexImpl::getCountWifiCCI() { return countWifiCCI_; }

bool OrvexImpl::findInterferer(Interferer* out, uint64_t id) { return devices_->findInterferer(out, id); }

bool OrvexImpl::findBss(Bss* out, uint64_t id) { return devices_->findBss(out, id); }

std::map<int, int> OrvexImpl::classifierCategoryIds() const
{
    std::map<int, int> ids;
    for (const auto& [templateId, index] : classifierCategories_) {
        // Turns the stored index into the category's id: a template with index 2 gets the id of
        // deviceCategories_[2]. Templates whose index is negative or past the end are left out, so
        // the map holds real categories only.
        if (index >= 0 && index < static_cast<int>(deviceCategories_.size()))
            ids[static_cast<int>(templateId)] = deviceCategories_[index].id;
    }
    return ids;
}

// ---- sensor information, snapshots, maps ----

AboutSensorInfo* OrvexImpl::getSensorInfo()
{
    if (status_.get() < LibStatus::SensorStarted) {
        logWarn(log_, L"Not connected to sensor; cannot return sensor info.");
        return nullptr;
    }
    return HandedOut<AboutSensorInfo>::library().make<SensorInfo>(sensor_, this);
}

void OrvexImpl::startSnapshotCapture(SnapshotBufferParams* params, Callback callback)
{
    // While a capture is running, a new request is dropped together with its callback; a finished
    // capture is freed and replaced.
    if (snapshot_ && snapshot_->running()) return;
    snapshot_.reset();
    if (params == nullptr) return;
    // Reads sensor_ at the time it is called and goes through this instance, which is why the
    // destructor ends the snapshot before anything else.
    auto sensorText = [this] {
        SensorInfo info(sensor_, this);
        info.getLength();
        return info.text();
    };
    // Snapshots take the system time directly, so a clock put in with OrvexClock::install does not
    // affect them.
    snapshot_ = std::make_unique<SnapshotBufferReqHandler>(sensor_, *params, std::move(callback), sensorText,
                                                           [] { return std::time(nullptr); });
}

void OrvexImpl::stopSnapshotCapture(bool flag)
{
    if (!snapshot_) return;
    // Stopped before it is freed, with the flag handed through unchanged; the destructor passes
    // false.
    snapshot_->stop(flag);
    snapshot_.reset();
}
bool OrvexImpl::connectIntfWifiFastUpdates(Callback rss, Callback interferer, Callback network)
{
    logDebug(log_, L"OrvexImpl::connectIntfWifiFastUpdates RSS cb=%p", static_cast<void*>(rss.get()));
    if (sensor_ == nullptr) return false;
    // From this version on the dedicated stream is tried, and if it opens, the rss callback alone
    // is used. Otherwise the levels come from the interferer stream, and the other callbacks are
    // used in its place.
    if (sensor_->getNSIVersion() >= kFastRssVersion) {
        // A second connect replaces the earlier buffer, since there is one pointer and an unclosed
        // buffer could no longer be reached through it.
        if (fastRss_) fastRss_->close();
        fastRss_ = OpenBuffers::library().make<FastRssBufferImpl>(sensor_, &relay_, std::move(rss));
        logDebug(log_, L"Created new Fast RSS Buffer object %p", static_cast<void*>(fastRss_));
        if (fastRss_->getStatus() == 0) {
            rssFromInterferers_ = false;
            return true;
        }
        // A sensor that refuses the stream still reports levels with its interferers, as older
        // sensors do.
        fastRss_->close();
        fastRss_ = nullptr;
        logWarn(log_, L"The sensor refused the fast signal-level stream; locating with the interferer stream's "
                      L"fast updates instead.");
        relay_.post(2, kFastRssRefusedCode, L"Fast signal-level stream refused by the sensor");
    }
    const auto& request = devices_->interferers();
    if (!request) return false;
    request->setFastUpdates(true);
    request->registerCallback(std::move(interferer));
    // The refused stream would have carried the Wi-Fi networks' levels too: they come from the
    // network stream's updates instead (an older sensor's interferer updates never did).
    const auto& networks = devices_->networks();
    if (sensor_->getNSIVersion() >= kFastRssVersion && networks) networks->registerCallback(std::move(network));
    // Remembered because the sensor's version alone does not tell which way was taken: after a
    // refusal a newer sensor is served like an older one, and the disconnect has to undo exactly
    // that.
    rssFromInterferers_ = true;
    return true;
}

bool OrvexImpl::disconnectIntfWifiFastUpdates(Callback rss, Callback interferer, Callback network)
{
    if (sensor_ == nullptr) return false;
    // Chooses the way that connect took. The callbacks passed here must be the ones given to
    // connect, as they are what the streams look for when deregistering.
    if (rssFromInterferers_ || sensor_->getNSIVersion() < kFastRssVersion) {
        const auto& request = devices_->interferers();
        if (!request) return false;
        request->setFastUpdates(false);
        request->deregisterCallback(interferer);
        if (const auto& networks = devices_->networks()) networks->deregisterCallback(network);
        rssFromInterferers_ = false;
        return true;
    }
    // On the dedicated stream, false means that it was not connected or has been disconnected
    // already.
    if (!fastRss_) return false;
    fastRss_->close();
    fastRss_ = nullptr;
    return true;
}

MapManagerObject* OrvexImpl::createMapManager(MapManagerParams* params, MapManagerCallback* callback)
{
    // The map manager is given plain pointers to this instance and its device streams, so it must
    // not use them after the instance is gone.
    return MapManagerObjectImpl::create(this, devices_.get(), params, callback);
}
