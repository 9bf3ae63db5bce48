// Stream records through the NSI server's send path to one client over loopback, beside the
// bandwidth of a plain loopback TCP connection carrying the same bytes in the same gathered writes.

#include "sensor/src/nsi/nsi_internal.h"
#include "sensor/src/nsi/tests/FakeKernel.h"
#include "sensor/src/nsi/tests/NsiTestClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

constexpr int kRecordLen = 1024;
constexpr int kRecordsPerMsg = 60;
constexpr int kMsgsPerIteration = 16;
constexpr int kGathered = 4;  // messages whose records one gathered write carries (240 records)
constexpr uint16_t kStreamComp = 9;
const uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

void dropRcv(uint16_t, void* server, nsiMsgHandle_t h) { nsi_MsgFree(static_cast<nsiCtx_t*>(server), h); }

// The server on the stand-in kernel with one client session.
struct Server {
    explicit Server(bool keyed)
    {
        fake::reset();
        fake::setLogCapture(false);
        char tmpl[] = "/tmp/nsi_bench_XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        nsiConfig_t c;
        nsi_ConfigDefaults(&c);
        c.port = 0;
        nsi_WriteConfig(dir, &c);
        nsiEnv_t env;
        env.cfgDir = dir;
        env.dumpDir = dir;
        env.authMode = 1;
        env.loopbackOnly = 1;
        env.cardSerial = kMac;
        server = nsi_Create(env);
        fake::registerComponent(NSI_COMP_ID, nsi_MsgRcv, server);
        fake::registerComponent(NSI_PLT_COMP_ID, nsiPlt_MsgRcv, server);
        fake::registerComponent(kStreamComp, dropRcv, server);
        nsi_Init(*server);
        nsiPlt_Init(NSI_PLT_COMP_ID, server);
        nsi_RegisterModule(server, kStreamComp, 0x2000);
        fake::openGate();
        ok = client.connect(nsi_BoundPort(*server));
        static uint8_t key[16];
        nsi_DefaultKey(key);
        NsiTestClient::Conn conn;
        if (keyed) {
            conn.auth = 1;
            conn.key = key;
        }
        ok = ok && client.handshake(conn, kMac) == 0;
        for (int i = 0; i < 200 && nsi_MasterSlot(*server) < 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = ok && nsi_MasterSlot(*server) >= 0;
        if (ok)
            id = nsi_SlotConnId(*server, nsi_MasterSlot(*server));
        // The master notice goes first; it is not part of what is measured.
        client.drainCount(0x0206, 1, 5000);
    }
    ~Server()
    {
        client.close();
        nsi_Shutdown(server);
        fake::stopThreads();
        std::filesystem::remove_all(dir);
    }

    // One data message packed with records, as a stream producer sends it.
    void push()
    {
        uint8_t* d = nullptr;
        nsiMsgHandle_t h = nsi_MsgAlloc(server, id, NSI_MSG_DATA, kRecordsPerMsg * kRecordLen, kStreamComp, &d);
        for (int r = 0; r < kRecordsPerMsg; r++) {
            uint8_t* rec = d + r * kRecordLen;
            nsi_Put16(rec, kRecordLen);
            nsi_Put16(rec + 2, 0x2201);
            std::memset(rec + 4, r, kRecordLen - 4);
        }
        nsiPort_MsgSend(h, NSI_COMP_ID);
    }

    std::string dir;
    nsiCtx_t* server = nullptr;
    NsiTestClient client;
    uint32_t id = 0;
    bool ok = false;
};

void BM_NsiStreamToClient(benchmark::State& state)
{
    Server srv(state.range(0) != 0);
    if (!srv.ok) {
        state.SkipWithError("no session");
        return;
    }
    const size_t want = (size_t)kRecordsPerMsg * kMsgsPerIteration;
    for (auto _ : state) {
        for (int m = 0; m < kMsgsPerIteration; m++)
            srv.push();
        if (srv.client.drainCount(0x2201, want, 10000) != want) {
            state.SkipWithError("records missing");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)want * kRecordLen);
    state.SetLabel(state.range(0) ? "signed" : "unsigned");
}
BENCHMARK(BM_NsiStreamToClient)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes in 1,024-byte sends, one per record, over a plain loopback TCP connection.
void BM_RawLoopbackTcp(benchmark::State& state)
{
    int lst = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t al = sizeof a;
    getsockname(lst, reinterpret_cast<sockaddr*>(&a), &al);
    ::listen(lst, 1);
    int tx = ::socket(AF_INET, SOCK_STREAM, 0);
    if (state.range(0)) {
        int one = 1;
        setsockopt(tx, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ::connect(tx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int rx = ::accept(lst, nullptr, nullptr);
    ::close(lst);

    const size_t perIteration = (size_t)kRecordsPerMsg * kMsgsPerIteration * kRecordLen;
    std::mutex m;
    std::condition_variable cv;
    int requests = 0;
    bool done = false;
    const bool gathered = state.range(0) == 2;
    std::thread sender([&] {
        std::vector<uint8_t> rec(kRecordLen, 0x5A);
        // Gathered: the records of kGathered messages in one sendmsg, as the server's writer
        // gathers what one wake-up finds queued (each record its own piece).
        std::vector<uint8_t> records(kRecordsPerMsg * kGathered * (size_t)kRecordLen, 0x5A);
        std::vector<iovec> iov(kRecordsPerMsg * kGathered);
        for (;;) {
            {
                std::unique_lock<std::mutex> g(m);
                cv.wait(g, [&] { return requests > 0 || done; });
                if (requests == 0)
                    return;
                requests--;
            }
            if (!gathered) {
                for (size_t sent = 0; sent < perIteration; sent += kRecordLen)
                    if (::send(tx, rec.data(), rec.size(), MSG_NOSIGNAL) != (ssize_t)rec.size())
                        return;
                continue;
            }
            for (size_t sent = 0; sent < perIteration; sent += records.size()) {
                for (size_t k = 0; k < iov.size(); ++k)
                    iov[k] = {records.data() + k * kRecordLen, (size_t)kRecordLen};
                size_t first = 0;
                while (first < iov.size()) {
                    msghdr mh{};
                    mh.msg_iov = iov.data() + first;
                    mh.msg_iovlen = iov.size() - first;
                    ssize_t n = ::sendmsg(tx, &mh, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    for (size_t left = (size_t)n; left > 0;) {
                        const size_t take = std::min(left, iov[first].iov_len);
                        iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + take;
                        iov[first].iov_len -= take;
                        left -= take;
                        if (iov[first].iov_len == 0)
                            ++first;
                    }
                }
            }
        }
    });
    std::vector<uint8_t> chunk(256 * 1024);
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            requests++;
        }
        cv.notify_one();
        size_t got = 0;
        while (got < perIteration) {
            ssize_t n = ::recv(rx, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
    }
    {
        std::lock_guard<std::mutex> g(m);
        done = true;
    }
    cv.notify_one();
    sender.join();
    ::close(tx);
    ::close(rx);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)perIteration);
    state.SetLabel(gathered ? "nodelay, gathered" : state.range(0) ? "nodelay" : "nagle");
}
// The reference is the gathered run (Arg 2): the writer's own way of sending. The 1 KiB sends
// show what one send a record costs; the Nagle run what Nagle's delay adds to that.
BENCHMARK(BM_RawLoopbackTcp)->Arg(2)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
