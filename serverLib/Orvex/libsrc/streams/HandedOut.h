#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Objects of the library's interface Base that the console receives by pointer and gives back
// through their own release call: the list owns them, and the release hands the object back to
// be destroyed. The console may keep one past the instance that made it, so the list in use is
// the library's, never destroyed (like OpenBuffers for the buffers).
template <class Base>
class HandedOut {
public:
    HandedOut() = default;
    HandedOut(const HandedOut&) = delete;
    HandedOut& operator=(const HandedOut&) = delete;

    static HandedOut& library()
    {
        static HandedOut* const list = new HandedOut;
        return *list;
    }

    // Makes a T (a friend of T may make one whose constructor and destructor are not public) and
    // returns the pointer to hand out.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        Held object(new T(std::forward<Args>(args)...), [](Base* b) { delete static_cast<T*>(b); });
        T* view = static_cast<T*>(object.get());
        std::lock_guard<std::mutex> guard(mutex_);
        objects_.push_back(std::move(object));
        return view;
    }
    // Destroys an object made here; any other pointer is left alone. The caller touches
    // nothing of the object after the call.
    void destroy(const Base* object)
    {
        Held gone(nullptr, nullptr);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto it = std::find_if(objects_.begin(), objects_.end(),
                                         [object](const auto& o) { return o.get() == object; });
            if (it == objects_.end())
                return;
            gone = std::move(*it);
            objects_.erase(it);
        }
        // Destroyed outside the lock: a destructor may take locks of its own.
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return objects_.size();
    }

private:
    using Held = std::unique_ptr<Base, void (*)(Base*)>; // destroys as the type made

    mutable std::mutex mutex_;
    std::vector<Held> objects_;
};
