#pragma once

#include <cstdint>
#include <string>

// What an agent copies from the settings when it is made.
struct SnmpAgentConfig {
    int port = 161;           // request port
    uint32_t bindAddress = 0; // local IPv4 address to listen on, network order
    std::string community;    // the community requests must carry
    uint32_t enterprise = 32473; // private enterprise number of the MIB

    bool operator==(const SnmpAgentConfig&) const = default;
};
