// LOCP messages per second: notifications built, built and sent over loopback TLS (on one open
// connection and one connection per transmission, as the sender makes them), and requests parsed;
// each beside a reference measured in the same run (copying the same bytes, plain TCP).
#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpConnection.h"
#include "kestrane/src/BLocp/BLocpListener.h"
#include "kestrane/src/BLocp/BLocpMessageBufInbound.h"
#include "kestrane/src/BLocp/BLocpMessageBufOutbound.h"
#include "kestrane/src/BLocp/BLocpMsgElmtAPRssiMsmts.h"
#include "kestrane/src/BLocp/BLocpMsgElmtEntryCount.h"
#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"
#include "kestrane/src/BLocp/BLocpMsgNotifSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/CreateInboundLocpMsg.h"
#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpInterfererEntry.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpPrompt.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Drops its input, so the timings hold the cost of calling the trace but none of writing it.
class NullTrace : public LocpTrace {
public:
    void Write(const std::string&) override {}
    void HexDump(const std::string&, const uint8_t*, std::size_t) override {}
};

// The console as far as the value policies need it: channels 1 to 14 of the 2.4 GHz band.
class BenchConsole : public LocpConsole {
public:
    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override { return nullptr; }
    int GetState() override { return Live; }
    int GetBandMode() override { return 1; }
    // Fixed, like Now(), at 100 seconds after the statusTime that Shared gives its interferers, so
    // what is derived from the console's time does not drift between runs.
    time_t GetPlaybackTime() override { return 1700000100; }
    bool ReadUserDword(const std::string&, uint32_t&) override { return false; }
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override
    {
        // Channels are 5 MHz apart and reach 10 MHz to either side: id 6 gives a centre of 2437
        // MHz and a range of 2427 to 2447 MHz.
        const int64_t center = 2407000000LL + 5000000LL * runtimeId;
        return SnmpChannel{L"ch" + std::to_wstring(runtimeId), std::to_wstring(runtimeId), L"", center - 10000000,
                           center + 10000000};
    }
    bool IsMonitored(const std::wstring&) override { return true; }
    std::wstring LoadResString(int) override { return L""; }
    time_t Now() override { return 1700000100; }
    void Trace(const std::string&) override {}
    bool FindBandRange(const std::wstring&, int64_t& start, int64_t& end) override
    {
        // One range for any band name; it encloses the channels made above for ids 1 to 14, which
        // span 2402 to 2487 MHz.
        start = 2400000000LL;
        end = 2500000000LL;
        return true;
    }
};

// The inputs common to all notifications. Members are constructed in the order they are declared,
// so trace, console and clock have to stay above policies, which is initialised from them.
struct Shared {
    NullTrace trace;
    BenchConsole console;
    LocpSystemClock clock;
    BLocpValuePolicies policies{console, trace, clock};
    std::vector<SnmpInterferer> interferers;

    Shared()
    {
        for (int i = 0; i < 15; ++i) {
            SnmpInterferer it;
            // The low half counts from 0 to 14 and keeps the ids distinct; the high half is 12,
            // the same number as classifierId.
            it.uniqueId = 0x0000000C00000000ULL + i;
            it.instanceId = 1000 + i;
            it.sourceIndex = i;
            it.categoryId = i % 16;
            it.classifierId = 12;
            it.avgPower = -60.0f + i;
            it.status = 1;
            it.statusTime = 1700000000;
            it.severity = static_cast<uint8_t>(i % 8);
            it.channels = {1 + i % 11, 6};
            it.channelCount = 2;
            it.dutyCycle = 10.0f + i;
            // Agrees with the first channel set above: i = 0 gives channel 1 and 2412000 kHz, i =
            // 10 gives channel 11 and 2462000 kHz, and i = 11 starts again at channel 1.
            it.centerFrequencyKhz = 2412000 + 5000 * (i % 11);
            interferers.push_back(it);
        }
    }
};

Shared& Common()
{
    // Built on the first call and kept until exit, so later notifications reuse the records
    // instead of paying to make them.
    static Shared shared;
    return shared;
}

// A notification of the interferer list with five APs and the given number of entries.
std::shared_ptr<BLocpMessageBufOutbound> BuildNotification(int entries)
{
    Shared& s = Common();
    BLocpMsgNotifSpecMsmt notification;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>();
    options->SetRequestKind(BLocpMsgElmtSpecMsmtOpts::kInterfererList);
    notification.AddElement(options);
    auto aps = std::make_shared<BLocpMsgElmtAPRssiMsmts>();
    for (int i = 0; i < 5; ++i) {
        BLocpMsgElmtAPRssiMsmts::Entry e;
        // The addresses differ in the last byte alone, 0 to 4, which makes five distinct APs.
        e.address = {0, 1, 2, 3, 4, static_cast<uint8_t>(i)};
        e.power = -50;
        e.ageMs = 1000;
        aps->AddEntry(e);
    }
    notification.AddElement(aps);
    // Added ahead of the entries while its value is still unset. The pointer is kept so that the
    // count can be filled in after the loop, which has to happen before WriteTo serialises the
    // elements.
    auto count = std::make_shared<BLocpMsgElmtEntryCount>();
    notification.AddElement(count);
    const uint8_t mac[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    for (int i = 0; i < entries; ++i) {
        // The index wraps after the 15 prepared records, so a larger count repeats them: entry 15
        // is record 0 again. With zero entries the loop is skipped and the count is set to 0.
        const SnmpInterferer& it = s.interferers[static_cast<std::size_t>(i) % s.interferers.size()];
        uint8_t address[6];
        s.policies.MakeLocpDeviceAddress(&it, 1700000000, address);
        LocpInterfererEntry::Add(notification, s.policies, it, address, 0x40, s.policies.GetAgeMs(&it, false), mac);
    }
    // The cast keeps 16 bits, so entries must not exceed 65535.
    count->SetCount(static_cast<uint16_t>(entries));
    auto out = std::make_shared<BLocpMessageBufOutbound>();
    notification.WriteTo(out);
    return out;
}

std::shared_ptr<BLocpMessageBufOutbound> CopyOf(const std::vector<uint8_t>& bytes)
{
    auto out = std::make_shared<BLocpMessageBufOutbound>();
    // Reserve supplies the space to write to and Commit then adds the written bytes to the buffer,
    // so the copy has to stand between the two.
    std::memcpy(out->bytes.Reserve(bytes.size()), bytes.data(), bytes.size());
    out->bytes.Commit(bytes.size());
    return out;
}

void BM_NotificationBuild(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto built = BuildNotification(entries);
        // The same entries are built each time, so the size of the last notification is multiplied
        // by the iterations afterwards.
        bytes = built->bytes.Size();
        benchmark::DoNotOptimize(built->bytes.Data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NotificationBuild)->Arg(0)->Arg(15);

// Reference: producing the same bytes by copying a finished notification.
void BM_NotificationCopyReference(benchmark::State& state)
{
    // Built once before timing starts; the loop then measures just allocating a buffer and copying
    // into it.
    const std::vector<uint8_t> bytes = BuildNotification(static_cast<int>(state.range(0)))->bytes.Bytes();
    for (auto _ : state) {
        auto copy = CopyOf(bytes);
        benchmark::DoNotOptimize(copy->bytes.Data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_NotificationCopyReference)->Arg(0)->Arg(15);

// Splits a message as the receiver holds it: 9 header bytes, then the payload. The message must
// have at least 9 bytes, since the payload size is an unsigned subtraction. The 18 bytes of
// kSpecRequest give a payload of 9, the 13 of kEchoRequest one of 4.
std::shared_ptr<BLocpMessageBufInbound> Inbound(const std::vector<uint8_t>& message)
{
    auto in = std::make_shared<BLocpMessageBufInbound>();
    std::memcpy(in->header.Reserve(9), message.data(), 9);
    in->header.Commit(9);
    const std::size_t payload = message.size() - 9;
    std::memcpy(in->payload.Reserve(payload), message.data() + 9, payload);
    in->payload.Commit(payload);
    return in;
}

const std::vector<uint8_t> kSpecRequest = {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 23, 1, 0, 0, 35, 0, 1, 0x40};
const std::vector<uint8_t> kEchoRequest = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 7, 0};

void BM_RequestParse(benchmark::State& state)
{
    const std::vector<uint8_t>& request = state.range(0) ? kSpecRequest : kEchoRequest;
    for (auto _ : state) {
        // Filling the buffers is timed too, because each message gets fresh ones; subtract
        // BM_RequestBufferReference to get the parsing alone.
        auto message = CreateInboundLocpMsg(Inbound(request));
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "spectrum request" : "echo");
}
BENCHMARK(BM_RequestParse)->Arg(0)->Arg(1);

// Reference: receiving the same bytes into the buffers without parsing them.
void BM_RequestBufferReference(benchmark::State& state)
{
    const std::vector<uint8_t>& request = state.range(0) ? kSpecRequest : kEchoRequest;
    for (auto _ : state) {
        auto in = Inbound(request);
        benchmark::DoNotOptimize(in.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestBufferReference)->Arg(0)->Arg(1);

// The link's own listener as the receiving end, with certificates made once for the run.
struct Link {
    std::filesystem::path folder;
    NullTrace trace;
    LocpSystemClock clock;
    LocpRefusingPrompt prompt;
    BLocpSettings settings;
    std::unique_ptr<BCertificateMgr> certificates;
    std::unique_ptr<LocpLinkEnvironment> env;
    std::unique_ptr<BLocpConnection> connection;
    std::shared_ptr<BLocpListener> listener;
    int port = 0;

    Link()
    {
        // A writable array, not a pointer to a literal: mkdtemp replaces the X characters in place
        // with the name it chose.
        char pattern[] = "/tmp/locp-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        certificates = std::make_unique<BCertificateMgr>(&trace, folder);
        // Both ends are this process: its own self-signed certificate, on the loopback address.
        settings.SetUseSelfSignedCertRemote(true);
        settings.SetActionOnCnMismatch(1);
        // The environment is made from members declared above it, so they are constructed earlier
        // and destroyed later than it is.
        env = std::make_unique<LocpLinkEnvironment>(settings, *certificates, trace, clock, prompt);
        env->serverAddress = [] { return std::string("127.0.0.1"); };
        connection = BLocpConnection::Create(*env);
        if (!connection)
            std::abort();
        listener = std::make_shared<BLocpListener>(*connection, nullptr, &trace);
        listener->Start(0);
        // The listener is started without a fixed port, so the port to connect to is known only
        // once this wait returns. Zero or less means there is no receiving end, and the program
        // stops.
        port = connection->WaitListening(30000);
        if (port <= 0)
            std::abort();
    }
    ~Link()
    {
        // The connection goes first, while the environment, the listener and the certificate
        // folder still exist; members are destroyed only after this body has run.
        connection.reset();
        // With an error code, remove_all reports failure there instead of throwing out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Link& TheLink()
{
    // Both TLS benchmarks share this link, so making the certificates and starting the listener
    // fall outside their loops.
    static Link link;
    return link;
}

void BM_NotificationSendTls(benchmark::State& state)
{
    Link& link = TheLink();
    locp::BlockSigpipe();
    // Connecting before the loop keeps the handshake out of the timing. The same connection object
    // serves the listener and acts as sender here.
    if (!link.connection->Connect("127.0.0.1", link.port, false)) {
        state.SkipWithError("no TLS connection");
        return;
    }
    for (auto _ : state) {
        // Building is timed here and in the three other sending benchmarks, so the difference
        // between TLS and TCP figures comes from the transport.
        auto built = BuildNotification(15);
        if (link.connection->Write(built) != built->bytes.Size()) {
            state.SkipWithError("write failed");
            break;
        }
    }
    link.connection->Close();
    state.SetItemsProcessed(state.iterations());
}
// Wall time, because the calling thread's CPU time would leave out the time it spends waiting for
// the other end.
BENCHMARK(BM_NotificationSendTls)->UseRealTime();

// One connection per notification, as the sender makes a transmission.
void BM_TransmissionPerConnectionTls(benchmark::State& state)
{
    Link& link = TheLink();
    locp::BlockSigpipe();
    for (auto _ : state) {
        auto built = BuildNotification(15);
        // Write is tried only after Connect has succeeded. Closing at the end of each pass makes
        // the next one pay for a new connection and handshake.
        if (!link.connection->Connect("127.0.0.1", link.port, false) || link.connection->Write(built) == 0) {
            state.SkipWithError("transmission failed");
            break;
        }
        link.connection->Close();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransmissionPerConnectionTls)->UseRealTime()->MinTime(2.0);

// Reference: the same notifications over plain TCP on loopback to a reader that drops them.
struct TcpSink {
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread reader;

    TcpSink()
    {
        std::string error;
        listenFd = locp::ListenTcp(0, port, error);
        // Started last, once the descriptor it polls is set. It serves one connection at a time,
        // and a further one waits in the listen queue until the current sender closes.
        reader = std::thread([this] {
            std::vector<char> buffer(65536);
            while (!stop) {
                pollfd p{listenFd, POLLIN, 0};
                // The 100 ms limit lets an idle reader look at the stop flag again; a blocking
                // accept would keep the destructor's join waiting forever.
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const int fd = ::accept(listenFd, nullptr, nullptr);
                if (fd < 0)
                    continue;
                // Ends at 0, when the sender has closed its side, or at an error. The stop flag is
                // not looked at here, so senders must close their socket before the sink is
                // destroyed.
                while (::read(fd, buffer.data(), buffer.size()) > 0) {
                }
                ::close(fd);
            }
        });
    }
    ~TcpSink()
    {
        // The order matters: the flag ends the loop, join waits until the thread has left it, and
        // only then may the descriptor it polls be closed.
        stop = true;
        reader.join();
        ::close(listenFd);
    }
    // Returns a connected socket that the caller must close, or -1 after closing it here when the
    // connection fails.
    int Connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

void BM_NotificationSendTcpReference(benchmark::State& state)
{
    TcpSink sink;
    const int fd = sink.Connect();
    for (auto _ : state) {
        auto built = BuildNotification(15);
        // MSG_NOSIGNAL turns a lost peer into an error return instead of a SIGPIPE that would end
        // the process.
        if (::send(fd, built->bytes.Data(), built->bytes.Size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(built->bytes.Size())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotificationSendTcpReference)->UseRealTime();

void BM_TransmissionPerConnectionTcpReference(benchmark::State& state)
{
    TcpSink sink;
    for (auto _ : state) {
        auto built = BuildNotification(15);
        const int fd = sink.Connect();
        if (fd < 0 || ::send(fd, built->bytes.Data(), built->bytes.Size(), MSG_NOSIGNAL) <= 0) {
            state.SkipWithError("transmission failed");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        // Done once the reader has taken it all and closed its end, as a TLS handshake also waits
        // for the peer.
        ::shutdown(fd, SHUT_WR);
        char byte;
        // The sink sends nothing, so this read blocks until the sink closes its end and then
        // returns 0.
        while (::read(fd, &byte, 1) > 0) {
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransmissionPerConnectionTcpReference)->UseRealTime();

} // namespace
