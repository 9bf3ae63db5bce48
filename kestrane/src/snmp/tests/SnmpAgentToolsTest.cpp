// The agent as net-snmp's tools see it over loopback.
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using snmptest::FakeSnmpConsole;
using snmptest::MakeInterferer;
using snmptest::RunTool;

namespace {

// The leading dot matches how -On prints names, so one string serves both as argument and as
// expected output.
const std::string E = ".1.3.6.1.4.1.32473";

// Runs the tools against an agent fed with three channels and two interferers. The control is a
// pointer because SetUp creates it after the console has its data, and target is filled last, once
// the running port is known.
struct ToolsFixture : ::testing::Test {
    FakeSnmpConsole console;
    BSettingsContainerSNMP settings;
    std::unique_ptr<SnmpAgentControl> control;
    std::string target;

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test touches the null
        // control.
        if (!snmptest::HaveTool("snmpget") || !snmptest::HaveTool("snmpwalk"))
            GTEST_SKIP() << "net-snmp tools are not installed";
        for (int c = 1; c <= 3; ++c)
            console.AddChannel(c, std::to_wstring(c));
        std::vector<SnmpChannelSummary> summaries;
        for (int c = 1; c <= 3; ++c) {
            SnmpChannelSummary s;
            s.runtimeChannelId = c;
            // Channel 1 gives 2412000000 Hz and channel 3 gives 2422000000 Hz; the walk expects
            // them in MHz, as 2412 and 2422.
            s.centerHz = 2407000000LL + 5000000LL * c;
            s.maxInterfererPower = -60.0f - c;
            s.inNetworkCount = c - 1;
            // Channel 1 has no network, and its power of 0 is expected as NULL in column 5. Its
            // ratio in column 7 is NULL too, although the subtraction below gives 61. Channel 2
            // gives -40 - (-62) = 22.
            s.maxInNetworkPower = c > 1 ? -40.0f : 0.0f;
            s.signalToInterference = s.maxInNetworkPower - s.maxInterfererPower;
            s.totalDutyCycle = 7 * c;
            summaries.push_back(s);
        }
        console.source->SetChannelSummaries(summaries);
        // The ids are wider than 32 bits while the table shows them as Gauge32: 0x500000011 comes
        // out as its low half, 0x11 = 17, and the next as 18.
        console.source->SetInterferers({MakeInterferer(0x500000011ull, {1}), MakeInterferer(0x500000012ull, {2})});

        settings.SetAgentEnabled(true);
        control = std::make_unique<SnmpAgentControl>(console, settings);
        for (int attempt = 0; attempt < 5 && !control->IsSnmpAgentRunning(); ++attempt) {
            settings.SetAgentPort(snmptest::FreeUdpPort());
            control->SetSnmpAgentRunning(true);
        }
        ASSERT_TRUE(control->IsSnmpAgentRunning());
        target = "udp:127.0.0.1:" + std::to_string(control->GetRunningPort());
    }

    // Options come before the target and the object names after it, the order net-snmp expects.
    // With one retry of two seconds, a silent agent costs about four seconds.
    snmptest::ToolResult Tool(const std::string& program, std::vector<std::string> args,
                              const std::string& community = "dadure", const std::string& version = "-v2c")
    {
        std::vector<std::string> all = {version, "-c", community, "-On", "-t", "2", "-r", "1", target};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(program, all);
    }
};

// Drops blank lines, so that a line's index can stand for its row number.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(ToolsFixture, SnmpgetOfTheScalar)
{
    const auto r = Tool("snmpget", {E + ".1.2.1.0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The answer names the scalar without the .0 it was asked with. Comparing the whole output
    // also rules out extra lines.
    EXPECT_EQ(r.output, E + ".1.2.1 = Gauge32: 1700000000\n");
}

TEST_F(ToolsFixture, SnmpwalkOfEveryChannelColumnAndTheInterfererTable)
{
    // Indexed by column number, hence the unused slot 0; the values of one column are joined by
    // bars in channel order.
    const char* expected[] = {
        nullptr,
        "Gauge32: 1|Gauge32: 2|Gauge32: 3",
        "INTEGER: 2412|INTEGER: 2417|INTEGER: 2422",
        "INTEGER: 2|INTEGER: 2|INTEGER: 2",
        "INTEGER: 7|INTEGER: 14|INTEGER: 21",
        "NULL|INTEGER: -40|INTEGER: -40",
        "INTEGER: -61|INTEGER: -62|INTEGER: -63",
        "NULL|INTEGER: 22|INTEGER: 23",
        "INTEGER: 0|INTEGER: 1|INTEGER: 2",
    };
    // A column ends with endOfMibView at column.n, which snmpwalk shows as the last line.
    const std::string end = "No more variables left in this MIB View (It is past the end of the MIB tree)";
    for (int c = 1; c <= 8; ++c) {
        const std::string column = E + ".1.3.1.1." + std::to_string(c);
        const auto r = Tool("snmpwalk", {column});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::string values;
        const auto lines = Lines(r.output);
        for (std::size_t row = 0; row < lines.size(); ++row) {
            // Rows count from 0, and the closing line is numbered like a row: with three channels
            // it stands at column.3.
            const std::string prefix = column + "." + std::to_string(row) + " = ";
            // rfind with position 0 tests for a prefix. It must hold before substr cuts the prefix
            // off.
            ASSERT_EQ(lines[row].rfind(prefix, 0), 0u) << lines[row];
            values += (row ? "|" : "") + lines[row].substr(prefix.size());
        }
        // Ending the expected text with the closing line fixes the number of rows as well as their
        // values.
        EXPECT_EQ(values, std::string(expected[c]) + "|" + end) << column;
    }
    const auto r = Tool("snmpwalk", {E + ".1.4.1.1.1"});
    EXPECT_EQ(r.output, E + ".1.4.1.1.1.0 = Gauge32: 17\n" + E + ".1.4.1.1.1.1 = Gauge32: 18\n" + E +
                            ".1.4.1.1.1.2 = " + end + "\n");
    // A column whose values are NULL still has a row for both interferers, so the walk ends at row
    // 2 and not at row 0.
    const auto nulls = Tool("snmpwalk", {E + ".1.4.1.1.20.3"});
    EXPECT_EQ(nulls.output, E + ".1.4.1.1.20.3.0 = NULL\n" + E + ".1.4.1.1.20.3.1 = NULL\n" + E +
                                ".1.4.1.1.20.3.2 = " + end + "\n");
}

TEST_F(ToolsFixture, SnmpbulkgetOrdersRowByRow)
{
    if (!snmptest::HaveTool("snmpbulkget"))
        GTEST_SKIP();
    // No non-repeaters and two repetitions: both columns are stepped twice in one request, giving
    // four bindings. Channel 3 is not reached.
    const auto r = Tool("snmpbulkget", {"-Cn0", "-Cr2", E + ".1.3.1.1.1", E + ".1.3.1.1.6"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string c1 = E + ".1.3.1.1.1.", c6 = E + ".1.3.1.1.6.";
    EXPECT_EQ(r.output, c1 + "0 = Gauge32: 1\n" + c6 + "0 = INTEGER: -61\n" + c1 + "1 = Gauge32: 2\n" + c6 +
                            "1 = INTEGER: -62\n");
}

TEST_F(ToolsFixture, WrongCommunityAndVersionOneGetSilence)
{
    const auto wrong = Tool("snmpget", {E + ".1.2.1.0"}, "public");
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.output.find("Timeout"), std::string::npos) << wrong.output;
    // Bypasses Tool to allow a single try of one second. The community is right, so the version
    // alone causes the silence.
    const auto v1 = RunTool("snmpget", {"-v1", "-c", "dadure", "-On", "-t", "1", "-r", "0", target, E + ".1.2.1.0"});
    EXPECT_NE(v1.output.find("Timeout"), std::string::npos) << v1.output;
    // Both cases look the same to the tool; the trace lines tell which check dropped the packet.
    EXPECT_TRUE(console.Traced("Authentication failure.\n"));
    EXPECT_TRUE(console.Traced("Non-SNMPv2C packet received and discarded.\n"));
}

TEST_F(ToolsFixture, SnmpsetIsNotWritable)
{
    if (!snmptest::HaveTool("snmpset"))
        GTEST_SKIP();
    // The row exists and INTEGER is the column's own type, so neither a missing row nor a wrong
    // type explains the refusal.
    const auto r = Tool("snmpset", {E + ".1.3.1.1.2.0", "i", "5"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("notWritable"), std::string::npos) << r.output;
}

TEST_F(ToolsFixture, TheCommunityIsTheStoredSetting)
{
    settings.SetCommunity("northmoor");
    control->UpdateSnmpAgent();
    ASSERT_TRUE(control->IsSnmpAgentRunning());
    // Read again because the port is taken from the agent running after the update, not assumed to
    // be unchanged.
    target = "udp:127.0.0.1:" + std::to_string(control->GetRunningPort());
    EXPECT_EQ(Tool("snmpget", {E + ".1.2.1.0"}, "northmoor").exitCode, 0);
    EXPECT_NE(Tool("snmpget", {E + ".1.2.1.0"}, "dadure").output.find("Timeout"), std::string::npos);
}
