#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"

#include "serverLib/Orvex/libsrc/OrvexStream.h"

#include <algorithm>

OpenBuffers::~OpenBuffers()
{
    std::vector<std::unique_ptr<OrvexStream>> left;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        left.swap(buffers_);
    }
    for (auto& buffer : left)
        buffer->detach();
}

OpenBuffers& OpenBuffers::library()
{
    // Never destroyed: like an instance left in its slot, a buffer still open at exit is not
    // torn down after the objects it uses may have gone.
    static OpenBuffers* const buffers = new OpenBuffers;
    return *buffers;
}

void OpenBuffers::destroy(const OrvexStream* buffer)
{
    std::unique_ptr<OrvexStream> gone;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it =
            std::find_if(buffers_.begin(), buffers_.end(), [buffer](const auto& b) { return b.get() == buffer; });
        if (it == buffers_.end())
            return;
        gone = std::move(*it);
        buffers_.erase(it);
    }
    // Destroyed outside the lock: a buffer's destructor may take locks of its own.
}

size_t OpenBuffers::size() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return buffers_.size();
}
