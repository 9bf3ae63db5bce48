// SNMP messages per second: BER decode and encode of GetBulk requests and responses, and agent
// answers (in process and over loopback), each beside a reference measured in the same run.
#include "kestrane/src/snmp/BSnmpAgent.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpMemorySource.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Two builders supply the inputs: BulkRequest makes a GetBulk for two columns, and BulkResponse
// passes it through an in-process agent over a console filled with fixed data. The codec
// benchmarks time the encoding and decoding of these PDUs, with the inputs built before the timed
// loop. The loopback benchmarks start a second thread that answers, while the benchmark's own
// thread sends one datagram and waits for its reply before sending the next. That thread has to be
// told to stop and then joined before the objects it uses go away.
const std::string kColumn = "1.3.6.1.4.1.32473.1.3.1.1.";

// The console as far as the agent needs it: 20 monitored channels with summaries.
class BenchConsole : public SnmpConsole {
public:
    BenchConsole()
    {
        source_->SetInitTime(1700000000);
        std::vector<SnmpChannelSummary> summaries;
        for (int c = 1; c <= 20; ++c) {
            SnmpChannelSummary s;
            s.runtimeChannelId = c;
            // Channel 1 lies at 2412000000 Hz and channel 20 at 2507000000 Hz.
            s.centerHz = 2407000000LL + 5000000LL * c;
            s.maxInterfererPower = -70.0f;
            // The duty cycle equals the channel number, so the 20 rows differ in this value.
            s.totalDutyCycle = c;
            summaries.push_back(s);
        }
        source_->SetChannelSummaries(summaries);
    }
    std::shared_ptr<SnmpAnalysisSource> GetAnalysis() override { return source_; }
    int GetState() override { return Live; }
    int GetBandMode() override { return 1; }
    // A fixed time, 100 seconds after the init time given to the source and equal to Now(), keeps
    // the wall clock out of the console's data.
    time_t GetPlaybackTime() override { return 1700000100; }
    bool ReadUserDword(const std::string&, uint32_t&) override { return false; }
    std::optional<SnmpChannel> FindMonitoredChannel(int runtimeId) override
    {
        // Succeeds for whatever id is asked, even outside 1..20; id 7 gives the name "ch7" and the
        // number "7".
        return SnmpChannel{L"ch" + std::to_wstring(runtimeId), std::to_wstring(runtimeId), L""};
    }
    bool IsMonitored(const std::wstring&) override { return true; }
    std::wstring LoadResString(int) override { return L""; }
    time_t Now() override { return 1700000100; }
    void Trace(const std::string&) override {}

private:
    // Created by its initializer before the constructor body runs, so the body can fill it at
    // once; GetAnalysis then shares this one object with its callers.
    std::shared_ptr<SnmpMemorySource> source_ = std::make_shared<SnmpMemorySource>();
};

SnmpPdu BulkRequest(int repetitions)
{
    SnmpPdu pdu;
    // Version 1 on the wire means SNMPv2c, the first community-based version that has GetBulk.
    pdu.SetVersion(1);
    pdu.SetCommunity("dadure");
    pdu.SetPduType(SnmpPdu::kGetBulkRequest);
    pdu.SetRequestId(0x139A6878);
    // A GetBulk carries max-repetitions in the place of the error index: 10 here, with two
    // columns, asks for up to 20 bindings.
    pdu.SetErrorIndex(repetitions);
    // kColumn ends in a dot, so the appended "1" becomes the last arc of the column's OID.
    // Bindings in a request carry null values.
    pdu.AddVarBind(SnmpVarBind(kColumn + "1", SnmpVarBind::kNull));
    pdu.AddVarBind(SnmpVarBind(kColumn + "6", SnmpVarBind::kNull));
    return pdu;
}

// The agent's answer to a GetBulk of two columns with ten repetitions: 20 bindings.
SnmpPdu BulkResponse()
{
    BenchConsole console;
    // The community and the enterprise number repeat those in BulkRequest and kColumn; change them
    // together.
    BSnmpAgent agent(console, SnmpAgentConfig{0, 0, "dadure", 32473});
    SnmpPdu answer;
    agent.Answer(BulkRequest(10), 1, answer);
    return answer;
}

void BM_DecodeGetBulkRequest(benchmark::State& state)
{
    const std::vector<uint8_t> wire = BulkRequest(10).Encode();
    // One PDU object receives all the decodes, so its construction stays outside the timing.
    SnmpPdu pdu;
    for (auto _ : state) {
        pdu.Decode(wire.data(), wire.size());
        benchmark::DoNotOptimize(pdu);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeGetBulkRequest);

void BM_EncodeGetBulkRequest(benchmark::State& state)
{
    const SnmpPdu pdu = BulkRequest(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(pdu.Encode());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeGetBulkRequest);

void BM_DecodeGetBulkResponse(benchmark::State& state)
{
    const std::vector<uint8_t> wire = BulkResponse().Encode();
    SnmpPdu pdu;
    for (auto _ : state) {
        pdu.Decode(wire.data(), wire.size());
        benchmark::DoNotOptimize(pdu);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_DecodeGetBulkResponse);

void BM_EncodeGetBulkResponse(benchmark::State& state)
{
    const SnmpPdu pdu = BulkResponse();
    // Summed from the size of each encoding made in the loop, because no encoded copy exists
    // beforehand to multiply by the iterations.
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> wire = pdu.Encode();
        bytes += static_cast<int64_t>(wire.size());
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EncodeGetBulkResponse);

// Reference: copying the response's bytes into a new array, the least any encoder does.
void BM_ReferenceCopyResponseBytes(benchmark::State& state)
{
    const std::vector<uint8_t> wire = BulkResponse().Encode();
    for (auto _ : state) {
        // A fresh vector per pass puts allocation and release into the figure, as for an encoder
        // that returns a new array.
        std::vector<uint8_t> copy(wire.begin(), wire.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ReferenceCopyResponseBytes);

// The agent's whole answer in process: authentication, lookup, snapshot, bindings.
void BM_AgentAnswerGetBulk(benchmark::State& state)
{
    BenchConsole console;
    BSnmpAgent agent(console, SnmpAgentConfig{0, 0, "dadure", 32473});
    // The request goes in as a PDU and the answer comes out as one, so the loop itself calls
    // neither Decode nor Encode and uses no socket.
    const SnmpPdu request = BulkRequest(10);
    SnmpPdu answer;
    for (auto _ : state) {
        agent.Answer(request, 1, answer);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgentAnswerGetBulk);

// A free loopback port for the agent.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed port makes the kernel choose a free one at bind, and getsockname then reads it
    // back into the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Closing gives the port up again, so another process may take it before the agent binds; the
    // caller therefore tries several times.
    close(fd);
    return ntohs(a.sin_port);
}

// Request and answer over loopback, one at a time: answers per second.
void BM_AgentAnswersOverLoopback(benchmark::State& state)
{
    BenchConsole console;
    std::unique_ptr<BSnmpAgent> agent;
    // Up to five attempts, each with a newly found port. The null test comes first because no
    // agent exists on the first pass; afterwards a request port of -1 means another try.
    for (int attempt = 0; attempt < 5 && (!agent || agent->GetRequestPort() == -1); ++attempt)
        agent = std::make_unique<BSnmpAgent>(console, SnmpAgentConfig{FreePort(), htonl(INADDR_LOOPBACK), "dadure", 32473});
    if (agent->GetRequestPort() == -1) {
        // Returning here is fine because the worker thread has not started, so there is nothing to
        // join.
        state.SkipWithError("no port");
        return;
    }
    std::thread worker([&] { agent->ReceiveLoop(); });
    SnmpUdpSession manager(htonl(INADDR_LOOPBACK));
    const uint16_t from = manager.OpenPort(0, true);
    manager.Start();
    // Argument 1 sends the two-column GetBulk, argument 0 a Get of one scalar, whose OID ends in
    // the instance 0.
    const SnmpPdu request = state.range(0) ? BulkRequest(10) : [] {
        SnmpPdu get;
        get.SetVersion(1);
        get.SetCommunity("dadure");
        get.SetPduType(SnmpPdu::kGetRequest);
        get.AddVarBind(SnmpVarBind("1.3.6.1.4.1.32473.1.2.1.0", SnmpVarBind::kNull));
        return get;
    }();
    SnmpPdu answer;
    uint16_t local = 0, port = 0;
    uint32_t address = 0;
    for (auto _ : state) {
        manager.SendPdu(from, htonl(INADDR_LOOPBACK), static_cast<uint16_t>(agent->GetRequestPort()), request);
        if (!manager.ReceivePdu(answer, local, address, port, 2000)) {
            state.SkipWithError("no answer");
            // Leaves the loop rather than the function, so the worker is still stopped and joined
            // below; destroying a joinable std::thread would terminate the program.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    agent->RequestStop();
    worker.join();
}
// Real time is used because the agent works in another thread and the caller mostly waits, which
// the caller's CPU time would not show.
BENCHMARK(BM_AgentAnswersOverLoopback)->Arg(0)->Arg(1)->UseRealTime();

// Reference: the same datagram echoed by a plain socket thread over loopback.
void BM_ReferenceUdpEchoOverLoopback(benchmark::State& state)
{
    const int echo = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(echo, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Replaces the zero port in the address with the one the kernel chose; the client later sends
    // to this same structure.
    getsockname(echo, reinterpret_cast<sockaddr*>(&a), &len);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // Larger than the biggest UDP payload, so no datagram is cut short.
        std::vector<uint8_t> buffer(65536);
        while (!stop) {
            pollfd p{echo, POLLIN, 0};
            // The 100 ms limit lets an idle thread look at the stop flag again instead of blocking
            // in recvfrom for good.
            if (poll(&p, 1, 100) != 1)
                continue;
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            const ssize_t n = recvfrom(echo, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &flen);
            if (n > 0)
                sendto(echo, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), flen);
        }
    });
    // Not bound explicitly: the first sendto gives it a port, and the echo thread replies to the
    // address it received from.
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<uint8_t> wire = BulkRequest(10).Encode();
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        sendto(client, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{client, POLLIN, 0};
        // recv is reached only once poll reports the socket ready, so a lost echo ends the run
        // after two seconds instead of hanging it.
        if (poll(&p, 1, 2000) != 1 || recv(client, buffer.data(), buffer.size(), 0) <= 0) {
            state.SkipWithError("no echo");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    stop = true;
    // The join comes before the closes, so the thread cannot poll a descriptor that is already
    // closed or reused.
    worker.join();
    close(client);
    close(echo);
}
BENCHMARK(BM_ReferenceUdpEchoOverLoopback)->UseRealTime();

} // namespace
