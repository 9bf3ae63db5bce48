#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>

// A port for a server that a test starts in another process, held by sockets of the test's own so
// that nothing else takes it between the pick and the server's bind (a port picked by binding
// port 0 and closing again can be handed to the next bind(0) or outgoing connection at once).
// Both sockets set SO_REUSEADDR and never listen, so a server that also sets SO_REUSEADDR (the
// daemon and the stand-ins do) binds and listens on the port over them; any other bind of the port
// fails, and the kernel hands it to no outgoing connection. The UDP socket is connected to its own
// port, so it receives nothing that is sent to the server's UDP socket on the same port.
class PortReservation {
public:
    PortReservation()
    {
        for (int attempt = 0; attempt < 20 && !port_; ++attempt) {
            close();
            tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (tcp_ < 0 || udp_ < 0)
                break;
            const int one = 1;
            ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            ::setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            socklen_t len = sizeof a;
            if (::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                continue;
            // Someone else's UDP socket may hold the number: then another one.
            if (::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                continue;
            sockaddr_in self = a;
            self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(udp_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
                continue;
            port_ = ntohs(a.sin_port);
        }
        if (!port_)
            close();
    }
    ~PortReservation() { close(); }
    PortReservation(const PortReservation&) = delete;
    PortReservation& operator=(const PortReservation&) = delete;

    // The port, 0 when none could be had.
    uint16_t port() const { return port_; }

    // A port reserved until the test program ends, for fixtures that only pass a number around.
    static uint16_t forProgram()
    {
        static std::mutex m;
        static std::deque<PortReservation> kept; // a deque never moves what it holds
        std::lock_guard<std::mutex> g(m);
        return kept.emplace_back().port();
    }

private:
    void close()
    {
        for (int* fd : {&tcp_, &udp_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    int tcp_ = -1;
    int udp_ = -1;
    uint16_t port_ = 0;
};
