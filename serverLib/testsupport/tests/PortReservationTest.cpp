// A reserved port is nobody else's until the server the test starts takes it over: a plain bind
// fails, a server that sets SO_REUSEADDR (as the daemon and the stand-ins do) binds and listens
// over it, and what clients send reaches that server, not the reservation.

#include "serverLib/testsupport/PortReservation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// A socket closed with the scope.
struct Fd {
    explicit Fd(int type) : fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

bool bindTo(int fd, uint16_t port, bool reuse)
{
    const int one = 1;
    if (reuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

TEST(PortReservation, APlainBindOfTheHeldPortFailsForTcpAndUdp)
{
    PortReservation held;
    ASSERT_NE(held.port(), 0);
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        Fd other(type);
        EXPECT_FALSE(bindTo(other.fd, held.port(), false)) << (type == SOCK_STREAM ? "tcp" : "udp");
    }
    // Two reservations never share a port.
    PortReservation second;
    EXPECT_NE(second.port(), held.port());
}

TEST(PortReservation, AServerThatReusesTheAddressTakesTheHeldPortOver)
{
    PortReservation held;
    ASSERT_NE(held.port(), 0);
    Fd server(SOCK_STREAM), udp(SOCK_DGRAM);
    ASSERT_TRUE(bindTo(server.fd, held.port(), true)) << std::strerror(errno);
    ASSERT_EQ(::listen(server.fd, 4), 0) << std::strerror(errno);
    ASSERT_TRUE(bindTo(udp.fd, held.port(), true)) << std::strerror(errno);

    // Once the server listens, no one else binds the port, with or without SO_REUSEADDR.
    Fd late(SOCK_STREAM);
    EXPECT_FALSE(bindTo(late.fd, held.port(), true));

    // A client's connection and datagram reach the server's sockets.
    Fd client(SOCK_STREAM), sender(SOCK_DGRAM);
    const sockaddr_in to = loopback(held.port());
    ASSERT_EQ(::connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    pollfd p{server.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    const int accepted = ::accept(server.fd, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0)
        ::close(accepted);

    const char hello[] = "hello";
    ASSERT_EQ(::sendto(sender.fd, hello, sizeof hello, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof hello));
    pollfd u{udp.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&u, 1, 10000), 1) << "the datagram went to the reservation";
    char got[16] = {};
    EXPECT_EQ(::recv(udp.fd, got, sizeof got, 0), static_cast<ssize_t>(sizeof hello));
    EXPECT_STREQ(got, hello);
}

} // namespace
