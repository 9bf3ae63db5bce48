// live_spectrum [seconds] [--record FILE]: starts the local simulated sensor through the
// analysis library, monitors 2.4 GHz and 5 GHz and prints the strongest peaks of each band's
// newest real-time FFT sweep (average power) once a second. Runs for the given seconds (default
// 10; 0 runs until Ctrl-C). With --record the live session is recorded into the capture FILE
// from the moment the bands are monitored until the run ends.

#include "serverLib/Orvex/examples/live_spectrum/ExampleCallback.h"
#include "serverLib/Orvex/examples/live_spectrum/SpectrumPeaks.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/OrvexStream.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "common/TextCodec.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int)
{
    stopRequested = true;
}

// The average-power kind of the hardware FFT streams.
constexpr int kAverageFft = 0;

struct BandView {
    orvex::MonitoredBand band;          // the library's record of the band
    RtFftPlotBuffer* buffer = nullptr;  // its real-time FFT buffer
};

void printBand(BandView& view)
{
    const int points = view.buffer->getPointCount();
    SoftSweep sweep(points > 0 ? static_cast<uint32_t>(points) : 0);
    const int got = points > 0 ? view.buffer->getLatestSweep(sweep) : 0;
    std::printf("  %-20ls ", view.band.name[0] ? view.band.name : L"(band)");
    if (got <= 0) {
        std::printf("no sweep yet\n");
        return;
    }
    const auto peaks = findSpectrumPeaks(sweep, static_cast<uint32_t>(got), view.band.low, view.band.high, 10.0f,
                                         5000000, 5);
    std::printf("%d points, sweep time %u:", got, sweep.getTime());
    if (peaks.empty())
        std::printf(" no peak above the floor");
    for (const SpectrumPeak& p : peaks)
        std::printf("  %.1f MHz %.1f dBm", p.frequencyHz / 1e6, p.levelDbm);
    std::printf("\n");
}

// The recording option: the capture and an empty settings file of the example's own, which the
// library embeds as the console's settings.
struct Recording {
    std::string capture;       // empty: not recording
    std::string settings;      // temporary settings file, removed at the end
    bool running = false;      // startRecording returned 0

    ~Recording()
    {
        if (!settings.empty())
            ::unlink(settings.c_str());
    }

    bool start(Orvex* orvex)
    {
        char pattern[] = "/tmp/live_spectrum_settings_XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0) {
            std::fprintf(stderr, "live_spectrum: no temporary settings file for the recording\n");
            return false;
        }
        ::close(fd);
        settings = pattern;
        const std::wstring file = common::TextCodec::fromUtf8(capture);
        const std::wstring settingsFile = common::TextCodec::fromUtf8(settings);
        const int result = orvex->startRecording(file.c_str(), settingsFile.c_str(), 0, 0, 0, nullptr);
        if (result != 0) {
            std::fprintf(stderr, "live_spectrum: recording to %s could not start (status %d)\n", capture.c_str(), result);
            orvex->stopRecordOrPlayback(); // removes the partial file
            return false;
        }
        running = true;
        std::printf("live_spectrum: recording to %s\n", capture.c_str());
        return true;
    }

    void stop(Orvex* orvex)
    {
        if (!running)
            return;
        running = false;
        orvex->stopRecordOrPlayback();
        struct stat st {};
        if (::stat(capture.c_str(), &st) == 0)
            std::printf("live_spectrum: recorded %lld bytes to %s\n", static_cast<long long>(st.st_size),
                        capture.c_str());
    }
};

int run(Orvex* orvex, ExampleCallback& callback, std::shared_ptr<ExampleCallback> shared, long seconds,
        Recording& recording)
{
    bool master = false;
    const int opened = orvex->startSensor(&master, nullptr, nullptr, 0, nullptr);
    if (opened != 0) {
        std::fprintf(stderr, "live_spectrum: the local sensor did not start (status %d)\n", opened);
        return 1;
    }
    std::printf("live_spectrum: local sensor started (%s)\n", master ? "master" : "slave");

    const int radioCount = orvex->getRadioBandCount();
    std::vector<orvex::RfRange> radio(radioCount > 0 ? radioCount : 0);
    const int listed = radioCount > 0 ? orvex->getRadioBands(radio.data(), radioCount) : 0;
    std::printf("live_spectrum: %d radio band(s)\n", listed);
    for (int i = 0; i < listed; ++i)
        std::printf("  %.3f - %.3f MHz\n", radio[i].low / 1e6, radio[i].high / 1e6);

    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    if (!orvex->monitorBands(ranges, 2) && orvex->getLibStatus() < 5) {
        std::fprintf(stderr, "live_spectrum: neither band could be monitored; the sensor offers %d radio band(s)\n",
                     listed);
        return 1;
    }

    std::vector<BandView> views(static_cast<size_t>(std::max(orvex->getMonitoredBandCount(), 0)));
    std::vector<orvex::MonitoredBand> bands(views.size());
    const int count = orvex->getMonitoredBands(bands.data(), static_cast<int>(bands.size()));
    views.resize(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        views[i].band = bands[i];
        views[i].buffer = orvex->createRtFftPlotBuffer(bands[i].getId(), bands[i].low, bands[i].high, kAverageFft,
                                                       shared);
        std::printf("live_spectrum: monitoring %ls (band %d, %u points, every %u ms)\n", bands[i].name,
                    bands[i].getId(), bands[i].numPoints, bands[i].updateMs);
    }

    if (!recording.capture.empty() && !recording.start(orvex))
        return 1;

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!stopRequested && !callback.failed()) {
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
        const long elapsed =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                                  .count());
        std::printf("[%3lds] %llu sweeps so far\n", elapsed, static_cast<unsigned long long>(callback.sweepsAnnounced()));
        for (BandView& view : views)
            if (view.buffer)
                printBand(view);
        std::fflush(stdout);
        if (seconds > 0 && elapsed >= seconds)
            break;
    }
    if (callback.failed())
        std::fprintf(stderr, "live_spectrum: the library reported a failure: %ls\n", callback.lastFailure().c_str());

    recording.stop(orvex);
    for (BandView& view : views)
        if (view.buffer)
            view.buffer->close();
    return callback.failed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    long seconds = 10;
    Recording recording;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fprintf(stderr, "usage: live_spectrum [seconds] [--record FILE]   (default 10 s; 0 runs until Ctrl-C)\n");
            return 2;
        }
        if (arg == "--record") {
            if (i + 1 >= argc || !recording.capture.empty()) {
                std::fprintf(stderr, "live_spectrum: --record needs one capture file\n");
                return 2;
            }
            recording.capture = argv[++i];
            continue;
        }
        char* end = nullptr;
        seconds = std::strtol(argv[i], &end, 10);
        if (secondsGiven || !end || *end != '\0' || seconds < 0) {
            std::fprintf(stderr, "live_spectrum: not a number of seconds: %s\n", argv[i]);
            return 2;
        }
        secondsGiven = true;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto callback = std::make_shared<ExampleCallback>();
    Orvex* orvex = initOrvex(callback, nullptr);
    if (!orvex) {
        std::fprintf(stderr, "live_spectrum: the analysis library did not start\n");
        return 1;
    }
    const int result = run(orvex, *callback, callback, seconds, recording);
    orvex->stopSensor();
    shutdownOrvex(orvex);
    return result;
}
