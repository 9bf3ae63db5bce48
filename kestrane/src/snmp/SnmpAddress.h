#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// IPv4 helpers of the SNMP engine. Addresses are four bytes in network order.
class SnmpAddress {
public:
    // Four dotted decimal components, each at most 255; a component before a dot may be empty
    // (0), the fourth may not. Throws SnmpBadArgument otherwise.
    static std::array<uint8_t, 4> ParseDottedIPv4(std::string_view text);
    // This host's IPv4 address as peers should see it: the first address of the host's name that
    // is not a loopback address, else the first such address of an interface that is up, else
    // the first address of the host's name. Throws SnmpNoNetwork when there is none.
    static std::array<uint8_t, 4> GetLocalIPv4Address();
    // Resolves a host name to its first IPv4 address; false when it has none.
    static bool ResolveIPv4(const std::string& name, std::array<uint8_t, 4>& address, int& error);
    static uint32_t ToNetworkWord(const std::array<uint8_t, 4>& address);
    static std::array<uint8_t, 4> FromNetworkWord(uint32_t address);
};
