#pragma once

#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/LocpInterfererTracker.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpLinkObserver.h"
#include "kestrane/src/BLocp/LocpServices.h"
#include "kestrane/src/BLocp/LocpSettingsListener.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class BCertificateMgr;
class BLocpConnection;
class BLocpListener;
class BLocpMessage;
class BLocpMessageBufOutbound;
class BLocpSender;
class BLocpSettings;
class LocpClock;
class LocpConsole;
class LocpPrompt;
class LocpTimerService;
class LocpTrace;
struct SnmpInterferer;

// The spine of the LOCP link: starts and stops the listener and the sender with the console's
// session and settings, collects the interferers the devices view reports, tells the management
// server on a timer which are new, updated or gone, tells it that all are gone when the link
// stops, and keeps the link state for the status bar. Runs on the user-interface thread; the
// listener and transmit threads reach it through LocpServices and LocpLinkObserver.
class BLocpManager : public LocpServices, public LocpLinkObserver, public LocpSettingsListener {
public:
    static constexpr uint32_t kTimerPeriodMs = 5000;
    static constexpr int kUpAgainDelaySeconds = 2;

    // Link status codes.
    enum LinkStatus { kEnabledOff = 0, kInactive = 1, kLinkUp = 2, kThrottled = 3, kServerDown = 4, kNoExchange = 7 };

    // What the manager works with; everything outlives it.
    struct Parts {
        LocpConsole& console;
        const BSettingsContainerSNMP& snmpSettings; // the trap target is the server's address
        BLocpSettings& settings;
        BCertificateMgr& certificates;
        LocpTrace& trace;
        LocpClock& clock;
        LocpTimerService& timers;
        LocpPrompt& prompt;
    };

    explicit BLocpManager(Parts parts, LocpLinkLimits limits = {});
    // Stops the link (telling the server every tracked interferer is gone), flushes the sender
    // within bounded time and ends every thread.
    ~BLocpManager() override;
    BLocpManager(const BLocpManager&) = delete;
    BLocpManager& operator=(const BLocpManager&) = delete;

    // Session observer (the state machine calls these on the user-interface thread).
    bool CanChangeState(int currentState, int requestedState) { return true; }
    void OnStateChanged(int oldState, int newState);
    void OnRunningChanged(bool running);
    void OnBandModeChanged() {}
    void OnSettingsChanged() override;

    // Every interferer record the devices view receives; copied.
    void OnInterferingDevice(const SnmpInterferer* interferer);
    void MarkChannelDataUpdated();

    bool IsLocpAvailable();
    int GetLinkStatus();
    void StartLocp();
    void StopLocp(bool deviceDown);
    void OnTimer();
    void SendUnsolicitedNotification();
    void SendDeviceDownNotifications();
    // Gives the buffer the server's address and queues it; -1 when the link never started.
    int QueueForSending(const std::shared_ptr<BLocpMessageBufOutbound>& buffer);

    // Keeps the connected sensor's MAC address for the messages (zero when none).
    void CacheQMWMacAddress();
    void ClearLinkFlags();
    void SetThrottled(bool throttled);
    void MarkServerDown() override;
    void MarkLinkUp() override;

    // LocpServices.
    LocpConsole& Console() override { return parts_.console; }
    LocpTrace& Trace() override { return parts_.trace; }
    BLocpValuePolicies& GetValuePolicies() override { return policies_; }
    LocpInterfererTracker& GetInterfererTracker() override { return tracker_; }
    void CopySensorMac(uint8_t* destination) override;
    uint32_t GetChannelDataAgeMs() override;
    bool IsLocpActive(bool checkEnabled) override;
    bool AreTrapsAllowedInPlayback() override;
    void WithFilter(const std::function<void(BFilterInterferers&)>& work) override;

    // Shown while the sender flushes at exit (true), then hidden (false).
    void SetFlushNotice(std::function<void(bool)> notice) { flushNotice_ = std::move(notice); }

    bool IsRunning() const { return running_; }
    time_t GetNextNotificationTime() const { return nextNotification_; }
    uint32_t GetTimeBase() const { return timeBase_; }
    // The port the listener listens on (waits up to timeoutMs); 0 when it does not.
    int WaitListening(int timeoutMs);
    BLocpSender* Sender() { return sender_.get(); }

private:
    void RefreshFilterSettings();
    std::string ServerAddressText();
    bool UseNow();
    void AddEntry(BLocpMessage& message, const SnmpInterferer& interferer, uint8_t stateByte, uint32_t ageMs);
    void TraceInterferer(const SnmpInterferer& interferer, const char* label);
    void Queue(BLocpMessage& message, const char* dumpTitle);

    Parts parts_;
    LocpLinkEnvironment env_;
    BLocpValuePolicies policies_;
    LocpInterfererTracker tracker_;

    std::atomic<bool> running_{false};
    std::mutex addressMutex_;
    std::wstring serverAddress_;        // the trap target as it was at start; empty while stopped
    uint32_t timerId_ = 0;              // 0 while stopped
    bool timerBusy_ = false;
    std::mutex macMutex_;
    std::array<uint8_t, 6> sensorMac_{}; // cached at start; zero when unknown
    std::atomic<time_t> nextNotification_{0}; // 0: none scheduled
    std::atomic<uint32_t> timeBase_{0};
    std::atomic<uint32_t> channelDataStamp_{0};

    std::mutex flagsMutex_;
    std::atomic<bool> serverDown_{false};
    std::atomic<bool> throttled_{false};
    std::atomic<bool> linkUp_{false};
    std::atomic<bool> sentSomething_{false};

    // The filter's settings, copied on the user-interface thread for the listener's use.
    std::mutex filterMutex_;
    BSettingsContainerSNMP filterSettings_;

    std::function<void(bool)> flushNotice_;

    // The link itself; made at the first start, ended first at destruction.
    std::unique_ptr<BLocpConnection> connection_;
    std::shared_ptr<BLocpListener> listener_;
    std::unique_ptr<BLocpSender> sender_;
};
