#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/records/StreamMsg.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

// A stream object as the library's requests and caches look to a recorder or the replay ring:
// an init block the test can change and a callback list the test delivers records through.
class FakeServerStream : public ServerStream {
public:
    FakeServerStream(int requestType, int streamId, std::vector<uint8_t> init)
        : type_(requestType), id_(streamId), init_(std::move(init))
    {
    }
    int getRequestType() override { return type_; }
    int getStreamId() override { return id_; }
    void serialize(FILE* file) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!init_.empty())
            std::fwrite(init_.data(), 1, init_.size(), file);
    }
    void registerCallback(std::shared_ptr<NotificationCallback> cb) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        callbacks_.push_back(std::move(cb));
    }
    void deregisterCallback(std::shared_ptr<NotificationCallback> cb) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), cb), callbacks_.end());
    }
    void setInit(std::vector<uint8_t> init)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        init_ = std::move(init);
    }
    // As a request announces a record: no data for a Wi-Fi kind the request lowered.
    void deliver(std::shared_ptr<StreamMsg> record, bool withData = true)
    {
        void* data = withData ? this : nullptr;
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& cb : callbacks_) {
            cb->status = 3;
            cb->data = data;
            cb->payload = record;
            cb->notify();
        }
    }
    size_t registered()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return callbacks_.size();
    }

private:
    int type_;
    int id_;
    std::mutex mutex_;
    std::vector<uint8_t> init_;
    std::vector<std::shared_ptr<NotificationCallback>> callbacks_;
};
