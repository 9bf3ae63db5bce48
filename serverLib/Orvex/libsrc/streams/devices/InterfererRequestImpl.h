#pragma once

#include "common/LogHandle.h"
#include "platform/sync/TimedMutex.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/InterfererRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class Interferer;
class InterfererEventData;
class LibStatus;
class NetworkDevice;
class NotificationRelay;
class Qeb;
class StreamMsg;

// The session's interferer stream: turns classifier events into Interferer records, keeps the
// active ones by instance id and the ended ones (at most 500) by identity, numbers each device
// per classifier, and tells its callbacks of every change while holding its lock.
class InterfererRequestImpl : public ServerStream, public InterfererRequest {
public:
    static constexpr size_t kMaxInactive = 500;
    static constexpr std::chrono::milliseconds kEventWait{5000};
    static constexpr std::chrono::milliseconds kCallbackWait{500};
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // What the request asks of the instance that owns it.
    struct Owner {
        std::function<unsigned()> sensorVersion;   // the sensor's NSI version
        std::function<int(int)> classifierShowId;  // show id of a classifier; the id itself when unknown
    };

    // Opens the sensor's event stream at once; without one the request is closed from the
    // start. categories: classifier id -> device category id.
    InterfererRequestImpl(Owner owner, std::map<int, int> categories, const LibStatus& libStatus, Qeb* sensor,
                          NotificationRelay* relay);
    InterfererRequestImpl(const InterfererRequestImpl&) = delete;
    InterfererRequestImpl& operator=(const InterfererRequestImpl&) = delete;
    ~InterfererRequestImpl() override;

    // ServerStream
    int getRequestType() override { return 6; }
    int getStreamId() override { return 6; }
    void serialize(FILE* file) override;
    void deserialize(FILE* file, short major, short minor) override;
    void serializeAndRegister(FILE* file, std::shared_ptr<NotificationCallback> callback) override;
    // New registrations go at the back.
    void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
    void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

    // InterfererRequest (the sensor link's callback thread, or the player)
    void notify(QebEvent* event) override;
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;

    int copyActiveInterferers(Interferer* out, int max);
    int getActiveCount();
    int getInterfererCount();
    // Ended then active, latest first seen first; out must point at Interferer records.
    int listInterferers(NetworkDevice* out, int max);
    // One identity per device, the device's latest record's.
    int copyInterfererIds(uint64_t* out, int max);
    bool findInterferer(Interferer* out, uint64_t id);
    void resolveDeviceId(uint64_t& id);
    void setFastUpdates(bool on);
    void closeStream();
    // 1 once closed or never opened.
    int closed() const { return closed_.load(); }
    // Events dropped because the lock could not be had in time.
    uint64_t droppedEvents() const { return dropped_.load(); }

private:
    // serialize's body; the caller holds lock_.
    void serializeLocked(FILE* file);
    // What the event handlers pass to the update step.
    struct Work {
        std::shared_ptr<StreamMsg> event;      // the record, announced as the payload
        std::unique_ptr<Interferer> record;    // the new interferer
        bool hasChannels = false;              // the event carried a channel set
        bool hasClassifier = false;            // the event named a classifier
    };
    struct Group {
        int members = 0; // records counted in the group
        int index = 0;   // running number, or a member's transmitter index
    };

    void writeStreamMsgZUrN1(const std::shared_ptr<StreamMsg>& msg, const InterfererEventData& e);
    // Measurements, flags, address, modulation and channels of an event.
    void fillFromEvent(Interferer& n, const InterfererEventData& e, Work& work);
    void setCategory(Interferer& n);
    int computeInstanceIndex(int classifierId);
    // The update step under the lock; a lock time-out drops the work and counts it.
    void updateLocked(Work& work);
    int updateBuffer(Work& work);
    void ageInactive();
    void forgetRecord(const Interferer& record);
    void enterBookkeeping(const Interferer& record);
    static uint32_t groupKey(const Interferer& record);
    void clearTables();
    void dropped(const wchar_t* what);

    LogHandle log_;                                    // bv.interferer
    Owner owner_;                                      // the instance's answers
    const std::map<int, int> categories_;              // classifier id -> device category id
    const LibStatus& libStatus_;                       // the instance's status
    NotificationRelay* const relay_;                   // session events to the console, not owned
    CallbackList callbacks_;                           // the buffers' callbacks
    std::atomic<int> closed_{0};                       // 1 once closed
    std::atomic<uint64_t> dropped_{0};                 // events lost to lock time-outs
    platform::TimedMutex lock_;                        // guards everything below
    QebStreamPtr stream_;                              // the sensor's stream; empty once closed
    std::map<uint32_t, std::unique_ptr<Interferer>> active_;   // by instance id
    std::map<uint64_t, std::unique_ptr<Interferer>> inactive_; // by identity, at most 500
    std::map<int, int> showIdCounters_;                // show id -> last running number
    std::set<uint64_t> usedTransmitterSlots_;          // (transmitter index << 32) | group id
    std::map<uint32_t, Group> groups_;                 // group key -> members and number
};
