#pragma once

#include "common/LogHandle.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class BandList;
class Bss;
class BssBuffer;
class Channel;
class ChannelSummaryCache;
class DeviceStatsCache;
class ChannelSummaryBuffer;
class DeviceStatsBuffer;
class Interferer;
class InterfererBuffer;
class InterfererRequestImpl;
class LibStatus;
class NotificationCallback;
class NotificationRelay;
class Orvex;
class OrvexTask;
class Qeb;
class ServerStream;
class Wifi802RequestImpl;

// The device streams of one instance while bands are monitored: the interferer stream, the
// Wi-Fi network stream (Wi-Fi capable sensors only), the device statistics and the channel
// summaries, with the buffer factories the instance's slots forward to.
class DeviceStreams {
public:
    // What the streams read of their instance, each asked when needed.
    struct Owner {
        Orvex* library = nullptr;                 // channels, classifiers, network categories, time, CCI setting
        LibStatus* status = nullptr;              // the instance's library status
        NotificationRelay* relay = nullptr;       // the console's callback
        std::function<Qeb*()> sensor;             // the sensor, null without one
        std::function<unsigned()> sensorVersion;  // the sensor's NSI version, 0 without a sensor
        std::function<BandList*()> bands;         // the monitored bands, null before the sensor started
    };

    explicit DeviceStreams(Owner owner);
    DeviceStreams(const DeviceStreams&) = delete;
    DeviceStreams& operator=(const DeviceStreams&) = delete;
    ~DeviceStreams();

    // Opens the streams; categories: classifier id -> device category id. False when the
    // interferer stream did not open.
    bool open(std::map<int, int> categories, bool wifiCapable);
    // Closes the streams; buffers still held by the console answer as closed from then on.
    void close();

    // The periodic task that counts devices (null while closed); the caller owns it.
    std::unique_ptr<OrvexTask> makeTallyTask();

    InterfererBuffer* createInterfererBuffer(std::shared_ptr<NotificationCallback> callback);
    BssBuffer* createBssBuffer(std::shared_ptr<NotificationCallback> callback);
    ChannelSummaryBuffer* createChannelSummaryBuffer(std::shared_ptr<NotificationCallback> callback);
    DeviceStatsBuffer* createDeviceStatsBuffer(int channel, int category, int period, int span, int aggregation,
                                               std::shared_ptr<NotificationCallback> callback);
    bool findInterferer(Interferer* out, uint64_t id);
    bool findBss(Bss* out, uint64_t id);
    // The console changed its network categories.
    void recategorize();
    void setFastUpdates(bool on);

    // What a recording writes, in order: the interferer and Wi-Fi requests, the device-statistics
    // and channel-summary caches (those that are open).
    std::vector<ServerStream*> streams() const;

    const std::shared_ptr<InterfererRequestImpl>& interferers() const { return interferers_; }
    const std::shared_ptr<Wifi802RequestImpl>& networks() const { return networks_; }
    const std::shared_ptr<ChannelSummaryCache>& summaries() const { return summaries_; }
    const std::shared_ptr<DeviceStatsCache>& statistics() const { return statistics_; }

    // The instance's time for objects that may outlive the instance (the statistics buffers):
    // answers 0 once the streams closed.
    class Clock {
    public:
        explicit Clock(Orvex* owner) : owner_(owner) {}
        time_t now();
        void forget();

    private:
        std::mutex mutex_;  // guards owner_
        Orvex* owner_;      // null once forgotten
    };

private:
    // The instance's channels.
    std::vector<Channel> channels() const;

    LogHandle log_;                                      // bv.orvex
    Owner owner_;                                        // the instance
    std::shared_ptr<InterfererRequestImpl> interferers_; // while open
    std::shared_ptr<Wifi802RequestImpl> networks_;       // while open, Wi-Fi capable sensors only
    std::shared_ptr<ChannelSummaryCache> summaries_;     // while open
    std::shared_ptr<DeviceStatsCache> statistics_;       // while open
    std::shared_ptr<Clock> clock_;                       // the instance's time while open
};
