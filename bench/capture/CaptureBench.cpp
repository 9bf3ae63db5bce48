// Capture files on tmpfs: hardware FFT records written by a recorder's stream callback (time,
// length field, body into the stream's block file, then the stop criteria), the blocks appended
// at stop, the messages read back, and the header read of a 1 GB capture; beside plain fwrite,
// fread and memcpy of the same bytes measured in the same run. Then the player: playing a
// capture at its fastest rate, and a seek to the middle of a 1 GB capture; then a recording of
// the local daemon's scene played through a playback instance.

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackController.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/capture/RecordController.h"
#include "serverLib/Orvex/libsrc/streams/ServerStream.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/testsupport/TestRequests.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Points of the 5 GHz band's and the 2.4 GHz band's sweeps on the simulated card.
constexpr uint32_t kWidePoints = 4481;
constexpr uint32_t kNarrowPoints = 535;
// A block file is started afresh past this, so a long run does not fill tmpfs.
constexpr uint64_t kRotateBytes = 256ull << 20;
// The sanitised test build runs each case once only to see that it still works: small files there.
#if defined(KESTRANE_SANITIZED_BUILD)
constexpr uint64_t kBigCapture = 32ull << 20;
constexpr uint32_t kPlaySeconds = 60;
#else
constexpr uint64_t kBigCapture = 1ull << 30;
constexpr uint32_t kPlaySeconds = 3600;
#endif

fs::path scratchFolder()
{
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "capture-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// A private folder, removed at the end.
struct Scratch {
    fs::path path = scratchFolder();
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One hardware FFT request as the recorder sees it: an id, request type 2 and its callbacks.
class BenchStream : public ServerStream {
public:
    int getRequestType() override { return 2; }
    int getStreamId() override { return 0x20002; }
    void registerCallback(std::shared_ptr<NotificationCallback> cb) override { callback = std::move(cb); }
    void deregisterCallback(std::shared_ptr<NotificationCallback>) override { callback.reset(); }
    void deliver(const std::shared_ptr<StreamMsg>& record)
    {
        callback->status = 3;
        callback->data = this;
        callback->payload = record;
        callback->notify();
    }
    std::shared_ptr<NotificationCallback> callback;
};

std::shared_ptr<HwFftData> sweep(uint32_t points)
{
    auto r = std::make_shared<HwFftData>(1'700'000'000, qeb::HWFFT_SUBTYPE_2);
    r->count = points;
    r->data.reset(new uint8_t[points]);
    for (uint32_t i = 0; i < points; ++i)
        r->data[i] = static_cast<uint8_t>(i * 7);
    return r;
}

// Bytes one record adds to its block: time, length field and the body.
uint64_t messageBytes(const std::shared_ptr<HwFftData>& r)
{
    FILE* f = std::tmpfile();
    RecordBodies::diskIO(diskWrite, f, 1, 22, *r);
    const long n = std::ftell(f);
    std::fclose(f);
    return static_cast<uint64_t>(n) + 8;
}

// A started recorder over a scripted sensor with one stream, the free-space query stubbed out.
class BenchRecording {
public:
    explicit BenchRecording(const fs::path& folder) : file_(folder / "bench.jrf")
    {
        sensor_.setWifiNicCount(1);
        bool master = false;
        sensor_.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        std::ofstream(folder / "settings.xml") << "<settings/>";
        settings_ = (folder / "settings.xml").wstring();
    }
    void start()
    {
        RecordController::Library library;
        library.sensor = &sensor_;
        library.freeSpace = [](const std::string&, uint64_t* bytes) {
            *bytes = 1ull << 40;
            return true;
        };
        recorder_ = std::make_unique<RecordController>(library, file_.wstring().c_str(), 0, 0, settings_.c_str(), 0,
                                                       nullptr);
        if (recorder_->start(1'700'000'000) != 0)
            std::abort();
        recorder_->addStream(&stream);
        recorder_->armStopCriteria();
    }
    void stop()
    {
        recorder_->stop(1'700'000'100);
        recorder_.reset();
    }
    const fs::path& file() const { return file_; }
    BenchStream stream;

private:
    fs::path file_;
    std::wstring settings_;
    FakeQeb sensor_{nullptr};
    std::unique_ptr<RecordController> recorder_;
};

// Records through the recorder's callback into the stream's block file.
void BM_RecordHwFft(benchmark::State& state)
{
    Scratch scratch;
    BenchRecording rec(scratch.path);
    const auto record = sweep(static_cast<uint32_t>(state.range(0)));
    const uint64_t perMessage = messageBytes(record);
    rec.start();
    uint64_t inBlock = 0;
    for (auto _ : state) {
        rec.stream.deliver(record);
        inBlock += perMessage;
        if (inBlock > kRotateBytes) {
            state.PauseTiming();
            rec.stop();
            rec.start();
            inBlock = 0;
            state.ResumeTiming();
        }
    }
    rec.stop();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perMessage));
}
BENCHMARK(BM_RecordHwFft)->Arg(kNarrowPoints)->Arg(kWidePoints);

// Reference: the same bytes per record with one fwrite onto a file on the same file system.
void BM_ReferenceFileWrite(benchmark::State& state)
{
    Scratch scratch;
    const auto record = sweep(static_cast<uint32_t>(state.range(0)));
    const uint64_t perMessage = messageBytes(record);
    std::vector<uint8_t> bytes(perMessage, 0x5A);
    FILE* f = std::fopen((scratch.path / "plain.bin").c_str(), "w+b");
    uint64_t written = 0;
    for (auto _ : state) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        written += perMessage;
        if (written > kRotateBytes) {
            state.PauseTiming();
            std::rewind(f);
            written = 0;
            state.ResumeTiming();
        }
    }
    std::fclose(f);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perMessage));
}
BENCHMARK(BM_ReferenceFileWrite)->Arg(kNarrowPoints)->Arg(kWidePoints);

// Reference: memcpy of the same bytes per record.
void BM_ReferenceMemcpy(benchmark::State& state)
{
    const auto record = sweep(static_cast<uint32_t>(state.range(0)));
    const uint64_t perMessage = messageBytes(record);
    std::vector<uint8_t> from(perMessage, 0x5A), to(perMessage);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perMessage));
}
BENCHMARK(BM_ReferenceMemcpy)->Arg(kNarrowPoints)->Arg(kWidePoints);

// A finished recording of `messages` 4481-point sweeps, made once per process.
const fs::path& recordedCapture(Scratch& scratch, int messages)
{
    static fs::path made;
    if (made.empty()) {
        BenchRecording rec(scratch.path);
        rec.start();
        const auto record = sweep(kWidePoints);
        for (int i = 0; i < messages; ++i)
            rec.stream.deliver(record);
        rec.stop();
        made = rec.file();
    }
    return made;
}

// Stop: the stream's 64 MiB block (2 MiB in the test build) appended to the capture behind the header.
void BM_StopAppendsBlocks(benchmark::State& state)
{
    Scratch scratch;
    BenchRecording rec(scratch.path);
    const auto record = sweep(kWidePoints);
    const uint64_t perMessage = messageBytes(record);
    const int messages = static_cast<int>((kBigCapture / 16) / perMessage);
    for (auto _ : state) {
        state.PauseTiming();
        rec.start();
        for (int i = 0; i < messages; ++i)
            rec.stream.deliver(record);
        state.ResumeTiming();
        rec.stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * messages * perMessage));
}
BENCHMARK(BM_StopAppendsBlocks)->Unit(benchmark::kMillisecond);

// Reading a recording back: every message's body decoded from the file, as a player would.
void BM_ReadHwFftMessages(benchmark::State& state)
{
    static Scratch scratch;
    const fs::path& file = recordedCapture(scratch, 5000);
    PlaybackData data(file.wstring());
    if (data.parseHeader() != 0)
        std::abort();
    const StreamIndexEntry entry = data.streamIndex.begin()->second;
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::fseek(data.file, static_cast<long>(entry.messagesOffset), SEEK_SET);
        for (uint32_t i = 0; i < entry.messageCount; ++i) {
            uint32_t head[2];
            if (std::fread(head, 4, 2, data.file) != 2)
                std::abort();
            HwFftData r;
            RecordBodies::diskIO(std::fread, data.file, 1, 22, r);
            benchmark::DoNotOptimize(r.data.get());
            bytes += 8 + head[1];
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entry.messageCount));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadHwFftMessages)->Unit(benchmark::kMillisecond);

// Reference: fread of the same stream block in 4096-byte pieces.
void BM_ReferenceFileRead(benchmark::State& state)
{
    static Scratch scratch;
    const fs::path& file = recordedCapture(scratch, 5000);
    PlaybackData data(file.wstring());
    if (data.parseHeader() != 0)
        std::abort();
    const StreamIndexEntry entry = data.streamIndex.begin()->second;
    const uint64_t length = static_cast<uint64_t>(entry.blockEnd - entry.messagesOffset);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        std::fseek(data.file, static_cast<long>(entry.messagesOffset), SEEK_SET);
        for (uint64_t left = length; left > 0;) {
            const size_t n = std::fread(buffer.data(), 1, std::min<uint64_t>(left, buffer.size()), data.file);
            if (n == 0)
                std::abort();
            left -= n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_ReferenceFileRead)->Unit(benchmark::kMillisecond);

// The header read of a 1 GB capture: a real header with 64 stream blocks of 16 MiB each,
// their bodies left as holes (tmpfs stores none of them). The index walk seeks over each.
void BM_HeaderReadOf1GBCapture(benchmark::State& state)
{
    Scratch scratch;
    fs::path file;
    {
        BenchRecording rec(scratch.path);
        rec.start();
        rec.stop();
        file = rec.file();
    }
    // Replace the one empty block by 64 blocks of one init block each, 16 MiB long.
    std::vector<uint8_t> head;
    {
        std::ifstream in(file, std::ios::binary);
        head.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t streamCountAt = 0;
    {
        PlaybackData probe(file.wstring());
        if (probe.parseHeader() != 0)
            std::abort();
        // Stream count, id, block size and init length come before the init block.
        streamCountAt = static_cast<size_t>(probe.streamIndex.begin()->second.initOffset) - 4 - 8 - 4;
    }
    head.resize(streamCountAt);
    constexpr uint32_t kBlocks = 64;
    constexpr uint32_t kBlock = static_cast<uint32_t>(kBigCapture / kBlocks);
    auto put = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(head, kBlocks);
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    for (uint32_t i = 0; i < kBlocks; ++i) {
        std::vector<uint8_t> block;
        put(block, capture::hwFftStreamId(i, 2));
        put(block, kBlock);
        put(block, kBlock - 8); // init length: the rest of the block but the message count
        std::fwrite(block.data(), 1, block.size(), f);
        std::fseek(f, static_cast<long>(kBlock - 8), SEEK_CUR); // a hole
        const uint32_t none = 0;
        std::fwrite(&none, 4, 1, f);
    }
    const long length = std::ftell(f);
    std::fseek(f, capture::kSizeOffset, SEEK_SET);
    const uint32_t size = static_cast<uint32_t>(length);
    std::fwrite(&size, 4, 1, f);
    std::fclose(f);

    for (auto _ : state) {
        PlaybackData data(file.wstring());
        if (data.parseHeader() != 0 || data.streamIndex.size() != kBlocks)
            std::abort();
        benchmark::DoNotOptimize(data.streamIndex.size());
    }
    state.counters["file_MB"] = static_cast<double>(length) / 1e6;
}
BENCHMARK(BM_HeaderReadOf1GBCapture)->Unit(benchmark::kMicrosecond);

// ---- playback ----

// A hardware FFT request that only counts what the player hands it.
class CountingFftRequest : public ServerStream, public HardwareFftRequest {
public:
    explicit CountingFftRequest(int id) : id_(id) { subType = qeb::HWFFT_SUBTYPE_0; }
    int getRequestType() override { return requestType(); }
    int getStreamId() override { return id_; }
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override { ++received; }
    std::atomic<uint64_t> received{0};

private:
    int id_;
};

// A capture of `seconds` s as the simulated card gives it: 535-point sweeps every second on band
// 0 and 4481-point sweeps every 2 s on band 1 (ids 0x2 and 0x102), both monitored bands recorded.
fs::path playableCapture(const fs::path& folder, uint32_t seconds)
{
    FakeQeb sensor(nullptr);
    sensor.addRadioBand(2'400'000, 6'000'000);
    sensor.setWifiNicCount(1);
    bool master = false;
    sensor.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
    RadioBand** radio = sensor.getRadioBands(false);
    TestMonBandRequest narrow(qeb::ANTENNA_DEFAULT, 2'400'000, 2'484'000, 1000, 25);
    TestMonBandRequest wide(qeb::ANTENNA_DEFAULT, 5'150'000, 5'850'000, 2000, 21);
    MonitoredBand* bands[2] = {radio[0]->beginMonitoring(&narrow), radio[0]->beginMonitoring(&wide)};
    CaptureHeader header;
    header.radioBands = {radio[0]};
    header.monitoredBands = {bands[0], bands[1]};
    auto status = sensor.getSensorStatus();
    auto nics = sensor.getWifiNICs();
    header.sensorStatus = status.get();
    header.wifiNics = nics.get();
    header.startTime = 1'700'000'000;
    const fs::path path = folder / "play.jrf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (CaptureFileWriter::writeStart(f, header) != CaptureFileWriter::Result::ok)
        std::abort();
    StreamBlockFile a((folder / "a.tmp").string()), b((folder / "b.tmp").string());
    a.writeInit(nullptr);
    b.writeInit(nullptr);
    const auto small = sweep(kNarrowPoints), large = sweep(kWidePoints);
    for (uint32_t t = 0; t < seconds; ++t) {
        a.addMessage(header.startTime + t, [&](FILE* out) { return RecordBodies::diskIO(diskWrite, out, 1, 22, *small); });
        if (t % 2 == 0)
            b.addMessage(header.startTime + t,
                         [&](FILE* out) { return RecordBodies::diskIO(diskWrite, out, 1, 22, *large); });
    }
    if (CaptureFileWriter::writeEnd(f, header.startTime + seconds, {{0x2u, &a}, {0x102u, &b}}) < 0)
        std::abort();
    std::fclose(f);
    return path;
}

// An opened player with both bands' FFT streams open.
struct BenchPlayer {
    explicit BenchPlayer(const fs::path& file) : player(file.wstring(), &relay, false)
    {
        bool master = false;
        if (player.openSensor(&master, nullptr, nullptr, 0, nullptr, false) != 0)
            std::abort();
        RadioBand* radio = player.getRadioBands(false)[0];
        TestMonBandRequest narrow(qeb::ANTENNA_DEFAULT, 2'400'000, 2'484'000, 1000, 25);
        TestMonBandRequest wide(qeb::ANTENNA_DEFAULT, 5'150'000, 5'850'000, 2000, 21);
        streamA.reset(radio->beginMonitoring(&narrow)->createStream(&a));
        streamB.reset(radio->beginMonitoring(&wide)->createStream(&b));
        if (!streamA || !streamB)
            std::abort();
    }
    ~BenchPlayer()
    {
        streamA.reset();
        streamB.reset();
    }
    NotificationRelay relay{nullptr};
    CountingFftRequest a{0x2}, b{0x102};
    PlaybackController player;
    QebStreamPtr streamA, streamB;
};

// Playing an hour of capture at the fastest rate (1 ms per capture second): capture seconds per
// wall second, against the pacing's own limit of 1000.
void BM_PlayAtFastestRate(benchmark::State& state)
{
    Scratch scratch;
    constexpr uint32_t kSeconds = kPlaySeconds;
    const fs::path file = playableCapture(scratch.path, kSeconds);
    BenchPlayer p(file);
    p.player.setPlaybackRate(0);
    for (auto _ : state) {
        p.player.pause();
        p.player.seek(0);
        p.player.play();
        while (p.player.position() < p.player.endTime)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["capture_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSeconds), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(p.a.received + p.b.received) / state.iterations();
}
BENCHMARK(BM_PlayAtFastestRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A seek from the start to the middle of a 1 GB capture: each FFT stream skips to its last
// 1000 steps by arithmetic and delivers those.
void BM_SeekToMiddleOf1GB(benchmark::State& state)
{
    Scratch scratch;
    // Per second: 535 + 8 + 12 and, every other second, 4481 + 8 + 12 bytes: about 2.8 KB.
    const uint32_t seconds = static_cast<uint32_t>(kBigCapture / 2800);
    const fs::path file = playableCapture(scratch.path, seconds);
    BenchPlayer p(file);
    for (auto _ : state) {
        state.PauseTiming();
        p.player.seek(0);
        const uint64_t before = p.a.received + p.b.received;
        state.ResumeTiming();
        p.player.seek(static_cast<int>(seconds / 2));
        state.PauseTiming();
        state.counters["records"] = static_cast<double>(p.a.received + p.b.received - before);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}
BENCHMARK(BM_SeekToMiddleOf1GB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A console callback that keeps nothing.
class Ignore : public NotificationCallback {
public:
    void notify() override {}
};

// The instance's sensor started with the 2.4 GHz Wi-Fi channels defined (ids 1-13) and both
// bands monitored, as a console starts one.
bool startAsConsole(Orvex* instance)
{
    for (int n = 1; n <= 13; ++n) {
        const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
        instance->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
    }
    bool master = false;
    orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"}, {5150000000LL, 5850000000LL, L"5 GHz"}};
    return instance->startSensor(&master, nullptr, nullptr, 0, nullptr) == 0 && instance->monitorBands(ranges, 2);
}

// A session of the local daemon on its scene (KESTRANE_SCENE, else the default), recorded once
// through the library with every stream a console opens: both bands' sweeps, devices, networks
// and air quality of the 2.4 GHz channels. KESTRANE_PLAYBACK_RECORD_SECONDS sets its length.
class SceneRecording {
public:
    static SceneRecording& get()
    {
        static SceneRecording recording;
        return recording;
    }
    fs::path file;      // the capture, empty if the daemon could not be recorded
    uint32_t seconds = 0; // its length in capture seconds

private:
    SceneRecording() : daemon_(scratch_.path)
    {
        const char* asked = std::getenv("KESTRANE_PLAYBACK_RECORD_SECONDS");
        const int length = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 60;
        Orvex* live = initOrvex(std::make_shared<Ignore>(), nullptr);
        if (!live)
            return;
        std::ofstream(scratch_.path / "settings.xml") << "<settings/>";
        const fs::path path = scratch_.path / "scene.jrf";
        if (startAsConsole(live) &&
            live->startRecording(path.wstring().c_str(), (scratch_.path / "settings.xml").wstring().c_str(), 0, 0, 0,
                                 nullptr) == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(length));
            live->stopRecordOrPlayback();
            PlaybackData read(path.wstring());
            if (read.parseHeader() == 0 && read.endTime > read.startTime) {
                file = path;
                seconds = read.endTime - read.startTime;
            }
        }
        live->stopSensor();
        shutdownOrvex(live);
    }
    Scratch scratch_;
    LocalDaemon daemon_;
};

// Playing the scene's recording through a playback instance at the fastest rate (1 ms per
// capture second): capture seconds per wall second, every recorded stream delivered into the
// instance's caches and a console's buffers.
void BM_PlayRecordedScene(benchmark::State& state)
{
    SceneRecording& recording = SceneRecording::get();
    if (recording.file.empty()) {
        state.SkipWithError("the local daemon could not be recorded");
        return;
    }
    Orvex* player = initOrvex(std::make_shared<Ignore>(), recording.file.wstring().c_str());
    if (!player) {
        state.SkipWithError("the recording did not open");
        return;
    }
    if (!startAsConsole(player)) {
        shutdownOrvex(player);
        state.SkipWithError("the recording's sensor did not start");
        return;
    }
    auto heard = std::make_shared<Ignore>();
    std::vector<OrvexStream*> buffers;
    for (int band = 0; band < 2; ++band)
        if (const orvex::MonitoredBand* b = player->getMonitoredBand(band))
            buffers.push_back(player->createRtFftPlotBuffer(band, b->low, b->high, 0, heard));
    buffers.push_back(player->createBssBuffer(heard));
    buffers.push_back(player->createInterfererBuffer(heard));
    ChannelSummaryBuffer* summaries = player->createChannelSummaryBuffer(heard);
    player->setPlaybackRate(0);
    for (auto _ : state) {
        player->pausePlayback();
        player->seekPlayback(0);
        player->resumePlayback();
        for (CaptureInfo info; player->getCaptureInfo(&info) && info.currentTime < info.endTime;)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["capture_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * recording.seconds), benchmark::Counter::kIsRate);
    state.counters["capture_s"] = recording.seconds;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(recording.file)) / 1e6;
    for (OrvexStream* b : buffers)
        if (b)
            b->close();
    if (summaries)
        summaries->close();
    player->stopSensor();
    shutdownOrvex(player);
}
BENCHMARK(BM_PlayRecordedScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
