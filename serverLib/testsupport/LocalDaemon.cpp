#include "serverLib/testsupport/LocalDaemon.h"

#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"
#include "serverLib/Qeb/session/SessionOptions.h"
#include "serverLib/testsupport/PortReservation.h"

#include <cstdlib>

namespace fs = std::filesystem;

uint16_t LocalDaemon::freePort()
{
    return PortReservation::forProgram();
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
    qeb::SessionOptions options;
    options.configPath = "";
    options.localPort = port_;
    options.unsignedLocalPort = alias_;
    // A real-time daemon would take the processors from everything else the test run does, other
    // tests' daemons and this test's own threads included.
    options.daemonRealTime = false;
    // The analysis library's instances made from now on reach the sensor with these.
    SensorLink::install(std::make_shared<QebSensorLink>(std::move(options)));
}

LocalDaemon::~LocalDaemon()
{
    SensorLink::install(nullptr);
    ::unsetenv("nsiClient");
    if (folders_) {
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::unsetenv("KESTRANE_COMMON_DIR");
    }
}
