/*
 * Tests the SNMP agent on two levels. The AgentFixture tests hand a request straight to Answer:
 * the agent checks version and community, finds the object from the OID, takes rows from a
 * snapshot kept for the manager's address, and fills in the response. The SnmpAgentLoop tests run
 * ReceiveLoop on a thread and talk to it over loopback UDP, which adds the port, the receive
 * queue, the purge of idle managers and the stop. In both, the fake console supplies the data and
 * collects the trace lines that show when buffers are made and released.
 */
#include "kestrane/src/snmp/BSnmpAgent.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpReceiveQueue.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using snmptest::FakeSnmpConsole;
using snmptest::MakeInterferer;

namespace {

// The last arc is the enterprise number from the agent's configuration; the two have to agree or
// no request would find its object.
const std::string E = "1.3.6.1.4.1.32473";
// A column number and a row are appended to this: "2.0" names column 2 in row 0, and "2" alone is
// the bare column where a walk begins.
const std::string kChannel = E + ".1.3.1.1.";
const std::string kInterferer = E + ".1.4.1.1.";
const std::string kInitTime = E + ".1.2.1";
// The tests need these two to differ, since the agent keeps a separate snapshot for each manager
// address.
const uint32_t kManagerA = 0x0100007F;
const uint32_t kManagerB = 0x0200007F;

// In a GetBulk request the error index field carries the number of repetitions, so errorIndex
// serves for both. Version 1 on the wire means SNMPv2c, and 0 means SNMPv1.
SnmpPdu Request(uint8_t type, const std::vector<std::string>& oids, int32_t errorIndex = 0,
                const std::string& community = "dadure", int32_t version = 1)
{
    SnmpPdu pdu;
    pdu.SetVersion(version);
    pdu.SetCommunity(community);
    pdu.SetPduType(type);
    pdu.SetRequestId(77);
    pdu.SetErrorIndex(errorIndex);
    for (const std::string& oid : oids)
        pdu.AddVarBind(SnmpVarBind(oid, SnmpVarBind::kNull));
    return pdu;
}

// Most values follow from the id, so a wrong row shows in any column: id 1 gives 2412 MHz, active
// and a duty cycle of 10; id 2 gives 2417 MHz, not active and 20.
SnmpChannelSummary Summary(int runtimeId, float interference, int inNetwork = 0, float inNetworkPower = 0)
{
    SnmpChannelSummary s;
    s.runtimeChannelId = runtimeId;
    s.centerHz = 2412000000LL + 5000000LL * (runtimeId - 1);
    s.active = runtimeId % 2 == 1;
    s.maxInterfererPower = interference;
    s.inNetworkCount = inNetwork;
    s.maxInNetworkPower = inNetworkPower;
    // Without an in-network BSS there is no ratio to form, and -1000 stands in its place.
    s.signalToInterference = inNetwork ? inNetworkPower - interference : -1000.0f;
    s.totalDutyCycle = 10 * runtimeId;
    // The five counts from here run from 2 to 6, all different, so that two swapped columns would
    // be noticed.
    s.outOfNetworkCount = 2;
    s.otherNetworkCount = 3;
    s.interfererCount = 4;
    s.adHocCount = 5;
    s.overlappingCount = 6;
    return s;
}

struct AgentFixture : ::testing::Test {
    FakeSnmpConsole console;
    SnmpAgentConfig config{0, htonl(INADDR_LOOPBACK), "dadure", 32473};
    // Declared after the console and therefore destroyed before it. The agent still writes trace
    // lines to the console while it releases its buffers.
    std::unique_ptr<BSnmpAgent> agent;

    void SetUp() override
    {
        for (int c = 1; c <= 3; ++c)
            console.AddChannel(c, std::to_wstring(c));
        // The interference on channels 1 and 2 lies on either side of the reporting floor: -92 is
        // still reported and -92.5 is not.
        console.source->SetChannelSummaries({Summary(1, -92.0f, 1, -40.0f), Summary(2, -92.5f), Summary(3, -60.0f)});
        auto off = MakeInterferer(0x500000002ull, {2});
        off.status = 0;
        console.source->SetInterferers(
            {MakeInterferer(0x500000001ull, {1}), off, MakeInterferer(0x7FFFFFFFF0ull, {3})});
        agent = std::make_unique<BSnmpAgent>(console, config);
    }

    // For requests that must be answered. The response has to carry the id 77 that Request puts
    // into each request, as a manager matches answers to requests by it.
    SnmpPdu Ask(const SnmpPdu& request, uint32_t manager = kManagerA)
    {
        SnmpPdu answer;
        EXPECT_TRUE(agent->Answer(request, manager, answer));
        EXPECT_EQ(answer.GetPduType(), SnmpPdu::kGetResponse);
        EXPECT_EQ(answer.GetRequestId(), 77);
        return answer;
    }
};

// Joins the OIDs with spaces, leaving out the enterprise prefix. It cuts by length without
// comparing, and substr throws if an OID is shorter than the prefix.
std::string Oids(const SnmpPdu& pdu)
{
    std::string text;
    for (int i = 0; i < pdu.GetVarBindCount(); ++i)
        text += (i ? " " : "") + pdu.GetVarBind(i).GetOid().substr(E.size());
    return text;
}

} // namespace

TEST_F(AgentFixture, WrongVersionOrCommunityGetsNoAnswer)
{
    SnmpPdu answer;
    EXPECT_FALSE(agent->Answer(Request(SnmpPdu::kGetRequest, {kInitTime}, 0, "public"), kManagerA, answer));
    EXPECT_TRUE(console.Traced("Authentication failure.\n"));
    EXPECT_FALSE(agent->Answer(Request(SnmpPdu::kGetRequest, {kInitTime}, 0, "dadure", 0), kManagerA, answer));
    EXPECT_TRUE(console.Traced("Non-SNMPv2C packet received and discarded.\n"));
    // A response is never answered, so that two agents cannot keep answering each other.
    EXPECT_FALSE(agent->Answer(Request(SnmpPdu::kGetResponse, {kInitTime}), kManagerA, answer));
    EXPECT_FALSE(agent->Answer(Request(SnmpPdu::kTrapV2, {kInitTime}), kManagerA, answer));

    // An agent with an empty community admits nobody, not even a request whose community is empty
    // too. That is the value the settings hold when the stored community cannot be read.
    BSnmpAgent noCommunity(console, SnmpAgentConfig{0, 0, "", 32473});
    EXPECT_FALSE(noCommunity.Answer(Request(SnmpPdu::kGetRequest, {kInitTime}, 0, ""), kManagerA, answer));
}

TEST_F(AgentFixture, SetIsNotWritable)
{
    SnmpPdu set = Request(SnmpPdu::kSetRequest, {kChannel + "1.0"});
    const SnmpPdu answer = Ask(set);
    EXPECT_EQ(answer.GetErrorStatus(), BSnmpAgent::kNotWritable);
    // The refusal concerns the request as a whole, so the index is 0 rather than the position of a
    // binding. The bindings go back as they came.
    EXPECT_EQ(answer.GetErrorIndex(), 0);
    ASSERT_EQ(answer.GetVarBindCount(), 1);
    EXPECT_EQ(answer.GetVarBind(0).GetOid(), kChannel + "1.0");
}

TEST_F(AgentFixture, ScalarGroupAnswersTheInitTime)
{
    // The scalar can be asked for with or without the instance arc, and the answer names it
    // without in both cases.
    for (const std::string& oid : {kInitTime + ".0", kInitTime}) {
        const SnmpPdu answer = Ask(Request(SnmpPdu::kGetRequest, {oid}));
        ASSERT_EQ(answer.GetVarBindCount(), 1);
        EXPECT_EQ(answer.GetVarBind(0).GetOid(), kInitTime);
        EXPECT_EQ(answer.GetVarBind(0).GetUnsigned(), 1700000000u);
    }
    // GetNext does not cross from the scalar into the next table; after the instance there is
    // nothing more.
    const SnmpPdu next = Ask(Request(SnmpPdu::kGetNextRequest, {kInitTime + ".0"}));
    EXPECT_EQ(next.GetVarBind(0).GetType(), SnmpVarBind::kNoSuchInstance);
    // GetNext on the bare scalar answers its value.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kInitTime})).GetVarBind(0).GetUnsigned(), 1700000000u);
}

TEST_F(AgentFixture, ChannelColumnsAnswerTheSummaryValues)
{
    std::vector<std::string> row0, row1;
    // One request per row covers all 13 columns, so column c is found in binding c - 1.
    for (int c = 1; c <= 13; ++c) {
        row0.push_back(kChannel + std::to_string(c) + ".0");
        row1.push_back(kChannel + std::to_string(c) + ".1");
    }
    const SnmpPdu a = Ask(Request(SnmpPdu::kGetRequest, row0));
    ASSERT_EQ(a.GetVarBindCount(), 13);
    EXPECT_EQ(a.GetVarBind(0).GetUnsigned(), 1u);
    // The summary holds 2412000000 Hz, and the column gives whole megahertz.
    EXPECT_EQ(a.GetVarBind(1).GetInteger(), 2412);
    EXPECT_EQ(a.GetVarBind(2).GetInteger(), 1);
    EXPECT_EQ(a.GetVarBind(3).GetInteger(), 10);
    EXPECT_EQ(a.GetVarBind(4).GetInteger(), -40);
    EXPECT_EQ(a.GetVarBind(5).GetInteger(), -92); // exactly -92 dBm is reported
    // Signal to interference: -40 - (-92) = 52.
    EXPECT_EQ(a.GetVarBind(6).GetInteger(), 52);
    EXPECT_EQ(a.GetVarBind(7).GetInteger(), 1);
    // Columns 9 to 13 are the five counts in the order Summary sets them: column 9 gives 2 and
    // column 13 gives 6.
    for (int c = 9; c <= 13; ++c)
        EXPECT_EQ(a.GetVarBind(c - 1).GetInteger(), c - 7) << c;

    const SnmpPdu b = Ask(Request(SnmpPdu::kGetRequest, row1));
    EXPECT_EQ(b.GetVarBind(2).GetInteger(), 2);                     // not active
    EXPECT_EQ(b.GetVarBind(4).GetType(), SnmpVarBind::kNull);       // no in-network BSS
    EXPECT_EQ(b.GetVarBind(5).GetType(), SnmpVarBind::kNull);       // -92.5 dBm is below the floor
    EXPECT_EQ(b.GetVarBind(6).GetType(), SnmpVarBind::kNull);       // no SIR without in-network BSS
    EXPECT_EQ(b.GetVarBind(7).GetInteger(), 0);
}

TEST_F(AgentFixture, GetAndGetNextRowsAndTheEndOfAColumn)
{
    // Rows count from 0, so row 2 is the third channel and row 3 is the first one past the end.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetRequest, {kChannel + "1.2"})).GetVarBind(0).GetUnsigned(), 3u);
    const SnmpPdu beyond = Ask(Request(SnmpPdu::kGetRequest, {kChannel + "1.3"}));
    EXPECT_EQ(beyond.GetVarBind(0).GetType(), SnmpVarBind::kEndOfMibView);

    // GetNext on a bare column gives row 0, and on row n it gives row n + 1.
    const SnmpPdu first = Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "2"}));
    EXPECT_EQ(Oids(first), ".1.3.1.1.2.0");
    const SnmpPdu second = Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "2.0"}));
    EXPECT_EQ(Oids(second), ".1.3.1.1.2.1");
    EXPECT_EQ(second.GetVarBind(0).GetInteger(), 2417);
    const SnmpPdu end = Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "2.2"}));
    // Past the last row the answer still names the row that would have come next, 3, and the type
    // of its value marks the end.
    EXPECT_EQ(Oids(end), ".1.3.1.1.2.3");
    EXPECT_EQ(end.GetVarBind(0).GetType(), SnmpVarBind::kEndOfMibView);
}

TEST_F(AgentFixture, GetBulkRepeatsRowByRowAndStopsAfterAColumnRunsOut)
{
    // Three repetitions of two columns: both columns of a row are given before the next row
    // begins.
    const SnmpPdu three = Ask(Request(SnmpPdu::kGetBulkRequest, {kChannel + "1", kChannel + "8"}, 3));
    EXPECT_EQ(Oids(three), ".1.3.1.1.1.0 .1.3.1.1.8.0 .1.3.1.1.1.1 .1.3.1.1.8.1 .1.3.1.1.1.2 .1.3.1.1.8.2");
    // Ten repetitions are asked for, but after rows 1 and 2 both columns are at their end in row
    // 3. That round is still sent whole and is the last, which makes six bindings.
    const SnmpPdu ten = Ask(Request(SnmpPdu::kGetBulkRequest, {kChannel + "1.0", kChannel + "8.0"}, 10));
    EXPECT_EQ(Oids(ten), ".1.3.1.1.1.1 .1.3.1.1.8.1 .1.3.1.1.1.2 .1.3.1.1.8.2 .1.3.1.1.1.3 .1.3.1.1.8.3");
    EXPECT_EQ(ten.GetVarBind(4).GetType(), SnmpVarBind::kEndOfMibView);
    EXPECT_EQ(ten.GetVarBind(5).GetType(), SnmpVarBind::kEndOfMibView);
}

TEST_F(AgentFixture, UnknownObjectsAnswerNoSuchNameWithTheirPosition)
{
    const struct {
        std::vector<std::string> oids;
        // Position of the binding that fails, counted from 1; a request without bindings gives 0.
        int index;
    } cases[] = {
        {{kChannel + "1.0", kInterferer + "1.0"}, 2}, // second binding in another table
        {{E}, 1},                                      // the enterprise subtree itself
        {{E + ".1.3.1"}, 1},                           // a prefix without its trailing arc
        {{kChannel + "1.0", kChannel + "99.0"}, 2},    // no such column
        {{kChannel + "1.0", kChannel + "2.0", E + ".1.2.1"}, 3},
        {{}, 0},
    };
    for (const auto& c : cases) {
        const SnmpPdu answer = Ask(Request(SnmpPdu::kGetRequest, c.oids));
        EXPECT_EQ(answer.GetErrorStatus(), BSnmpAgent::kNoSuchName);
        EXPECT_EQ(answer.GetErrorIndex(), c.index);
        // An error answer still returns as many bindings as were asked for.
        EXPECT_EQ(answer.GetVarBindCount(), static_cast<int>(c.oids.size()));
    }
}

TEST_F(AgentFixture, RowsAreMonitoredChannelsAndActiveInterferers)
{
    console.Unmonitor(2);
    const SnmpPdu channels = Ask(Request(SnmpPdu::kGetBulkRequest, {kChannel + "1"}, 5));
    // Two rows remain for channels 1 and 3, and the third binding is the one that marks the end of
    // the column.
    EXPECT_EQ(Oids(channels), ".1.3.1.1.1.0 .1.3.1.1.1.1 .1.3.1.1.1.2");
    EXPECT_EQ(channels.GetVarBind(1).GetUnsigned(), 3u); // rows renumber from 0

    const SnmpPdu interferers =
        Ask(Request(SnmpPdu::kGetBulkRequest, {kInterferer + "1", kInterferer + "2", kInterferer + "19.1"}, 5));
    // Three columns by two active interferers make six bindings, and the round that marks the end
    // adds three. Binding 3 is therefore the first column of row 1, and binding 6 the first one
    // past the end.
    ASSERT_EQ(interferers.GetVarBindCount(), 9);
    EXPECT_EQ(interferers.GetVarBind(0).GetUnsigned(), 1u);
    EXPECT_EQ(interferers.GetVarBind(3).GetUnsigned(), 0xFFFFFFF0u); // low 32 bits of the id
    EXPECT_EQ(interferers.GetVarBind(1).GetType(), SnmpVarBind::kNull);
    EXPECT_EQ(interferers.GetVarBind(5).GetOid(), kInterferer + "19.1.1");
    EXPECT_EQ(interferers.GetVarBind(5).GetType(), SnmpVarBind::kNull);
    EXPECT_EQ(interferers.GetVarBind(6).GetType(), SnmpVarBind::kEndOfMibView);
}

TEST_F(AgentFixture, AWalkSeesOneSnapshotRenewedAtABareColumn)
{
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1"})).GetVarBind(0).GetUnsigned(), 1u);
    // Leaves a single row, so an answer from the old snapshot and one from a new snapshot cannot
    // be confused.
    console.source->SetChannelSummaries({Summary(3, -50.0f)});
    // The walk goes on in the snapshot it started in.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1.0"})).GetVarBind(0).GetUnsigned(), 2u);
    // Another manager has a snapshot of its own.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1.0"}), kManagerB).GetVarBind(0).GetType(),
              SnmpVarBind::kEndOfMibView);
    // Asking for the bare column begins a new walk, so this manager now gets the new data, with
    // channel 3 in row 0.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1"})).GetVarBind(0).GetUnsigned(), 3u);
}

TEST_F(AgentFixture, WithoutSummariesEveryRequestTakesANewSnapshot)
{
    console.source->SetChannelSummaries({});
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1.0"})).GetVarBind(0).GetType(),
              SnmpVarBind::kEndOfMibView);
    console.source->SetChannelSummaries({Summary(1, -80.0f), Summary(2, -80.0f)});
    // The request starts in the middle of a column, which would otherwise continue in the snapshot
    // held. An empty snapshot is not continued, so the new channels are seen and row 1 is channel
    // 2.
    EXPECT_EQ(Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1.0"})).GetVarBind(0).GetUnsigned(), 2u);
}

TEST_F(AgentFixture, SwitchingTablesMakesANewBuffer)
{
    Ask(Request(SnmpPdu::kGetNextRequest, {kChannel + "1"}));
    EXPECT_EQ(console.TraceCount("BSnmpChannelBuffer Creation.\n"), 1);
    Ask(Request(SnmpPdu::kGetNextRequest, {kInterferer + "1"}));
    // A manager has one buffer at a time: moving on to the interferer table releases the channel
    // buffer.
    EXPECT_EQ(console.TraceCount("BSnmpChannelBuffer Released.\n"), 1);
    EXPECT_EQ(console.TraceCount("BSnmpInterfererBuffer Creation.\n"), 1);
    agent.reset();
    EXPECT_EQ(console.TraceCount("BSnmpInterfererBuffer Released.\n"), 1);
    // Destroying the agent must also close what its snapshots had opened in the source.
    EXPECT_EQ(console.source->OpenBuffers(), 0);
}

TEST(SnmpAgentLoop, AnswersOverUdpPurgesIdleManagersAndStopsQuickly)
{
    FakeSnmpConsole console;
    console.AddChannel(1, L"1");
    SnmpChannelSummary s;
    s.runtimeChannelId = 1;
    console.source->SetChannelSummaries({s});
    std::unique_ptr<BSnmpAgent> agent;
    // A port of -1 means that the agent could not open the one it was given, which happens when
    // another process takes it first. A new agent is then made with another port.
    for (int attempt = 0; attempt < 5 && (!agent || agent->GetRequestPort() == -1); ++attempt) {
        SnmpAgentConfig config{snmptest::FreeUdpPort(), htonl(INADDR_LOOPBACK), "dadure", 32473};
        agent = std::make_unique<BSnmpAgent>(console, config);
    }
    ASSERT_NE(agent->GetRequestPort(), -1);
    std::thread worker([&] { agent->ReceiveLoop(); });
    // Stops and joins the worker when an assertion leaves the test early; destroying a std::thread
    // that is still joinable would end the process. Being declared last, it runs before the thread
    // and the agent are destroyed.
    struct Joiner {
        std::unique_ptr<BSnmpAgent>& agent;
        std::thread& worker;
        ~Joiner()
        {
            agent->RequestStop();
            if (worker.joinable())
                worker.join();
        }
    } joiner{agent, worker};

    SnmpUdpSession manager(htonl(INADDR_LOOPBACK));
    // Port 0 lets the system choose, and the returned number is the port to send from.
    const uint16_t from = manager.OpenPort(0, true);
    manager.Start();
    ASSERT_TRUE(manager.SendPdu(from, htonl(INADDR_LOOPBACK), static_cast<uint16_t>(agent->GetRequestPort()),
                                Request(SnmpPdu::kGetNextRequest, {kChannel + "1"})));
    SnmpPdu answer;
    uint16_t local = 0, port = 0;
    uint32_t address = 0;
    ASSERT_TRUE(manager.ReceivePdu(answer, local, address, port, 5000));
    EXPECT_EQ(answer.GetVarBind(0).GetUnsigned(), 1u);

    // A malformed datagram is dropped without harm.
    const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01};
    manager.SendDatagram(from, htonl(INADDR_LOOPBACK), static_cast<uint16_t>(agent->GetRequestPort()), junk, 4);

    // Moves the fake clock on by exactly the idle time, so the purge can be seen without waiting
    // for it.
    console.now = console.now + BSnmpAgent::kIdleSeconds;
    // The purge happens on the worker thread, so the test polls for its trace line, for at most
    // ten real seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!console.Traced("BSnmpChannelBuffer Released.\n") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(console.Traced("BSnmpChannelBuffer Released.\n"));
    EXPECT_TRUE(console.Traced("Malformed packet received and discarded.\n"));

    const auto before = std::chrono::steady_clock::now();
    agent->RequestStop();
    // Joined here so that the time measured includes the end of the loop. Joiner finds the thread
    // no longer joinable and merely repeats RequestStop.
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

namespace {

// Resident memory of this process, bytes.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    // The second number is the resident size, and both are given in pages. If the file cannot be
    // read the result is 0.
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

TEST(SnmpAgentLoop, AFloodOfLargeValidRequestsLeavesItAnswerable)
{
    if (!snmptest::HaveTool("snmpget"))
        GTEST_SKIP() << "net-snmp tools are not installed";
    FakeSnmpConsole console;
    std::unique_ptr<BSnmpAgent> agent;
    for (int attempt = 0; attempt < 5 && (!agent || agent->GetRequestPort() == -1); ++attempt) {
        SnmpAgentConfig config{snmptest::FreeUdpPort(), htonl(INADDR_LOOPBACK), "dadure", 32473};
        agent = std::make_unique<BSnmpAgent>(console, config);
    }
    ASSERT_NE(agent->GetRequestPort(), -1);
    const uint16_t agentPort = static_cast<uint16_t>(agent->GetRequestPort());
    std::thread worker([&] { agent->ReceiveLoop(); });
    struct Joiner {
        std::unique_ptr<BSnmpAgent>& agent;
        std::thread& worker;
        ~Joiner()
        {
            agent->RequestStop();
            if (worker.joinable())
                worker.join();
        }
    } joiner{agent, worker};

    // A GetRequest of about 54 KB that the agent answers in full: the scalar, over and over.
    SnmpPdu big = Request(SnmpPdu::kGetRequest, {});
    // Grows the request by 100 bindings at a time until it reaches 54 KB. It has to stay below the
    // largest UDP payload, or sendto would refuse it.
    while (big.Encode().size() < 54 * 1024)
        for (int i = 0; i < 100; ++i)
            big.AddVarBind(SnmpVarBind(kInitTime + ".0", SnmpVarBind::kNull));
    const std::vector<uint8_t> bytes = big.Encode();
    ASSERT_LT(bytes.size(), 65000u);

    // Three senders on loopback for 12 s, each at most 200 requests a second.
    const std::size_t residentBefore = ResidentBytes();
    std::atomic<bool> flooding{true};
    std::atomic<uint64_t> sent{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s) {
        // The threads use the locals of this test by reference, so they are joined before the test
        // goes on to its checks.
        senders.emplace_back([&] {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(agentPort);
            // 2400 rounds with a pause of 5 ms take at least 12 s. The flag ends the loop sooner
            // for a sender that has fallen behind.
            for (int n = 0; n < 2400 && flooding; ++n) {
                if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            close(fd);
        });
    }
    std::size_t residentPeak = residentBefore;
    const auto floodEnd = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    // Samples memory every 100 ms during the flood, since a reading taken afterwards could miss
    // the peak.
    while (std::chrono::steady_clock::now() < floodEnd) {
        residentPeak = std::max(residentPeak, ResidentBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    flooding = false;
    for (std::thread& t : senders)
        t.join();

    // A manager's ordinary request right after, with the tool's own time-out and repeats, is answered
    // before the manager gives up. Its turn comes after at most one queued request of each flooding
    // sender (SnmpReceiveQueue's tests hold that exactly); on a loaded machine those few large answers
    // can still outlast the age a request is kept, and then the manager's repeat is answered.
    const auto asked = std::chrono::steady_clock::now();
    // One second of waiting and five repeats give the agent about six seconds in all to answer.
    const auto r = snmptest::RunTool("snmpget", {"-v2c", "-c", "dadure", "-On", "-t", "1", "-r", "5",
                                                 "udp:127.0.0.1:" + std::to_string(agentPort), "." + kInitTime + ".0"});
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("." + kInitTime + " = Gauge32: 1700000000"), std::string::npos) << r.output;

    const SnmpReceiveQueue& queue = agent->Session().Queue();
    EXPECT_LE(queue.PeakBytes(), SnmpReceiveQueue::kMaxBytes);
    // Once quiet again the agent says what it dropped.
    const auto quietBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looks for a trace line that starts with this text: rfind from position 0 can match at the
    // start alone.
    auto droppedTraced = [&] {
        for (const std::string& line : console.TraceLines())
            if (line.rfind("Requests dropped unanswered: ", 0) == 0)
                return true;
        return false;
    };
    // The agent reports the drops after the flood has ended, so the line may still be to come when
    // snmpget returns.
    while (!droppedTraced() && std::chrono::steady_clock::now() < quietBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(droppedTraced());
    // The senders can reach 3 x 2400 = 7200 requests. With far fewer sent, the limits checked here
    // would prove little.
    EXPECT_GT(sent.load(), 1000u);
    const double grownMb = double(residentPeak > residentBefore ? residentPeak - residentBefore : 0) / (1 << 20);
    // Puts the figures into the test report, where they can be compared between runs even when the
    // test passes.
    RecordProperty("sent", std::to_string(sent.load()));
    RecordProperty("resident_growth_mb", std::to_string(grownMb));
    std::printf("flood: %llu requests sent, queue peak %zu bytes, %llu dropped full, %llu stale, resident +%.1f MB, "
                "snmpget after %lld ms\n",
                static_cast<unsigned long long>(sent.load()), queue.PeakBytes(),
                static_cast<unsigned long long>(queue.Dropped()), static_cast<unsigned long long>(queue.DroppedStale()),
                grownMb, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The sanitizer keeps freed blocks in quarantine, so only a plain build measures this (gcc says
    // so by a macro, clang by a feature).
    bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
    sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The feature test sits in an #if of its own, because a preprocessor that lacks __has_feature
    // could not parse it in the same condition as the defined() check.
    sanitized = true;
#endif
#endif
    if (!sanitized)
        EXPECT_LT(grownMb, 48.0);
}
