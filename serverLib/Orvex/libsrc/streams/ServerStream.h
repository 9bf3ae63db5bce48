#pragma once

#include <cstdio>
#include <memory>
#include <utility>

class NotificationCallback;

// Base of every request and cache whose state goes into capture files and comes back from them.
class ServerStream {
public:
    ServerStream() = default;
    ServerStream(const ServerStream&) = default;
    ServerStream& operator=(const ServerStream&) = default;
    virtual ~ServerStream() = default;

    // A qeb::RequestType; caches answer -1.
    virtual int getRequestType() = 0;
    // The stream id in capture files.
    virtual int getStreamId() = 0;
    // The init block; writes nothing by default.
    virtual void serialize(FILE* file) {}
    // Reads the init block back; reads nothing by default.
    virtual void deserialize(FILE* file, short major, short minor) {}
    virtual void registerCallback(std::shared_ptr<NotificationCallback> callback) {}
    // The init block, then callback registered: a record applied between the two would be in
    // neither the block nor the callback's messages. Streams whose records change their state
    // do both under their lock.
    virtual void serializeAndRegister(FILE* file, std::shared_ptr<NotificationCallback> callback)
    {
        serialize(file);
        registerCallback(std::move(callback));
    }
    virtual void deregisterCallback(std::shared_ptr<NotificationCallback> callback) {}
};
