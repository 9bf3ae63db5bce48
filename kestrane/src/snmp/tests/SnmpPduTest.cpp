/*
 * Checks that SnmpPdu decodes and encodes SNMP messages without loss and refuses damaged ones with
 * an SnmpExceptions code. The valid messages are a fixed hexadecimal packet, traps built through
 * the setters, and datagrams that the net-snmp tools send to a loopback socket. They are decoded
 * and encoded again, and the bytes must match. Damaged messages are made by altering a valid one,
 * and DecodeError turns the outcome into a number the tests can compare.
 */
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/tests/SnmpTestBytes.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

using snmptest::Bytes;
using snmptest::Hex;
using snmptest::ToHex;

namespace {

// A GetRequest for two objects as snmpget sends it.
const char* const kSnmpGetPacket =
    "30 3B 02 01 01 04 06 64 61 64 75 72 65 A0 2E 02 04 13 9A 68 78 02 01 00 02 01 00 30 20 30 10 06 0C 2B 06 01 04 "
    "01 81 FD 59 01 02 01 00 05 00 30 0C 06 08 2B 06 01 02 01 01 03 00 05 00";

// Decodes into a fresh SnmpPdu and returns the thrown code, or 0 when nothing was thrown. Only
// SnmpExceptions is caught, so another exception type escapes and fails the calling test.
int DecodeError(const Bytes& bytes)
{
    SnmpPdu pdu;
    try {
        pdu.Decode(bytes.data(), bytes.size());
    } catch (SnmpExceptions e) {
        return e;
    }
    return 0;
}

// The first two bindings are the uptime and the trap OID, in the order SNMPv2 notifications
// require. The 200-character text pushes lengths past 127, so the encoding needs long-form length
// fields as well as short ones.
SnmpPdu SampleTrap()
{
    SnmpPdu pdu;
    pdu.SetVersion(1);
    pdu.SetCommunity("dadure");
    pdu.SetPduType(SnmpPdu::kTrapV2);
    pdu.SetRequestId(1001);
    SnmpVarBind up("1.3.6.1.2.1.1.3.0", SnmpVarBind::kTimeTicks);
    up.SetNumber(4200);
    pdu.AddVarBind(up);
    SnmpVarBind trapOid("1.3.6.1.6.3.1.1.4.1.0", SnmpVarBind::kObjectId);
    trapOid.SetValueText("1.3.6.1.4.1.32473.1.1.0.1");
    pdu.AddVarBind(trapOid);
    SnmpVarBind text("1.3.6.1.4.1.32473.1.1.1.15", SnmpVarBind::kOctetString);
    text.SetValueText(std::string(200, 'x'));
    pdu.AddVarBind(text);
    return pdu;
}

// The first datagram a tool sends to a socket of ours on 127.0.0.1.
Bytes CaptureFrom(const std::function<void(int port)>& runTool)
{
    // The port stays 0 in the bind, so the kernel picks one and getsockname tells which. Binding
    // comes before the tool runs, so its datagram waits in the socket's buffer while runTool
    // blocks. If nothing arrives within 5 seconds, or recv fails, the result is empty.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    runTool(ntohs(a.sin_port));
    Bytes got(65536);
    pollfd p{fd, POLLIN, 0};
    ssize_t n = -1;
    if (poll(&p, 1, 5000) == 1)
        n = recv(fd, got.data(), got.size(), 0);
    close(fd);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
}

} // namespace

TEST(SnmpPdu, DecodesAGetRequestAndWritesItBackByteForByte)
{
    const Bytes wire = Hex(kSnmpGetPacket);
    SnmpPdu pdu;
    pdu.Decode(wire.data(), wire.size());
    EXPECT_EQ(pdu.GetVersion(), 1);
    EXPECT_EQ(pdu.GetCommunity(), "dadure");
    EXPECT_EQ(pdu.GetPduType(), SnmpPdu::kGetRequest);
    EXPECT_EQ(pdu.GetRequestId(), 0x139A6878);
    ASSERT_EQ(pdu.GetVarBindCount(), 2);
    // The OID bytes 81 FD 59 carry seven bits each: 1 * 16384 + 125 * 128 + 89 = 32473.
    EXPECT_EQ(pdu.GetVarBind(0).GetOid(), "1.3.6.1.4.1.32473.1.2.1.0");
    EXPECT_EQ(pdu.GetVarBind(1).GetType(), SnmpVarBind::kNull);
    EXPECT_EQ(pdu.GetStatus(), 0);
    EXPECT_EQ(ToHex(pdu.Encode()), ToHex(wire));
}

TEST(SnmpPdu, EveryKindRoundTrips)
{
    SnmpPdu trap = SampleTrap();
    Bytes wire = trap.Encode();
    SnmpPdu back;
    back.Decode(wire.data(), wire.size());
    EXPECT_EQ(back.GetVarBindCount(), 3);
    EXPECT_EQ(back.GetVarBind(1).GetText(), "1.3.6.1.4.1.32473.1.1.0.1");
    EXPECT_EQ(back.GetVarBind(2).GetText(), std::string(200, 'x'));
    EXPECT_EQ(back.Encode(), wire);

    SnmpPdu v1;
    v1.SetPduType(SnmpPdu::kTrapV1);
    v1.SetCommunity("public");
    v1.SetEnterprise("1.3.6.1.4.1.32473");
    v1.SetAgentAddress({10, 1, 2, 3});
    v1.SetErrorStatus(6);          // generic trap
    v1.SetErrorIndex(2);           // specific trap
    v1.SetRequestId(0x7FFFFFFF);   // time stamp
    wire = v1.Encode();
    // back still holds the three bindings of the first trap, so the count of 0 below also shows
    // that Decode replaces old bindings.
    back.Decode(wire.data(), wire.size());
    EXPECT_EQ(back.GetEnterprise(), "1.3.6.1.4.1.32473");
    EXPECT_EQ(back.GetAgentAddress(), (std::array<uint8_t, 4>{10, 1, 2, 3}));
    EXPECT_EQ(back.GetErrorStatus(), 6);
    EXPECT_EQ(back.GetErrorIndex(), 2);
    EXPECT_EQ(back.GetRequestId(), 0x7FFFFFFF);
    EXPECT_EQ(back.GetVarBindCount(), 0);
    EXPECT_EQ(back.Encode(), wire);
}

TEST(SnmpPdu, RefusesMalformedMessages)
{
    const Bytes good = Hex(kSnmpGetPacket);
    EXPECT_EQ(DecodeError(good), 0);

    Bytes shortOuter = good;
    shortOuter[1] -= 1; // outer length one byte shorter than the data
    EXPECT_EQ(DecodeError(shortOuter), SnmpBadEncoding);

    Bytes badPduTag = good;
    // Index 13 follows the 2-byte outer header, the 3-byte version and the 8-byte community.
    // SNMP's PDU tags run from 0xA0 to 0xA8, so 0xA9 names no PDU.
    badPduTag[13] = 0xA9;
    EXPECT_EQ(DecodeError(badPduTag), SnmpBadEncoding);

    Bytes badVersionTag = good;
    badVersionTag[2] = 0x41;
    EXPECT_EQ(DecodeError(badVersionTag), SnmpBadEncoding);

    Bytes badCommunityTag = good;
    badCommunityTag[5] = 0x44;
    EXPECT_EQ(DecodeError(badCommunityTag), SnmpBadEncoding);

    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(DecodeError(longer), SnmpBadEncoding);

    SnmpPdu pdu;
    EXPECT_THROW(pdu.Decode(nullptr, 0), SnmpExceptions);
    // Zeros are no valid message either, so getting SnmpBadArgument and not SnmpBadEncoding shows
    // that the size is judged before the contents.
    Bytes huge(65537, 0);
    try {
        pdu.Decode(huge.data(), huge.size());
        ADD_FAILURE();
    } catch (SnmpExceptions e) {
        EXPECT_EQ(e, SnmpBadArgument);
    }
    try {
        pdu.GetVarBind(0);
        ADD_FAILURE();
    } catch (SnmpExceptions e) {
        EXPECT_EQ(e, SnmpBadArgument);
    }
}

TEST(SnmpPdu, AFailedDecodeKeepsWhatCameBefore)
{
    Bytes wire = Hex(kSnmpGetPacket);
    // The lengths all stay right, so decoding gets through the header and the first binding before
    // it throws. Those parts remain in pdu, which means filled-in fields are no sign that a decode
    // succeeded.
    wire[wire.size() - 2] = 0x99; // the second binding's value tag
    SnmpPdu pdu;
    EXPECT_THROW(pdu.Decode(wire.data(), wire.size()), SnmpExceptions);
    EXPECT_EQ(pdu.GetRequestId(), 0x139A6878);
    EXPECT_EQ(pdu.GetVarBindCount(), 1);
}

TEST(SnmpPdu, EveryTruncationAndByteChangeIsRefusedCleanly)
{
    const Bytes wire = SampleTrap().Encode();
    for (std::size_t n = 0; n < wire.size(); ++n) {
        Bytes prefix(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n));
        // An empty vector may have a null data(). Reserving a byte gives the n = 0 case a real
        // pointer with size 0, unlike the null pointer tried in RefusesMalformedMessages.
        prefix.reserve(prefix.size() + 1);
        EXPECT_NE(DecodeError(prefix), 0) << n;
    }
    // Each byte swapped for values that upset lengths and tags: a clean refusal or a decode.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // As a length, 0x7F is the largest short form, 0x80 the indefinite form, and 0x81 to 0x83
        // announce one to three length bytes. Some swaps leave a valid message, for example inside
        // the 200 letters, so 0 is accepted too.
        for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x83, 0xFF}) {
            Bytes changed = wire;
            changed[i] = v;
            const int e = DecodeError(changed);
            EXPECT_TRUE(e == 0 || e == SnmpBadEncoding || e == SnmpBadArgument) << i << " " << int(v);
        }
    }
}

TEST(SnmpPdu, PacketsOfTheStandardToolsWriteBackByteForByte)
{
    if (!snmptest::HaveTool("snmpget") || !snmptest::HaveTool("snmptrap"))
        GTEST_SKIP() << "net-snmp tools are not installed";
    // The commands cover Get, GetNext, GetBulk and both trap formats, with a negative integer
    // among the values. Nobody answers the requests, so "-r 0 -t 1" makes those tools give up
    // after one try of a second. "@" stands for the target address.
    const std::vector<std::vector<std::string>> commands = {
        {"snmpget", "-v2c", "-c", "dadure", "-r", "0", "-t", "1", "@", "1.3.6.1.4.1.32473.1.2.1.0",
         "1.3.6.1.4.1.32473.1.3.1.1.1.0"},
        {"snmpgetnext", "-v2c", "-c", "dadure", "-r", "0", "-t", "1", "@", "1.3.6.1.4.1.32473.1.4.1.1.1"},
        {"snmpbulkget", "-v2c", "-c", "dadure", "-r", "0", "-t", "1", "-Cn1", "-Cr7", "@", "1.3.6.1.2.1.1.3",
         "1.3.6.1.4.1.32473.1.3.1.1.2"},
        {"snmptrap", "-v2c", "-c", "dadure", "@", "4200", "1.3.6.1.4.1.32473.1.1.0.1", "1.3.6.1.4.1.32473.1.1.1.1",
         "i", "1", "1.3.6.1.4.1.32473.1.1.1.4", "i", "-7"},
        {"snmptrap", "-v1", "-c", "dadure", "@", "1.3.6.1.4.1.32473", "192.0.2.9", "6", "2", "77",
         "1.3.6.1.4.1.32473.1.1.1.1", "i", "1"},
    };
    // Messages under 128 bytes: the tools write longer lengths as 81 xx, which is read but
    // written back as 82 00 xx.
    for (const auto& command : commands) {
        const Bytes wire = CaptureFrom([&](int port) {
            // The port is known only once CaptureFrom has bound its socket, so "@" is replaced
            // here, in a copy that leaves the command list unchanged.
            std::vector<std::string> args(command.begin() + 1, command.end());
            for (std::string& a : args)
                if (a == "@")
                    a = "udp:127.0.0.1:" + std::to_string(port);
            snmptest::RunTool(command[0], args, std::chrono::seconds(10));
        });
        ASSERT_FALSE(wire.empty()) << command[0];
        SnmpPdu pdu;
        pdu.Decode(wire.data(), wire.size());
        EXPECT_EQ(ToHex(pdu.Encode()), ToHex(wire)) << command[0];
    }
}
