#pragma once

#include <cstdint>

// The category the console gives one network.
class NetworkCategory {
public:
    NetworkCategory() = default;
    NetworkCategory(uint64_t networkId, int categoryId) : networkId(networkId), categoryId(categoryId) {}
    NetworkCategory(const NetworkCategory&) = default;
    NetworkCategory& operator=(const NetworkCategory&) = default;

    uint64_t networkId; // the network's 6-byte address as an id
    int categoryId;     // category id
};
