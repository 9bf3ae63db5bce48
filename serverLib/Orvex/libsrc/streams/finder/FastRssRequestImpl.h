#pragma once

#include "common/LogHandle.h"
#include "platform/sync/CriticalSection.h"
#include "serverLib/Qeb/FastRssRequest.h"
#include "serverLib/Qeb/QebStream.h"

#include <memory>

class NotificationCallback;
class NotificationRelay;
class Qeb;

// The fast signal-level stream of the tracked devices: every sample of a record is handed to the
// callback on its own (data = the sample, payload = the record), in record order.
class FastRssRequestImpl : public FastRssRequest {
public:
    // One sample as the callback's data pointer shows it, valid during its notify only.
    struct Sample {
        uint32_t deviceId = 0; // the device
        float level = 0.0f;    // dBm
    };

    // Opens the stream at once; without one the request stays closed.
    FastRssRequestImpl(Qeb* qeb, NotificationRelay* relay, std::shared_ptr<NotificationCallback> callback);
    FastRssRequestImpl(const FastRssRequestImpl&) = delete;
    FastRssRequestImpl& operator=(const FastRssRequestImpl&) = delete;
    ~FastRssRequestImpl() override;

    // The sensor link's side.
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override;
    void notify(QebEvent* event) override;

    // Closes the stream; the callback hears nothing more. True when a stream was open (the link
    // may still be delivering to this request).
    bool close();
    // 1 once closed or ended, else 0.
    int closed();

private:
    LogHandle log_;                                    // bv.maps
    platform::CriticalSection lock_;                   // guards everything below
    NotificationRelay* relay_;                         // the instance's relay, not owned
    std::shared_ptr<NotificationCallback> callback_;   // told of every sample
    QebStreamPtr stream_;                              // empty once closed
    int closed_ = 0;                                   // 0 open, 1 closed
};
