/*
 * Runs the console's end of the LOCP link: console state and settings decide when the listener,
 * sender and timer start and stop. Reported devices wait in tracker_ until a timer tick filters
 * them, sorts them into new, updated and down entries and queues one message for sender_. Address,
 * sensor MAC, filter settings and link flags each have their own mutex. StartLocp creates the
 * sender that queuing needs, and StopLocp queues the down notices before clearing the address and
 * MAC they carry.
 */
#include "kestrane/src/BLocp/BLocpManager.h"

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpListener.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMsgElmtDevUpdateState.h"
#include "kestrane/src/BLocp/BLocpMsgElmtEntryCount.h"
#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"
#include "kestrane/src/BLocp/BLocpMsgNotifSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpSender.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/InterfererTraceText.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpInterfererEntry.h"
#include "kestrane/src/BLocp/LocpTimerService.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/snmp/BFilterInterferers.h"
#include "kestrane/src/snmp/InterfererAlarmEntry.h"

#include <exception>
#include <vector>

namespace {

constexpr const char* kTrapsDuringPlayback = "Traps_During_JRF_Play";

// Actions of the periodic notification by filter F, up U and tracked R.
enum Action { kNew = 1, kUpdate = 2, kDown = 3, kNothing = 4, kNothingDown = 5 };
// Indexed [F][U][R]. A device that is no longer up is reported down if tracked, whatever the
// filter says. An up device that fails the filter is ignored unless already tracked, when it still
// counts as an update: F=0 U=1 R=1 gives kUpdate, while F=1 U=1 R=0 gives kNew.
constexpr int kActivity[2][2][2] = {{{kNothingDown, kDown}, {kNothing, kUpdate}},
                                    {{kNothingDown, kDown}, {kNew, kUpdate}}};

} // namespace

BLocpManager::BLocpManager(Parts parts, LocpLinkLimits limits)
    : parts_(parts),
      env_(parts.settings, parts.certificates, parts.trace, parts.clock, parts.prompt),
      policies_(parts.console, parts.trace, parts.clock)
{
    parts_.trace.Write("BLocpManager Creation.\n");
    env_.limits = limits;
    env_.observer = this;
    // Evaluated at each call, so the environment sees the address of the current start and an
    // empty string after a stop.
    env_.serverAddress = [this] { return ServerAddressText(); };
    channelDataStamp_ = parts_.clock.TickMs();
    RefreshFilterSettings();
    parts_.settings.SetLocpManager(this);
}

BLocpManager::~BLocpManager()
{
    // Comes first because stopping still queues down notices, which need sender_ alive.
    StopLocp(true);
    parts_.settings.SetLocpManager(nullptr);
    if (sender_) {
        // The notice callback brackets the sender's shutdown with true and false, and is skipped
        // when nothing was ever queued.
        const bool notice = sentSomething_ && flushNotice_;
        if (notice)
            flushNotice_(true);
        sender_->Shutdown();
        sender_.reset();
        if (notice)
            flushNotice_(false);
    }
    // The listener and the sender were built on a reference to *connection_, so the connection is
    // released after both.
    listener_.reset();
    connection_.reset();
    parts_.trace.Write("BLocpManager Released.\n");
}

std::string BLocpManager::ServerAddressText()
{
    std::lock_guard<std::mutex> lock(addressMutex_);
    return common::TextCodec::toUtf8(serverAddress_);
}

// Copies the SNMP filter settings into a private set under the lock, so a notification being built
// never sees half-changed values.
void BLocpManager::RefreshFilterSettings()
{
    const BSettingsContainerSNMP& from = parts_.snmpSettings;
    std::lock_guard<std::mutex> lock(filterMutex_);
    filterSettings_.SetApFilterOn(from.GetApFilterOn());
    filterSettings_.SetChannelUtilFilterOn(from.GetChannelUtilFilterOn());
    filterSettings_.SetChannelUtilPct(from.GetChannelUtilPct());
    filterSettings_.SetPowerFilterOn(from.GetPowerFilterOn());
    filterSettings_.SetPowerAbsolute(from.GetPowerAbsolute());
    filterSettings_.SetPowerDeltaDb(from.GetPowerDeltaDb());
    filterSettings_.SetDeviceFilterOn(from.GetDeviceFilterOn());
    // Emptied first, otherwise devices removed from the settings would stay allowed.
    filterSettings_.ClearAllowedDevices();
    for (int id : from.GetAllowedDevices())
        filterSettings_.AddAllowedDevice(id);
}

// The lock is held for the whole callback. The mutex is not recursive, so work must not call
// RefreshFilterSettings or WithFilter again, or it would deadlock.
void BLocpManager::WithFilter(const std::function<void(BFilterInterferers&)>& work)
{
    std::lock_guard<std::mutex> lock(filterMutex_);
    BFilterInterferers filter(parts_.console, filterSettings_, true);
    work(filter);
}

// A value that can't be read counts as not allowed.
bool BLocpManager::AreTrapsAllowedInPlayback()
{
    uint32_t value = 0;
    return parts_.console.ReadUserDword(kTrapsDuringPlayback, value) && value != 0;
}

// True when times should follow the wall clock instead of the recording: playback with traps
// allowed.
bool BLocpManager::UseNow()
{
    return parts_.console.GetState() == SnmpConsole::Playback && AreTrapsAllowedInPlayback();
}

// Also true when there is no analysis at all, which is why IsLocpActive tests for the analysis
// separately.
bool BLocpManager::IsLocpAvailable()
{
    return !(parts_.console.GetAnalysis() && parts_.console.GetBandMode() == 2);
}

// With checkEnabled false this tells whether the console's state permits the link; with true the
// enabled setting must be on as well.
bool BLocpManager::IsLocpActive(bool checkEnabled)
{
    if (!IsLocpAvailable() || !parts_.console.GetAnalysis())
        return false;
    const int state = parts_.console.GetState();
    if (state == SnmpConsole::Disconnected)
        return false;
    if (state == SnmpConsole::Playback && !AreTrapsAllowedInPlayback())
        return false;
    if (!checkEnabled)
        return true;
    return parts_.settings.GetEnabled();
}

// The order of the tests is the priority: a down server hides throttling, and throttling hides
// link-up. With throttled_ and linkUp_ both set the result is kThrottled.
int BLocpManager::GetLinkStatus()
{
    if (!IsLocpActive(false) || !running_)
        return kInactive;
    if (!IsLocpActive(true))
        return kEnabledOff;
    if (serverDown_)
        return kServerDown;
    if (throttled_)
        return kThrottled;
    if (linkUp_)
        return kLinkUp;
    return kNoExchange;
}

void BLocpManager::OnStateChanged(int, int)
{
    if (IsLocpActive(true)) {
        parts_.trace.Write(
            "Attempting to activate LOCP [BV has begun a monitoring state and LOCP is configured on].\n");
        // Repeated state changes may land here while the link runs; StartLocp then returns without
        // touching it.
        StartLocp();
    } else {
        parts_.trace.Write("LOCP PostChangeState off by config setting or BV state.\n");
        StopLocp(false);
    }
}

void BLocpManager::OnRunningChanged(bool running)
{
    // Outside playback with traps allowed, running changes are ignored and the time base stays as
    // StartLocp set it.
    if (parts_.console.GetState() != SnmpConsole::Playback || !AreTrapsAllowedInPlayback())
        return;
    // Each playback run gets a fresh time base, and its end reports the tracked devices as down
    // without stopping the link.
    if (running)
        timeBase_ = static_cast<uint32_t>(parts_.clock.NowSeconds());
    else
        SendDeviceDownNotifications();
}

void BLocpManager::OnSettingsChanged()
{
    RefreshFilterSettings();
    if (!IsLocpActive(true)) {
        parts_.trace.Write("LOCP off after Settings change.\n");
        StopLocp(false);
        return;
    }
    bool addressChanged;
    {
        // The lock covers just the comparison. StopLocp and StartLocp take the same mutex, so
        // holding it across them would deadlock.
        std::lock_guard<std::mutex> lock(addressMutex_);
        addressChanged = serverAddress_ != parts_.snmpSettings.GetTrapTarget();
    }
    if (addressChanged || parts_.settings.IsRestartNeeded()) {
        parts_.trace.Write("Locp shutdown or restart due to settings change.\n");
        // StartLocp does nothing while running_ is set, so the stop has to come first for a new
        // address or port to take effect.
        StopLocp(false);
        parts_.settings.ClearRestartNeeded();
    }
    parts_.trace.Write("Attempting to activate LOCP after Settings change.\n");
    StartLocp();
}

// Builds what is missing and reuses what an earlier run left: connection, listener and sender
// survive StopLocp. running_ is set at the end, so an early return leaves the link marked as
// stopped.
void BLocpManager::StartLocp()
{
    if (running_) {
        parts_.trace.Write("Warning: StartLocp called while running.  Short-circuited.\n");
        return;
    }
    const auto analysis = parts_.console.GetAnalysis();
    if (!analysis)
        return;
    // StopLocp zeroed the MAC, so it is fetched again at each start.
    CacheQMWMacAddress();
    if (!connection_) {
        connection_ = BLocpConnection::Create(env_);
        if (!connection_)
            return; // the next trigger tries again
    }
    if (!listener_) {
        listener_ = std::make_shared<BLocpListener>(*connection_, this, &parts_.trace);
    } else if (listener_->IsRunning()) {
        // A listener still running from before is stopped so that Start can apply the current
        // receive port.
        listener_->Stop();
    }
    listener_->Start(parts_.settings.GetReceivePort());
    if (!sender_)
        sender_ = std::make_unique<BLocpSender>(*connection_, env_);
    else
        sender_->SetRenewContext(true);
    ClearLinkFlags();
    // The time base goes into the device addresses made in AddEntry: the current time in allowed
    // playback, otherwise the start time of the analysis.
    timeBase_ = UseNow() ? static_cast<uint32_t>(parts_.clock.NowSeconds())
                         : static_cast<uint32_t>(analysis->GetInitTime());
    timerId_ = parts_.timers.StartTimer(kTimerPeriodMs, [this] { OnTimer(); });
    // The first periodic report comes one full interval after the start, not on the first tick.
    nextNotification_ = parts_.clock.NowSeconds() + parts_.settings.GetNotifyInterval();
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        // A snapshot of the trap target; OnSettingsChanged compares against it to detect a new
        // server.
        serverAddress_ = parts_.snmpSettings.GetTrapTarget();
    }
    parts_.trace.Printf("Locp startup completing: thandle=%d\n", static_cast<int>(timerId_));
    running_ = true;
}

// Shuts the link down but keeps connection, listener and sender for the next start. The argument
// has no effect.
void BLocpManager::StopLocp(bool)
{
    if (!running_)
        return;
    // Must precede the clearing below: entries copy sensorMac_ and the buffer takes serverAddress_
    // when queued, so later the notices would go out with a zero MAC and no destination.
    SendDeviceDownNotifications();
    // Zero means nothing is scheduled, so a tick that still arrives returns without sending.
    nextNotification_ = 0;
    ClearLinkFlags();
    if (listener_)
        listener_->Stop();
    {
        std::lock_guard<std::mutex> lock(macMutex_);
        sensorMac_.fill(0);
    }
    parts_.timers.KillTimer(timerId_);
    timerId_ = 0;
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        serverAddress_.clear();
    }
    running_ = false;
    parts_.trace.Printf("Locp shutdown completing: thandle=%d\n", static_cast<int>(timerId_));
}

// Runs every kTimerPeriodMs, but sends only once the scheduled time is reached; a tick arriving
// while another is being handled is dropped.
void BLocpManager::OnTimer()
{
    if (timerBusy_)
        return;
    timerBusy_ = true;
    const time_t now = parts_.clock.NowSeconds();
    // Kept so that the end of the method can tell whether the schedule was changed meanwhile.
    const time_t next = nextNotification_;
    if (next == 0 || now < next) {
        parts_.trace.Printf("LOCP: no unsolicited notification is scheduled yet.  Next notification at %lu\n",
                            static_cast<unsigned long>(next));
        timerBusy_ = false;
        return;
    }
    parts_.trace.Write(
        "LOCP: time for periodic unsolicited devices notification.  Generating update message.\n");
    // Picks up filter changes before this report is built.
    RefreshFilterSettings();
    // The pace follows what the earlier transmissions showed: this one runs on its own thread and
    // may or may not have ended by the time the next time is set, which must not decide it.
    bool wasDown;
    {
        std::lock_guard<std::mutex> lock(flagsMutex_);
        wasDown = serverDown_;
    }
    try {
        SendUnsolicitedNotification();
    } catch (const std::exception&) {
        // The schedule goes on; the next tick builds afresh.
    }
    {
        // A transmission that already brought the server back has set its own, earlier time.
        std::lock_guard<std::mutex> lock(flagsMutex_);
        // The retry setting is in minutes, the notify interval in seconds. With now = 1002, a
        // retry of 5 gives 1302 if the server was down, and an interval of 60 gives 1062 if not.
        if (nextNotification_ == next)
            nextNotification_ =
                now + (wasDown ? 60 * static_cast<time_t>(parts_.settings.GetRetryInterval())
                               : static_cast<time_t>(parts_.settings.GetNotifyInterval()));
    }
    timerBusy_ = false;
}

// Fills a local copy first, so the lock is not held while the analysis is asked. Whatever goes
// wrong, the stored MAC becomes zeros instead of keeping an old one.
void BLocpManager::CacheQMWMacAddress()
{
    std::array<uint8_t, 6> mac{};
    const auto analysis = parts_.console.GetAnalysis();
    if (analysis && IsLocpActive(false)) {
        if (!analysis->GetSensorMac(mac)) {
            parts_.trace.Write("CacheQMWMacAddress could not retrieve sensor s/n\n");
            // Wipes bytes a failed call may have written.
            mac.fill(0);
        }
    } else if (!analysis) {
        parts_.trace.Printf("CacheQMWMacAddress called during non-monitoring state == %s %d.\n", "nil orvex", -1);
    } else {
        parts_.trace.Printf("CacheQMWMacAddress called during non-monitoring state == %s %d.\n", "state",
                            parts_.console.GetState());
    }
    std::lock_guard<std::mutex> lock(macMutex_);
    sensorMac_ = mac;
}

// The destination must have room for 6 bytes; null is ignored. The bytes are zeros while no MAC is
// cached.
void BLocpManager::CopySensorMac(uint8_t* destination)
{
    if (!destination)
        return;
    std::lock_guard<std::mutex> lock(macMutex_);
    std::copy(sensorMac_.begin(), sensorMac_.end(), destination);
}

void BLocpManager::MarkChannelDataUpdated()
{
    channelDataStamp_ = parts_.clock.TickMs();
}

uint32_t BLocpManager::GetChannelDataAgeMs()
{
    const uint32_t tick = parts_.clock.TickMs();
    const uint32_t stamp = channelDataStamp_;
    // Another thread may stamp between the two reads. With tick 1000 and stamp 1005 the unsigned
    // difference would be 4294967291, so 0 is returned instead.
    return tick < stamp ? 0 : tick - stamp;
}

void BLocpManager::OnInterferingDevice(const SnmpInterferer* interferer)
{
    if (!interferer)
        return;
    // Traced even when the link is off; it is queued for the next report only when the link is
    // active and enabled.
    TraceInterferer(*interferer, "BLocpManager Informed of Interfering Device");
    if (IsLocpActive(true))
        tracker_.AddPending(interferer);
}

void BLocpManager::TraceInterferer(const SnmpInterferer& interferer, const char* label)
{
    // Gives the trace text a channel's name, or nothing when the id is not a monitored channel.
    const auto channelName = [this](int runtimeId) -> std::optional<std::wstring> {
        if (const std::optional<SnmpChannel> c = parts_.console.FindMonitoredChannel(runtimeId))
            return c->leastName;
        return std::nullopt;
    };
    for (const std::string& line : InterfererTraceText::Lines(&interferer, label, channelName))
        parts_.trace.Write(line);
}

// Adds one device to the message. Its address depends on timeBase_, and the MAC is copied under
// its lock for each entry.
void BLocpManager::AddEntry(BLocpMessage& message, const SnmpInterferer& interferer, uint8_t stateByte,
                            uint32_t ageMs)
{
    uint8_t address[6];
    policies_.MakeLocpDeviceAddress(&interferer, timeBase_, address);
    uint8_t mac[6];
    CopySensorMac(mac);
    LocpInterfererEntry::Add(message, policies_, interferer, address, stateByte, ageMs, mac);
}

// Serialises the message here, so every element must have its final values before the call.
void BLocpManager::Queue(BLocpMessage& message, const char* dumpTitle)
{
    auto buffer = std::make_shared<BLocpMessageBufOutbound>();
    message.WriteTo(buffer);
    parts_.trace.HexDump(dumpTitle, buffer->bytes.Data(), buffer->bytes.Size());
    QueueForSending(buffer);
}

// Builds the periodic report in two passes: new and down entries are written as devices are
// sorted, then updates fill the room left under the throttle. It is queued even when there are no
// entries.
void BLocpManager::SendUnsolicitedNotification()
{
    BLocpMsgNotifSpecMsmt notification;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>();
    options->SetRequestKind(BLocpMsgElmtSpecMsmtOpts::kInterfererList);
    notification.AddElement(options);
    notification.AddKnownApList(*this);
    // The count precedes the entries in the message but is known only after them, so the pointer
    // is kept and the value set just before queuing.
    auto count = std::make_shared<BLocpMsgElmtEntryCount>();
    notification.AddElement(count);

    std::vector<SnmpInterferer> taken;
    tracker_.TakePending(taken);
    std::vector<SnmpInterferer> updates;
    const bool useNow = UseNow();
    int entries = 0;
    WithFilter([&](BFilterInterferers& filter) {
        for (const SnmpInterferer& interferer : taken) {
            InterfererAlarmEntry alarm;
            alarm.uniqueId = interferer.uniqueId;
            const int f = filter.Passes(alarm, interferer) ? 1 : 0;
            const int u = interferer.status != 0 ? 1 : 0;
            // Only an up device that passes the filter is touched in the tracker; the others are
            // merely looked up. The result serves as a table index, so it must be 0 or 1.
            const int r = (f && u) ? tracker_.CheckAndTouch(&interferer) : tracker_.IsTracked(&interferer);
            const int action = kActivity[f][u][r];
            parts_.trace.Printf("Locp Unsolicited; Activity for Device=%llx F=%d U=%d R=%d Action=%d\n",
                                static_cast<unsigned long long>(interferer.uniqueId), f, u, r, action);
            if (action == kUpdate) {
                // Set aside until the number of new and down entries is known, as these take
                // precedence.
                updates.push_back(interferer);
            } else if (action == kNew || action == kDown) {
                ++entries;
                TraceInterferer(interferer, action == kNew ? "Notifying interf new:" : "Notifying interf down:");
                AddEntry(notification, interferer,
                         action == kNew ? BLocpMsgElmtDevUpdateState::kNew : BLocpMsgElmtDevUpdateState::kDown,
                         policies_.GetAgeMs(&interferer, useNow));
                // Removed after its entry is written, so the device is no longer tracked and isn't
                // reported down again on stop.
                if (action == kDown)
                    tracker_.Remove(&interferer);
            }
        }
    });

    const int throttle = parts_.settings.GetNotifyThrottle();
    // With a throttle of 10, 4 new or down entries and 8 updates make 12, so the link shows as
    // throttled; the loop below then sends 6 updates and the count becomes 10. A later report that
    // fits clears the flag.
    SetThrottled(static_cast<int>(updates.size()) + entries > throttle);
    // New and down entries are never held back; updates beyond the throttle wait for the next report.
    for (const SnmpInterferer& interferer : updates) {
        if (entries >= throttle)
            break;
        // Marked only when really sent; updates past the break are left unmarked.
        tracker_.MarkUpdated(&interferer);
        ++entries;
        TraceInterferer(interferer, "Notifying updated interf:");
        AddEntry(notification, interferer, BLocpMsgElmtDevUpdateState::kUpdated,
                 policies_.GetAgeMs(&interferer, useNow));
    }
    count->SetCount(static_cast<uint16_t>(entries));
    // The second figure counts the updates found, including those the throttle left out.
    parts_.trace.Printf("Notification msg interfererCount=%d, updates=%d\n", entries,
                        static_cast<int>(updates.size()));
    Queue(notification, "Locp Unsolicited Notification Buffer:");
}

// Reports each tracked device as down with age 0, bypassing the filter and the throttle, and then
// clears the tracker. With nothing tracked, a message with count 0 is still queued.
void BLocpManager::SendDeviceDownNotifications()
{
    parts_.trace.Write("LOCP is disconnecting due to BV state change or setting change.  Sending device-down "
                       "notifications.\n");
    BLocpMsgNotifSpecMsmt notification;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>();
    options->SetRequestKind(BLocpMsgElmtSpecMsmtOpts::kInterfererList);
    notification.AddElement(options);
    notification.AddEmptyApList();
    auto count = std::make_shared<BLocpMsgElmtEntryCount>();
    notification.AddElement(count);

    std::vector<SnmpInterferer> tracked;
    tracker_.TakeTracked(tracked);
    for (const SnmpInterferer& interferer : tracked) {
        parts_.trace.Printf("Locp Device Down=%llx status=%d\n", static_cast<unsigned long long>(interferer.uniqueId),
                            interferer.status);
        TraceInterferer(interferer, "Interferer going down:");
        AddEntry(notification, interferer, BLocpMsgElmtDevUpdateState::kDown, 0);
    }
    count->SetCount(static_cast<uint16_t>(tracked.size()));
    Queue(notification, "Locp Unsolicited Notification Buffer (Interferer Downs And Clear Tracking):");
    tracker_.Clear();
}

// Returns the sender's result, or -1 when there is no sender or buffer.
int BLocpManager::QueueForSending(const std::shared_ptr<BLocpMessageBufOutbound>& buffer)
{
    if (!sender_ || !buffer)
        return -1; // never started: nothing to send it with
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        // Fixed at queuing time, so a notice queued by StopLocp keeps its destination although the
        // address is cleared right after.
        buffer->destination = serverAddress_;
    }
    // Lets the destructor know that its flush notice may be needed.
    sentSomething_ = true;
    return sender_->Enqueue(buffer);
}

// Resets the three flags together, so a new run doesn't inherit the old link status.
void BLocpManager::ClearLinkFlags()
{
    std::lock_guard<std::mutex> lock(flagsMutex_);
    serverDown_ = false;
    throttled_ = false;
    linkUp_ = false;
}

void BLocpManager::SetThrottled(bool throttled)
{
    std::lock_guard<std::mutex> lock(flagsMutex_);
    throttled_ = throttled;
}

// linkUp_ is left as it is, since GetLinkStatus tests serverDown_ first. The flag also makes the
// next OnTimer report use the retry interval.
void BLocpManager::MarkServerDown()
{
    std::lock_guard<std::mutex> lock(flagsMutex_);
    serverDown_ = true;
}

void BLocpManager::MarkLinkUp()
{
    std::lock_guard<std::mutex> lock(flagsMutex_);
    // Read before it is cleared: only a change from down to up moves the schedule, so ordinary
    // successes don't keep pushing the next report.
    const bool wasDown = serverDown_;
    serverDown_ = false;
    linkUp_ = true;
    if (wasDown)
        nextNotification_ = parts_.clock.NowSeconds() + kUpAgainDelaySeconds;
}

// Returns 0 when no connection has been made yet, without waiting.
int BLocpManager::WaitListening(int timeoutMs)
{
    return connection_ ? connection_->WaitListening(timeoutMs) : 0;
}
