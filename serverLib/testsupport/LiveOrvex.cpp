/*
 * Runs one library instance at a time against a private daemon set-up in a temporary folder. The
 * folder is made first, because the daemon helper points the library's directories at it. After
 * that open comes before start and monitor, which report failure while nothing is open. Teardown
 * runs the other way: kept buffers, sensor, instance, daemon helper, folder.
 */
#include "serverLib/testsupport/LiveOrvex.h"

#include "platform/process/DaemonTrail.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"

#include <cstdlib>

namespace fs = std::filesystem;

LiveOrvex::LiveOrvex(const std::string& name)
{
    std::string pattern = (fs::temp_directory_path() / (name + "_XXXXXX")).string();
    // mkdtemp fills in the six X characters in place. On failure root_ stays empty and ready() is
    // false.
    if (::mkdtemp(pattern.data()))
        root_ = pattern;
    // The library's folders and the daemon's ports are this test's own.
    daemon_ = std::make_unique<LocalDaemon>(root_);
}

LiveOrvex::~LiveOrvex()
{
    close();
    daemon_.reset();
    std::error_code ec;
    if (!root_.empty()) {
        platform::DaemonTrail::keep(root_);
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ec);
    }
}

std::vector<orvex::RfRange> LiveOrvex::wifiBands()
{
    return {{2'400'000'000LL, 2'483'500'000LL, L"2.4 GHz"}, {5'150'000'000LL, 5'850'000'000LL, L"5 GHz"}};
}

Orvex* LiveOrvex::open(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile)
{
    close();
    orvex = initOrvex(std::move(callback), captureFile);
    return orvex;
}

int LiveOrvex::start(bool* master)
{
    return orvex ? orvex->startSensor(master, nullptr, nullptr, 0, nullptr) : -1;
}

bool LiveOrvex::monitor(const std::vector<orvex::RfRange>& ranges, const std::vector<Channel>& channels)
{
    if (!orvex)
        return false;
    for (const Channel& c : channels)
        orvex->addChannel(c.id, c.lowHz, c.highHz, c.name.c_str());
    std::vector<orvex::RfRange> copy = ranges;
    return orvex->monitorBands(copy.data(), static_cast<int>(copy.size()));
}

void LiveOrvex::closeKept()
{
    std::vector<std::function<void()>> closers;
    // Taking the list out first means that each closer runs once, even if one of them leads back
    // here.
    closers.swap(closers_);
    for (auto& close : closers)
        close();
}

void LiveOrvex::close()
{
    closeKept();
    if (orvex) {
        orvex->stopSensor();
        shutdownOrvex(orvex);
        orvex = nullptr;
    }
}
