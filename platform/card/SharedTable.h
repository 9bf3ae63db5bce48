#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace platform {

// A table that every waveform asking with the same key shares: the renderer makes its waveforms
// anew for each call, and their tables depend on the sample rate and little else. Each call site
// has a cache of its own; it is bounded, for some keys follow the dwells' centres.
template <class Key, class Value, class Make>
std::shared_ptr<const Value> sharedTable(const Key& key, Make&& make) {
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const Value>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    if (cache.size() >= 256)
        cache.clear();  // whoever holds a table keeps it
    return cache.emplace(key, std::make_shared<const Value>(make())).first->second;
}

}  // namespace platform
