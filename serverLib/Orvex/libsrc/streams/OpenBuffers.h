#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class OrvexStream;

// The buffers handed to the console and not yet closed. A factory makes each buffer here and
// hands out a view; the buffer's OrvexStream::close detaches it and destroys it here. The
// console may keep a buffer past the instance that made it, so the list in use is the
// library's, not an instance's. A list that is destroyed detaches and destroys what it holds.
class OpenBuffers {
public:
    OpenBuffers() = default;
    OpenBuffers(const OpenBuffers&) = delete;
    OpenBuffers& operator=(const OpenBuffers&) = delete;
    ~OpenBuffers();

    // The library's list.
    static OpenBuffers& library();

    // Makes a buffer of type Buffer with this list as its owner (its first constructor argument).
    template <typename Buffer, typename... Args> Buffer* make(Args&&... args)
    {
        auto buffer = std::make_unique<Buffer>(*this, std::forward<Args>(args)...);
        Buffer* view = buffer.get();
        std::lock_guard<std::mutex> guard(mutex_);
        buffers_.push_back(std::move(buffer));
        return view;
    }
    // Destroys a buffer made here; any other pointer is left alone.
    void destroy(const OrvexStream* buffer);
    size_t size() const;

private:
    mutable std::mutex mutex_;                          // guards buffers_ (not the buffers)
    std::vector<std::unique_ptr<OrvexStream>> buffers_; // open, oldest first
};
