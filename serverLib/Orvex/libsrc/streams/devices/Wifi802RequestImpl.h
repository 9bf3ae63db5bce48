#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/QebStream.h"
#include "serverLib/Qeb/Wifi802Request.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class Bss;
class BssTable;
class NotificationRelay;
class Qeb;

// The session's 802.11 stream: keeps the table of Wi-Fi networks and tells its callbacks of
// every record, with the network it changed (or none), while holding its lock.
class Wifi802RequestImpl : public Wifi802Request, public ServerStream {
public:
    // What the request asks of the instance that owns it.
    struct Owner {
        std::function<int(uint64_t)> networkCategory; // the console's category of a network id
        std::function<time_t()> now;                  // the instance's time
        std::vector<Channel> channels;                // the instance's channels
    };

    // Opens the sensor's event stream at once; without one the request is closed from the start.
    Wifi802RequestImpl(Owner owner, Qeb* sensor, NotificationRelay* relay);
    Wifi802RequestImpl(const Wifi802RequestImpl&) = delete;
    Wifi802RequestImpl& operator=(const Wifi802RequestImpl&) = delete;
    ~Wifi802RequestImpl() override;

    // ServerStream
    int getRequestType() override { return 7; }
    int getStreamId() override { return 7; }
    void serialize(FILE* file) override;
    void deserialize(FILE* file, short major, short minor) override;
    void serializeAndRegister(FILE* file, std::shared_ptr<NotificationCallback> callback) override;
    // New registrations go at the front.
    void registerCallback(std::shared_ptr<NotificationCallback> callback) override;
    void deregisterCallback(std::shared_ptr<NotificationCallback> callback) override;

    // Wifi802Request (the sensor link's callback thread, or the player)
    void notify(QebEvent* event) override;
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;

    // Every network, newest first seen first.
    int copyBssList(Bss* out, int max);
    int getBssCount();
    // One device-finder identity per BSSID and frequency.
    int copyBssIds(uint64_t* out, int max);
    bool findBss(Bss* out, uint64_t id);
    void resolveDeviceId(uint64_t& id);
    // Takes the console's current categories and announces every network whose category changed.
    void recategorize();
    void closeStream();
    int closed() const { return closed_.load(); }

private:
    bool findLocked(Bss* out, uint64_t id);

    LogHandle log_;                        // bv.orvex
    Owner owner_;                          // the instance's answers
    NotificationRelay* const relay_;       // session events to the console, not owned
    CallbackList callbacks_;               // the buffers' callbacks
    std::atomic<int> closed_{0};           // 1 once closed
    platform::CriticalSection lock_;       // guards the table and the stream
    std::unique_ptr<BssTable> table_;      // replaced whole by deserialize
    QebStreamPtr stream_;                  // the sensor's stream; empty once closed
};
