#pragma once

#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/QebTypes.h"

// Base of every request the caller hands to the sensor link.
class QebBaseRequest : public QebCallback {
public:
    QebBaseRequest(const QebBaseRequest&) = default;
    QebBaseRequest& operator=(const QebBaseRequest&) = default;
    virtual ~QebBaseRequest() = default;

    qeb::RequestType requestType() const { return requestType_; }

    qeb::RequestType requestType_; // the request's kind

protected:
    explicit QebBaseRequest(qeb::RequestType type) : requestType_(type) {}
};
