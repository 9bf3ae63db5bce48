#include "serverLib/testsupport/LocalDaemon.h"

#include "serverLib/Qeb/session/SensorQebImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

uint16_t LocalDaemon::freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

std::string LocalDaemon::scenePath()
{
    const char* named = std::getenv("KESTRANE_SCENE");
    if (named && *named)
        return named;
    return (fs::read_symlink("/proc/self/exe").parent_path() / "scenes/default.scene").string();
}

LocalDaemon::LocalDaemon(const fs::path& root) : port_(freePort()), alias_(freePort()), folders_(!root.empty())
{
    if (folders_) {
        ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
        ::setenv("KESTRANE_COMMON_DIR", (root / "common").c_str(), 1);
    }
    // The daemon the library starts listens where nsiClient says; the link connects there.
    ::setenv("nsiClient", ("127.0.0.1:0:" + std::to_string(port_)).c_str(), 1);
    qeb::SensorQebImpl::Options options;
    options.configPath = "";
    options.localPort = port_;
    options.unsignedLocalPort = alias_;
    qeb::SensorQebImpl::defaultOptions() = options;
}

LocalDaemon::~LocalDaemon()
{
    qeb::SensorQebImpl::defaultOptions() = qeb::SensorQebImpl::Options{};
    ::unsetenv("nsiClient");
    if (folders_) {
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::unsetenv("KESTRANE_COMMON_DIR");
    }
}
