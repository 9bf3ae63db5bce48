#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qeb {

// Blocking TCP helpers with bounded waits, for the probe and the session.
class NsiSocket {
public:
    // Connects to an IPv4 address (network order) and port; -1 and errno on failure or time-out.
    // socketMade, when given, tells a failure to make the socket from a failure to connect.
    static int connectTcp(uint32_t addressNetworkOrder, uint16_t port, std::chrono::milliseconds timeout,
                          bool* socketMade = nullptr);
    // Sends everything; returns the bytes sent (fewer on error or a stalled peer).
    static size_t sendAll(int fd, const void* data, size_t bytes);
    // Receives until `want` bytes are in, the time-out passes, the peer closes, or
    // enough(buffer, got) says the bytes so far already decide the outcome. Returns the count.
    static size_t receiveUntil(int fd, uint8_t* buffer, size_t want, std::chrono::milliseconds timeout,
                               const std::function<bool(const uint8_t*, size_t)>& enough = {});
    static void closeFd(int& fd);
};

} // namespace qeb
