/*
 * Parses, resolves and converts IPv4 addresses and picks the address this host is known by. The
 * byte arrays and the 32-bit words both hold network order, so conversions copy bytes and never
 * swap them. Lookups ask for AF_INET only, which is what allows each result to be read as a
 * sockaddr_in.
 */
#include "kestrane/src/snmp/SnmpAddress.h"

#include "kestrane/src/snmp/SnmpExceptions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

bool IsLoopback(const std::array<uint8_t, 4>& address)
{
    return address[0] == 127;
}

// The caller must have made sure that the address family is AF_INET.
std::array<uint8_t, 4> FromSockaddr(const sockaddr* address)
{
    std::array<uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return bytes;
}

} // namespace

std::array<uint8_t, 4> SnmpAddress::ParseDottedIPv4(std::string_view text)
{
    std::array<uint8_t, 4> bytes{};
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Tested at every digit, so a long run of digits is refused before the value can
            // overflow.
            if (value > 255)
                throw SnmpBadArgument;
            ++i;
            ++digits;
        }
        bytes[static_cast<std::size_t>(part)] = static_cast<uint8_t>(value);
        if (part < 3) {
            if (i == text.size() || text[i] != '.')
                throw SnmpBadArgument;
            ++i;
        } else if (digits == 0 || i != text.size()) {
            throw SnmpBadArgument;
        }
    }
    return bytes;
}

bool SnmpAddress::ResolveIPv4(const std::string& name, std::array<uint8_t, 4>& address, int& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    error = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // On failure the address is left untouched and error holds the getaddrinfo code.
    if (error != 0 || found == nullptr)
        return false;
    address = FromSockaddr(found->ai_addr);
    freeaddrinfo(found);
    return true;
}

std::array<uint8_t, 4> SnmpAddress::GetLocalIPv4Address()
{
    std::optional<std::array<uint8_t, 4>> anyAddress;
    char host[256] = {};
    // One byte is kept back so that a name cut to fit still ends in a zero.
    if (gethostname(host, sizeof host - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                const auto bytes = FromSockaddr(a->ai_addr);
                // Kept as the last resort, for a host with nothing but loopback, such as
                // 127.0.1.1.
                if (!anyAddress)
                    anyAddress = bytes;
                if (!IsLoopback(bytes)) {
                    freeaddrinfo(found);
                    return bytes;
                }
            }
            freeaddrinfo(found);
        }
    }
    // A host name that maps to loopback only is common here; an interface address tells more.
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
            // An interface without an address has a null ifa_addr, so that test comes first.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            const auto bytes = FromSockaddr(i->ifa_addr);
            if (!IsLoopback(bytes)) {
                freeifaddrs(interfaces);
                return bytes;
            }
        }
        freeifaddrs(interfaces);
    }
    if (anyAddress)
        return *anyAddress;
    throw SnmpNoNetwork;
}

uint32_t SnmpAddress::ToNetworkWord(const std::array<uint8_t, 4>& address)
{
    uint32_t word = 0;
    std::memcpy(&word, address.data(), 4);
    return word;
}

std::array<uint8_t, 4> SnmpAddress::FromNetworkWord(uint32_t address)
{
    std::array<uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &address, 4);
    return bytes;
}
