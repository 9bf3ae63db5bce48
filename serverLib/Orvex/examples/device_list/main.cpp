// device_list [seconds]: starts the local simulated sensor through the analysis library,
// monitors 2.4 GHz and 5 GHz and prints the list of classified devices and Wi-Fi networks
// (kind, centre, level, channel, network name) whenever it changes. Runs for the given seconds
// (default 30; 0 runs until Ctrl-C).

#include "serverLib/Orvex/examples/device_list/DeviceListText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by the signal handler and polled by the loop in run(), which then leaves by its normal path
// and closes the buffers.
std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

// Notes failures and changes; the main loop reads the buffers.
class ListCallback : public NotificationCallback {
public:
    // Status 1 is a failure and status 3 means new data. The text is stored before failed_ is set,
    // so a loop that sees the flag finds the message in place. No buffer is read here, which keeps
    // the callback short.
    void notify() override
    {
        if (status == 1) {
            std::lock_guard<std::mutex> guard(mutex_);
            failure_ = msg;
            failed_ = true;
        }
        if (status == 3) ++changes_;
    }
    bool failed() const { return failed_; }
    std::wstring failure() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return failure_;
    }
    uint64_t changes() const { return changes_; }

private:
    std::atomic<bool> failed_{false};   // a failure arrived
    std::atomic<uint64_t> changes_{0};  // "data available" notifications
    mutable std::mutex mutex_;          // guards failure_
    std::wstring failure_;              // the last failure's text
};

// Starts the sensor, defines channels, selects bands, then polls until a signal, a failure or the
// time limit. Returns the exit status, and leaves stopping the sensor and the library to main() on
// every path.
int run(Orvex* orvex, const std::shared_ptr<ListCallback>& callback, long seconds)
{
    bool master = false;
    const int opened = orvex->startSensor(&master, nullptr, nullptr, 0, nullptr);
    if (opened != 0) {
        std::fprintf(stderr, "device_list: the local sensor did not start (status %d)\n", opened);
        return 1;
    }
    // The Wi-Fi channels a console defines: 2.4 GHz 1-13 and the 5 GHz channels 36-64 and 149-165.
    for (int n = 1; n <= 13; ++n) {
        // Channel 1 is centred on 2412 MHz and channel 13 on 2472 MHz. Each is entered as 20 MHz
        // wide, in Hz.
        const int64_t centre = (2407LL + 5 * n) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, (L"2.4 GHz " + std::to_wstring(n)).c_str());
    }
    for (int n : {36, 40, 44, 48, 52, 56, 60, 64, 149, 153, 157, 161, 165}) {
        // The 5 GHz numbers count 5 MHz steps from 5000 MHz, so channel 36 is centred on 5180 MHz.
        const int64_t centre = (5000LL + 5 * n) * 1'000'000;
        orvex->addChannel(n, centre - 10'000'000, centre + 10'000'000, (L"5 GHz " + std::to_wstring(n)).c_str());
    }
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    // A refusal ends the program only while the library status is below 4.
    if (!orvex->monitorBands(ranges, 2) && orvex->getLibStatus() < 4) {
        std::fprintf(stderr, "device_list: no band could be monitored\n");
        return 1;
    }
    std::map<int, std::wstring> names;
    Orvex::ClassifierMap classifiers;
    orvex->getClassifiers(classifiers, orvex->getClassifierCount());
    for (const auto& [id, c] : classifiers) names[static_cast<int>(id)] = c->name;
    DeviceListText text(std::move(names));

    InterfererBuffer* interferers = orvex->createInterfererBuffer(callback);
    BssBuffer* networks = orvex->createBssBuffer(callback);
    std::printf("device_list: listening (%s Wi-Fi networks)\n", networks ? "with" : "without");

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    // No real count matches this value, so the first pass reads the buffers even if no
    // notification has come.
    uint64_t seenChanges = ~0ull;
    while (!stopRequested && !callback->failed()) {
        // The deadline advances from the previous one and not from the current time, so slow
        // passes do not shift the half-second rhythm.
        next += std::chrono::milliseconds(500);
        std::this_thread::sleep_until(next);
        const long elapsed = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
        if (callback->changes() != seenChanges) {
            // The count is taken before the buffers are copied. A notification that arrives during
            // the copy then differs from it and causes another read on the next pass.
            seenChanges = callback->changes();
            std::vector<Interferer> active(static_cast<size_t>(interferers ? interferers->getActiveCount() : 0));
            // The number of devices can change between the count and the copy, so the vector is
            // cut to what was really copied.
            if (interferers) active.resize(static_cast<size_t>(interferers->copyActive(active.data(), static_cast<int>(active.size()))));
            std::vector<Bss> nets(static_cast<size_t>(networks ? networks->getNetworkCount() : 0));
            if (networks) nets.resize(static_cast<size_t>(networks->copyNetworks(nets.data(), static_cast<int>(nets.size()))));
            const auto lines = text.lines(active, nets);
            // Notifications also come when the visible text stays the same, and those print
            // nothing.
            if (text.changed(lines)) {
                std::printf("[%3lds] %zu device(s)\n", elapsed, lines.size());
                for (const auto& l : lines) std::printf("  %s\n", l.c_str());
            }
        }
        // Checked after the list is handled, so even a run of one second prints what it found.
        // Zero skips the limit.
        if (seconds > 0 && elapsed >= seconds) break;
    }
    if (callback->failed())
        std::fprintf(stderr, "device_list: the library reported a failure: %ls\n", callback->failure().c_str());
    // The buffers are closed here, while the library that made them is still running.
    if (interferers) interferers->close();
    if (networks) networks->close();
    return callback->failed() ? 1 : 0;
}

} // namespace

// Exit status 2 means a wrong command line and 1 a failure at start or while running.
int main(int argc, char** argv)
{
    long seconds = 30;
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(stderr, "usage: device_list [seconds]   (default 30; 0 runs until Ctrl-C)\n");
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        seconds = std::strtol(argv[1], &end, 10);
        // Trailing characters are refused, so "10s" is an error and does not count as 10.
        if (!end || *end != '\0' || seconds < 0) {
            std::fprintf(stderr, "device_list: not a number of seconds: %s\n", argv[1]);
            return 2;
        }
    }
    // Line buffering makes each line appear at once even when the output goes to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Handlers are set before the library starts, so a Ctrl-C during start-up is remembered and
    // the loop in run() is never entered.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto callback = std::make_shared<ListCallback>();
    Orvex* orvex = initOrvex(callback, nullptr);
    if (!orvex) {
        std::fprintf(stderr, "device_list: the analysis library did not start\n");
        return 1;
    }
    const int result = run(orvex, callback, seconds);
    // Runs whatever run() returned, and comes before shutdownOrvex, after which the pointer must
    // not be used.
    orvex->stopSensor();
    shutdownOrvex(orvex);
    return result;
}
