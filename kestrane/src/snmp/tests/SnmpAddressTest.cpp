/*
 * Checks that dotted IPv4 text is parsed or refused with SnmpBadArgument, and that the host can
 * find its own address and look up names.
 */
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpExceptions.h"

#include <gtest/gtest.h>

TEST(SnmpAddress, DottedTextParses)
{
    using A = std::array<uint8_t, 4>;
    EXPECT_EQ(SnmpAddress::ParseDottedIPv4("192.0.2.7"), (A{192, 0, 2, 7}));
    EXPECT_EQ(SnmpAddress::ParseDottedIPv4("255.255.255.255"), (A{255, 255, 255, 255}));
    // Empty parts before a dot read as 0, but the empty last part of "1.2.3." is refused.
    EXPECT_EQ(SnmpAddress::ParseDottedIPv4("..1.2"), (A{0, 0, 1, 2}));
    for (const char* bad : {"1.2.3", "1.2.3.", "1.2.3.256", "1.2.3.4.5", "1.2.3.4 ", "a.b.c.d", "", "host.example"}) {
        try {
            SnmpAddress::ParseDottedIPv4(bad);
            ADD_FAILURE() << bad;
        } catch (SnmpExceptions e) {
            EXPECT_EQ(e, SnmpBadArgument) << bad;
        }
    }
}

TEST(SnmpAddress, TheHostHasAnAddress)
{
    const auto address = SnmpAddress::GetLocalIPv4Address();
    EXPECT_NE(address, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    std::array<uint8_t, 4> resolved{};
    int error = 0;
    EXPECT_TRUE(SnmpAddress::ResolveIPv4("localhost", resolved, error));
    EXPECT_EQ(resolved[0], 127);
    EXPECT_FALSE(SnmpAddress::ResolveIPv4("no-such-host.invalid", resolved, error));
}
