// A stand-in for the sensor daemon in the local-launch tests. It reads what to do from the file
// "standin.mode" in its configuration folder (-c): "post <listen port> <sensor port>" listens
// on the loopback port, relays every connection to the test sensor and then posts the start-up
// event (-e); "never" runs without posting; "exit" ends at once. It appends its process id to
// "standin.pids" there. It never outlives two minutes.
#include "platform/sync/NamedEvent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto lifetime = std::chrono::seconds(120);

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void relay(int a, int b)
{
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 1000) < 0)
            break;
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
            if (n <= 0 || ::send(i == 0 ? b : a, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                done = true;
        }
        if (done)
            break;
    }
    ::close(a);
    ::close(b);
}

} // namespace

int main(int argc, char** argv)
{
    const auto deadline = std::chrono::steady_clock::now() + lifetime;
    std::string config = ".";
    std::string event;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-c") == 0)
            config = argv[i + 1];
        if (std::strcmp(argv[i], "-e") == 0)
            event = argv[i + 1];
    }
    std::ofstream(config + "/standin.pids", std::ios::app) << getpid() << "\n";
    std::ofstream args(config + "/standin.args");
    for (int i = 1; i < argc; ++i)
        args << argv[i] << "\n";
    args.close();

    std::string mode;
    unsigned listenPort = 0, sensorPort = 0;
    std::ifstream(config + "/standin.mode") >> mode >> listenPort >> sensorPort;
    if (mode == "exit")
        return 3;
    if (mode == "post") {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(listenPort));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 8) != 0)
            return 4;
        if (auto e = platform::NamedEvent::open(event))
            e->post();
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0)
                continue;
            const int in = ::accept(listener, nullptr, nullptr);
            if (in < 0)
                continue;
            const int out = connectTo(static_cast<uint16_t>(sensorPort));
            if (out < 0) {
                ::close(in);
                continue;
            }
            std::thread([in, out] { relay(in, out); }).detach();
        }
        return 0;
    }
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
