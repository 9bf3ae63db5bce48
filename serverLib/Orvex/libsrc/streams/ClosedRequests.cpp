/*
 * Takes ownership of closed requests in park and frees one when release is called with its
 * address. A mutex guards the list, so the two calls may come from different threads.
 */
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"

#include "serverLib/Qeb/QebBaseRequest.h"

#include <algorithm>

ClosedRequests& ClosedRequests::library()
{
    // Never destroyed: a request may still be called back while the process ends.
    static ClosedRequests* const requests = new ClosedRequests;
    return *requests;
}

void ClosedRequests::park(std::unique_ptr<QebBaseRequest> request)
{
    if (!request)
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(std::move(request));
}

bool ClosedRequests::release(const QebBaseRequest* request)
{
    // Declared outside the inner block so that it outlives the guard: the request's destructor
    // runs with the mutex free, and could call back into this list without deadlock.
    std::unique_ptr<QebBaseRequest> gone;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = std::find_if(requests_.begin(), requests_.end(),
                                     [request](const auto& r) { return r.get() == request; });
        if (it == requests_.end())
            return false;
        gone = std::move(*it);
        requests_.erase(it);
    }
    return true; // freed here, outside the lock
}

size_t ClosedRequests::size() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_.size();
}
