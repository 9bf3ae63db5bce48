// playback_spectrum FILE [--rate MS]: plays a capture file back through the analysis library as
// if it came from the sensor, at MS wall milliseconds per capture second (default 1000, real
// time; 0 as fast as the player goes), and prints what live_spectrum prints of a live session:
// once a capture second, the sweeps so far and the strongest peaks of each band's newest
// real-time FFT sweep (average power) of 2.4 GHz and 5 GHz. Ends at the end of the capture, on
// Ctrl-C, a closed terminal or a closed pipe. Damage the player finds in the capture is told on
// standard error as it is found and counted at the end.

#include "common/TextCodec.h"
#include "serverLib/Orvex/examples/live_spectrum/ExampleCallback.h"
#include "serverLib/Orvex/examples/playback_spectrum/BandLine.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/capture/tools/CaptureReport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int signal)
{
    // The first request stops cleanly; a second one ends the program at once.
    if (stopRequested)
        std::signal(signal, SIG_DFL), std::raise(signal);
    stopRequested = 1;
}

// The average-power kind of the hardware FFT streams.
constexpr int kAverageFft = 0;

struct BandView {
    orvex::MonitoredBand band;          // the library's record of the band
    RtFftPlotBuffer* buffer = nullptr;  // its real-time FFT buffer
};

// Damage the player found, one line each; the number of such lines.
size_t tellDamage(ExampleCallback& callback)
{
    size_t told = 0;
    for (const ExampleCallback::Notice& n : callback.takeNotices()) {
        if (n.status != 2)
            continue;
        std::fprintf(stderr, "playback_spectrum: %s: %ls\n",
                     n.code == capture::kDamagedMessageCode ? "damaged capture" : "warning", n.text.c_str());
        told += n.code == capture::kDamagedMessageCode ? 1 : 0;
    }
    return told;
}

int run(Orvex* orvex, ExampleCallback& callback, const std::shared_ptr<ExampleCallback>& shared, int rateMs,
        const std::wstring& capture)
{
    bool master = false;
    const int opened = orvex->startSensor(&master, nullptr, nullptr, 0, nullptr);
    if (opened != 0) {
        // The header reader says why in the words capinfo uses (a file being recorded is no damage).
        PlaybackData refused(capture);
        const qeb::OpenStatus again = refused.parseHeader();
        std::fprintf(stderr, "playback_spectrum: cannot play %s\n",
                     CaptureReport::refusal(again != qeb::OPEN_OK ? again : static_cast<qeb::OpenStatus>(opened),
                                            refused)
                         .c_str());
        return 1;
    }
    CaptureInfo info;
    if (!orvex->getCaptureInfo(&info)) {
        std::fprintf(stderr, "playback_spectrum: no capture information\n");
        return 1;
    }
    std::printf("playback_spectrum: capture of %u s, played at %d ms per capture second\n",
                info.endTime - info.startTime, rateMs);
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    if (!orvex->monitorBands(ranges, 2) && orvex->getLibStatus() < 5) {
        std::fprintf(stderr, "playback_spectrum: the capture holds neither 2.4 GHz nor 5 GHz\n");
        return 1;
    }
    std::vector<orvex::MonitoredBand> bands(static_cast<size_t>(std::max(orvex->getMonitoredBandCount(), 0)));
    const int count = orvex->getMonitoredBands(bands.data(), static_cast<int>(bands.size()));
    std::vector<BandView> views(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        views[i].band = bands[i];
        views[i].buffer = orvex->createRtFftPlotBuffer(bands[i].getId(), bands[i].low, bands[i].high, kAverageFft,
                                                       shared);
        std::printf("playback_spectrum: playing %ls (band %d, %u points, every %u ms)\n", bands[i].name,
                    bands[i].getId(), bands[i].numPoints, bands[i].updateMs);
    }

    orvex->setPlaybackRate(rateMs);
    // A seek to the start restores every stream's state as the recording began, as a console does.
    orvex->seekPlayback(0);
    orvex->resumePlayback();
    const uint32_t start = info.startTime;
    uint32_t printed = start;
    // Looks at the play position a few times per capture second.
    const auto poll = std::chrono::milliseconds(std::clamp(rateMs / 4, 1, 250));
    size_t damaged = 0;
    while (!stopRequested && !callback.failed()) {
        std::this_thread::sleep_for(poll);
        damaged += tellDamage(callback);
        if (!orvex->getCaptureInfo(&info))
            break;
        const uint32_t now = info.currentTime;
        if (now > printed) {
            printed = now;
            std::printf("[%3lus] %llu sweeps so far\n", static_cast<unsigned long>(now - start),
                        static_cast<unsigned long long>(callback.sweepsAnnounced()));
            for (BandView& view : views)
                if (view.buffer)
                    std::printf("%s\n", BandLine::of(view.band, *view.buffer).c_str());
            std::fflush(stdout);
            if (std::ferror(stdout))
                break;
        }
        if (now >= info.endTime)
            break;
    }
    if (callback.failed())
        std::fprintf(stderr, "playback_spectrum: the library reported a failure (code %#x)\n", callback.failureCode());
    damaged += tellDamage(callback);
    std::printf("playback_spectrum: %llu sweeps played\n", static_cast<unsigned long long>(callback.sweepsAnnounced()));
    if (damaged > 0)
        std::printf("playback_spectrum: the capture is damaged: %zu unreadable stretch(es) were left out\n", damaged);
    for (BandView& view : views)
        if (view.buffer)
            view.buffer->close();
    return callback.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    int rateMs = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fprintf(stderr, "usage: playback_spectrum FILE [--rate MS]   (MS per capture second, default 1000)\n");
            return 2;
        }
        if (arg == "--rate") {
            char* end = nullptr;
            const long rate = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (!end || *end != '\0' || rate < 0 || rate > 60000) {
                std::fprintf(stderr, "playback_spectrum: --rate needs milliseconds from 0 to 60000\n");
                return 2;
            }
            rateMs = static_cast<int>(rate);
            ++i;
            continue;
        }
        if (!file.empty()) {
            std::fprintf(stderr, "playback_spectrum: one capture file only\n");
            return 2;
        }
        file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: playback_spectrum FILE [--rate MS]\n");
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "playback_spectrum: cannot play %s: no such file\n", file.c_str());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    auto callback = std::make_shared<ExampleCallback>();
    const std::wstring capture = common::TextCodec::fromUtf8(file);
    Orvex* orvex = initOrvex(callback, capture.c_str());
    if (!orvex) {
        std::fprintf(stderr, "playback_spectrum: the analysis library did not start\n");
        return 1;
    }
    const int result = run(orvex, *callback, callback, rateMs, capture);
    orvex->stopSensor();
    shutdownOrvex(orvex);
    return result;
}
