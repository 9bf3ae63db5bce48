#pragma once

#include "platform/sync/CriticalSection.h"
#include "serverLib/Orvex/libsrc/DeviceTxValue.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <array>
#include <atomic>
#include <cstdint>

class DeviceFinderCallback;
class NotificationRelay;
class Qeb;

// The level stream of one followed device: keeps the latest batch of at most 10 samples and
// tells the console's finder callback of each batch and of the stream's end.
class GeigerRequestImpl : public GeigerRequest {
public:
    static constexpr int kCapacity = 10;

    // An interferer is followed by its id; a network device by its address (low 6 bytes of the
    // id, least significant first) and channel (top 16 bits). Opens the stream at once.
    GeigerRequestImpl(Qeb* qeb, bool isInterferer, uint64_t deviceId, NotificationRelay* relay,
                      DeviceFinderCallback* finderCallback);
    GeigerRequestImpl(const GeigerRequestImpl&) = delete;
    GeigerRequestImpl& operator=(const GeigerRequestImpl&) = delete;
    ~GeigerRequestImpl() override;

    // The sensor link's side. A closed request frees itself when the stream's end reaches it.
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

    int copySamples(DeviceTxValue* out, int capacity);
    // Closes the stream; the finder callback is told nothing more. True when a stream was open
    // (the link may still be delivering to this request).
    bool close();
    int count() const { return count_.load(); }
    int status();

private:
    platform::CriticalSection lock_;                    // guards everything below
    std::array<DeviceTxValue, kCapacity> samples_;      // the latest batch
    std::atomic<int> count_{0};                         // valid samples, 0 to 10
    NotificationRelay* relay_;                          // the instance's relay, not owned
    DeviceFinderCallback* finderCallback_;              // the console's, not owned; null once closed
    QebStreamPtr stream_;                               // empty once closed
    int status_ = 0;                                    // 0 open, 1 closed, 2 samples available
};
