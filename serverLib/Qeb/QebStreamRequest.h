#pragma once

#include "serverLib/Qeb/QebBaseRequest.h"

#include <memory>

class StreamMsg;

// A request served by a data stream: receives each record of the stream on the callback
// thread, outside the session lock, in arrival order.
class QebStreamRequest : public QebBaseRequest {
public:
    QebStreamRequest(const QebStreamRequest&) = default;
    QebStreamRequest& operator=(const QebStreamRequest&) = default;
    ~QebStreamRequest() override = default;

    virtual void writeStreamMsg(std::shared_ptr<StreamMsg> msg) = 0;

protected:
    explicit QebStreamRequest(qeb::RequestType type) : QebBaseRequest(type) {}
};
