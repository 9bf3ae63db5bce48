// live_spectrum [seconds] [--record FILE] [--aq]: starts the local simulated sensor through the
// analysis library, monitors 2.4 GHz and 5 GHz and prints the strongest peaks of each band's
// newest real-time FFT sweep (average power) once a second. Runs for the given seconds (default
// 10; 0 runs until Ctrl-C, a closed terminal or a closed pipe; a second Ctrl-C ends it at once).
// With --record the live session is recorded into the capture FILE from the moment the bands are
// monitored until the run ends. With --aq it defines the Wi-Fi channels and prints each channel's
// newest air-quality value once an air-quality period instead. --sensor-ports PORT,ALIAS: the NSI
// port and unsigned alias of the local daemon the library starts (default 37540,37541). A
// recording that cannot be written (a full disk, a file-size limit) is told in words and ends the
// run with status 1; what was recorded is kept.

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/examples/live_spectrum/AirQualityReport.h"
#include "serverLib/Orvex/examples/live_spectrum/ExampleCallback.h"
#include "serverLib/Orvex/examples/live_spectrum/ExampleMessages.h"
#include "serverLib/Orvex/examples/live_spectrum/SpectrumPeaks.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/OrvexStream.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Orvex/libsrc/front/QebSensorLink.h"
#include "serverLib/Qeb/session/SessionOptions.h"

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// Seconds without a new sweep before the example says the sensor has gone quiet.
constexpr long kSilentSeconds = 5;

// A reader of stdout that went away (a closed pipe) ends the run as Ctrl-C would.
bool outputClosed()
{
    std::fflush(stdout);
    return std::ferror(stdout) != 0;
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
// library embeds as the console's settings (read once at the start, then removed).
struct Recording {
    std::string capture;       // empty: not recording
    bool running = false;      // startRecording returned 0
    bool writeFailed = false;  // the library could not write the recording: records are missing
    bool endedEarly = false;   // it stopped for want of disk space (or a write error)

    bool start(Orvex* orvex)
    {
        char pattern[] = "/tmp/live_spectrum_settings_XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0) {
            std::fprintf(stderr, "live_spectrum: no temporary settings file for the recording\n");
            return false;
        }
        ::close(fd);
        const std::wstring file = common::TextCodec::fromUtf8(capture);
        const std::wstring settingsFile = common::TextCodec::fromUtf8(pattern);
        const int result = orvex->startRecording(file.c_str(), settingsFile.c_str(), 0, 0, 0, nullptr);
        // The recorder has copied it into the capture's header: a killed run leaves nothing in /tmp.
        ::unlink(pattern);
        if (result != 0) {
            std::fprintf(stderr, "live_spectrum: recording to %s could not start: %s\n", capture.c_str(),
                         ExampleMessages::recordRefusal(result).c_str());
            orvex->stopRecordOrPlayback(); // removes the partial file
            return false;
        }
        running = true;
        std::printf("live_spectrum: recording to %s\n", capture.c_str());
        return true;
    }

    // What the library said of the recording, in words; true when the run should end for it.
    bool tell(Orvex* orvex, const ExampleCallback::Notice& notice)
    {
        if (notice.status == 2 && notice.code == 3) {
            writeFailed = true;
            endedEarly = true;
            const std::wstring& text = notice.text;
            const size_t colon = text.find(L": ");
            std::fprintf(stderr, "live_spectrum: the recording to %s could not be written: %ls\n", capture.c_str(),
                         colon == std::wstring::npos ? L"a write error" : text.c_str() + colon + 2);
            return true;
        }
        if (notice.status == 3 && notice.code == 3) {
            CaptureInfo info;
            const bool lowDisk = orvex->getCaptureInfo(&info) && info.stopCause == 1;
            if (lowDisk) {
                endedEarly = true;
                std::fprintf(stderr, "live_spectrum: the disk holding %s is nearly full; the recording stops here\n",
                             capture.c_str());
            } else {
                std::fprintf(stderr, "live_spectrum: the recording to %s reached its size limit; it stops here\n",
                             capture.c_str());
            }
            return true;
        }
        return false;
    }

    // False when the recording is not whole on disk.
    bool stop(Orvex* orvex, ExampleCallback& callback)
    {
        if (!running)
            return true;
        running = false;
        orvex->stopRecordOrPlayback();
        for (const ExampleCallback::Notice& n : callback.takeNotices())
            tell(orvex, n);
        FILE* f = std::fopen(capture.c_str(), "rb");
        uint8_t head[14] = {};
        const bool read = f && std::fread(head, 1, sizeof head, f) == sizeof head;
        if (f)
            std::fclose(f);
        const uint32_t size = static_cast<uint32_t>(head[10]) | static_cast<uint32_t>(head[11]) << 8 |
                              static_cast<uint32_t>(head[12]) << 16 | static_cast<uint32_t>(head[13]) << 24;
        if (!read || size == 0) {
            std::fprintf(stderr,
                         "live_spectrum: %s is not complete: what was recorded is kept beside it and the file is "
                         "completed when it is next opened (capinfo or playback_spectrum) where it can be written whole\n",
                         capture.c_str());
            return false;
        }
        std::printf("live_spectrum: recorded %u bytes to %s%s\n", size, capture.c_str(),
                    writeFailed ? " (records after the write error are missing)" : "");
        return !endedEarly;
    }
};

struct ChannelView {
    Channel channel;                    // the library's record of the channel
    SmcPlotBuffer* buffer = nullptr;    // its raw air-quality values
};

// Each channel's newest air-quality value.
void printAirQuality(std::vector<ChannelView>& views)
{
    for (ChannelView& view : views) {
        SmcAqStats last;
        const bool known = view.buffer && view.buffer->getStatus() == 2;
        if (known)
            view.buffer->getLast(&last);
        std::printf("%s\n", AirQualityReport::line(view.channel.name, view.channel.centerFrequency(),
                                                    known ? &last : nullptr)
                                .c_str());
    }
}

// Starts the local sensor and monitors the Wi-Fi bands (and channels); false, with the reason
// told, when either fails.
bool startAndMonitor(Orvex* orvex, const ExampleMessages& messages, bool airQuality)
{
    bool master = false;
    const int opened = orvex->startSensor(&master, nullptr, nullptr, 0, nullptr);
    // A scene the card could not read leaves the daemon running on noise alone: that is no result.
    // (A daemon that holds the port for someone else is not ours to judge by its scene.)
    const std::string scene =
        opened == 0 || opened == qeb::OPEN_DAEMON_NOT_STARTED ? messages.readSceneReport() : std::string();
    if (!scene.empty()) {
        std::fprintf(stderr, "live_spectrum: %s\n", messages.sceneFailure(scene).c_str());
        return false;
    }
    if (opened != 0) {
        std::fprintf(stderr, "live_spectrum: %s\n", messages.startFailure(opened).c_str());
        return false;
    }
    std::printf("live_spectrum: local sensor started (%s)\n", master ? "master" : "slave");

    const int radioCount = orvex->getRadioBandCount();
    std::vector<orvex::RfRange> radio(radioCount > 0 ? radioCount : 0);
    const int listed = radioCount > 0 ? orvex->getRadioBands(radio.data(), radioCount) : 0;
    std::printf("live_spectrum: %d radio band(s)\n", listed);
    for (int i = 0; i < listed; ++i)
        std::printf("  %.3f - %.3f MHz\n", radio[i].low / 1e6, radio[i].high / 1e6);

    if (airQuality)
        for (const auto& def : AirQualityReport::wifiChannels())
            orvex->addChannel(def.number, def.lowHz, def.highHz, def.name.c_str());
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    if (!orvex->monitorBands(ranges, 2) && orvex->getLibStatus() < 5) {
        std::fprintf(stderr, "live_spectrum: neither band could be monitored; the sensor offers %d radio band(s)\n",
                     listed);
        return false;
    }
    return true;
}

std::vector<BandView> openBandViews(Orvex* orvex, const std::shared_ptr<ExampleCallback>& shared)
{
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
    return views;
}

// The air-quality buffers of the defined channels; period: their interval in seconds.
std::vector<ChannelView> openChannelViews(Orvex* orvex, const std::shared_ptr<ExampleCallback>& shared, int& period)
{
    std::vector<ChannelView> channels;
    period = 0;
    const int n = orvex->getChannelCount();
    std::vector<Channel> defined(static_cast<size_t>(std::max(n, 0)));
    const int got = n > 0 ? orvex->getChannels(defined.data(), n) : 0;
    for (int i = 0; i < got; ++i) {
        ChannelView view;
        view.channel = defined[static_cast<size_t>(i)];
        view.buffer = orvex->createSmcPlotBuffer(view.channel.getId(), 14400, 0, shared);
        if (view.buffer && period <= 0)
            period = view.buffer->getInterval();
        channels.push_back(view);
    }
    if (period <= 0)
        period = 20;
    std::printf("live_spectrum: air quality of %d channel(s), every %d s\n", got, period);
    return channels;
}

int run(Orvex* orvex, ExampleCallback& callback, std::shared_ptr<ExampleCallback> shared, long seconds,
        Recording& recording, const ExampleMessages& messages, bool airQuality)
{
    if (!startAndMonitor(orvex, messages, airQuality))
        return 1;
    std::vector<BandView> views = openBandViews(orvex, shared);
    std::vector<ChannelView> channels;
    int period = 0;
    if (airQuality)
        channels = openChannelViews(orvex, shared, period);

    if (!recording.capture.empty() && !recording.start(orvex))
        return 1;

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    uint64_t sweepsSeen = 0;
    auto lastSweep = start;
    bool silentReported = false;
    bool recordingEnded = false;
    while (!stopRequested && !callback.failed() && !recordingEnded) {
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
        for (const ExampleCallback::Notice& n : callback.takeNotices())
            recordingEnded = (recording.running && recording.tell(orvex, n)) || recordingEnded;
        const long elapsed =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                                  .count());
        const uint64_t sweeps = callback.sweepsAnnounced();
        if (airQuality) {
            if (elapsed > 0 && elapsed % period == 0) {
                std::printf("[%3lds] air quality\n", elapsed);
                printAirQuality(channels);
            }
        } else {
            std::printf("[%3lds] %llu sweeps so far\n", elapsed, static_cast<unsigned long long>(sweeps));
            for (BandView& view : views)
                if (view.buffer)
                    printBand(view);
        }
        if (outputClosed())
            break;
        const auto now = std::chrono::steady_clock::now();
        if (sweeps != sweepsSeen) {
            sweepsSeen = sweeps;
            lastSweep = now;
            if (silentReported)
                std::fprintf(stderr, "live_spectrum: sweeps arrive again\n");
            silentReported = false;
        } else if (!silentReported && now - lastSweep >= std::chrono::seconds(kSilentSeconds)) {
            const long quiet = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - lastSweep).count());
            std::fprintf(stderr, "live_spectrum: %s\n", messages.sensorSilent(quiet).c_str());
            silentReported = true;
        }
        if (seconds > 0 && elapsed >= seconds)
            break;
    }
    if (callback.failed())
        std::fprintf(stderr, "live_spectrum: %s\n", messages.libraryFailure(callback.failureCode()).c_str());

    const bool recorded = recording.stop(orvex, callback);
    for (BandView& view : views)
        if (view.buffer)
            view.buffer->close();
    for (ChannelView& view : channels)
        if (view.buffer)
            view.buffer->close();
    return callback.failed() || !recorded ? 1 : 0;
}

} // namespace

// A year: longer runs are meant as 0 (until Ctrl-C).
constexpr long kMaxSeconds = 366L * 24 * 3600;

int main(int argc, char** argv)
{
    long seconds = 10;
    Recording recording;
    bool secondsGiven = false;
    bool airQuality = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fprintf(stderr,
                         "usage: live_spectrum [seconds] [--record FILE] [--aq] [--sensor-ports PORT,ALIAS]   (default "
                         "10 s; 0 runs until Ctrl-C)\n");
            return 2;
        }
        if (arg == "--aq") {
            airQuality = true;
            continue;
        }
        if (arg == "--sensor-ports") {
            // Beside another sensor daemon (or in tests): the ports of the one the library starts.
            unsigned long port = 0, alias = 0;
            char tail = 0;
            if (i + 1 >= argc || std::sscanf(argv[i + 1], "%lu,%lu%c", &port, &alias, &tail) != 2 || port == 0 ||
                alias == 0 || port > 65535 || alias > 65535) {
                std::fprintf(stderr, "live_spectrum: --sensor-ports needs PORT,ALIAS\n");
                return 2;
            }
            ++i;
            ::setenv("nsiClient", ("127.0.0.1:0:" + std::to_string(port)).c_str(), 1);
            qeb::SessionOptions session;
            session.localPort = static_cast<uint16_t>(port);
            session.unsignedLocalPort = static_cast<uint16_t>(alias);
            SensorLink::install(std::make_shared<QebSensorLink>(std::move(session)));
            continue;
        }
        if (arg == "--record") {
            if (i + 1 >= argc || !recording.capture.empty()) {
                std::fprintf(stderr, "live_spectrum: --record needs one capture file\n");
                return 2;
            }
            recording.capture = argv[++i];
            // Said before the sensor starts, in words: the library's status would be a number.
            const std::filesystem::path folder = std::filesystem::absolute(recording.capture).parent_path();
            std::error_code ec;
            if (recording.capture.empty() || !std::filesystem::is_directory(folder, ec)) {
                std::fprintf(stderr, "live_spectrum: cannot record to %s: the folder %s does not exist\n",
                             recording.capture.c_str(), folder.string().c_str());
                return 2;
            }
            continue;
        }
        char* end = nullptr;
        errno = 0;
        seconds = std::strtol(argv[i], &end, 10);
        // An empty word or one past the range is no number (it would otherwise read as 0: forever).
        if (secondsGiven || !end || end == argv[i] || *end != '\0' || errno == ERANGE || seconds < 0 ||
            seconds > kMaxSeconds) {
            std::fprintf(stderr, "live_spectrum: not a number of seconds: %s\n", argv[i]);
            return 2;
        }
        secondsGiven = true;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // A closed pipe shows as a failed write, which ends the run cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    const ExampleMessages messages(common::TextCodec::toUtf8(getAppFolder(1)));

    auto callback = std::make_shared<ExampleCallback>();
    Orvex* orvex = initOrvex(callback, nullptr);
    if (!orvex) {
        std::fprintf(stderr, "live_spectrum: the analysis library did not start\n");
        return 1;
    }
    const int result = run(orvex, *callback, callback, seconds, recording, messages, airQuality);
    orvex->stopSensor();
    shutdownOrvex(orvex);
    return result;
}
