/*
 * Checks two lookups from 16-bit codes to text: message types to a name plus a class, and status
 * codes to a phrase. A code without an entry is expected back as four hex digits, not as an error.
 */
#include "serverLib/Qeb/wire/NsiNames.h"

#include <gtest/gtest.h>

using qeb::nsiStatusText;
using qeb::nsiTypeName;

TEST(NsiNames, TypeNamesShareOneRowPerModuleAndCode)
{
    struct Case {
        uint16_t type;
        const char* name;
        const char* cls;
    } cases[] = {
        {0x2111, "MonitorBand", "Response"}, {0x2011, "MonitorBand", "Command"},
        {0x2211, "MonitorBand", "Stream"},   {0x221E, "201E", "Stream"},
        {0x0206, "KickOrMaster", "Stream"},  {0x0301, "0001", "????"},
        {0x0000, "Poll", "Command"},         {0x4105, "APList", "Response"},
        {0x2226, "FastRss", "Stream"},       {0x101A, "GetZip", "Command"},
    };
    for (const auto& c : cases) {
        std::string cls;
        EXPECT_EQ(nsiTypeName(c.type, &cls), c.name) << std::hex << c.type;
        EXPECT_EQ(cls, c.cls) << std::hex << c.type;
    }
    // The class output is optional.
    EXPECT_EQ(nsiTypeName(0x2013), "HwFFT");
}

TEST(NsiNames, StatusTextsAndHexFallback)
{
    EXPECT_EQ(nsiStatusText(0x0F08), "Kicked Off");
    EXPECT_EQ(nsiStatusText(0x0000), "Command accepted");
    EXPECT_EQ(nsiStatusText(0x2F13), "Out of Resources");
    EXPECT_EQ(nsiStatusText(0xFFFF), "Connection Closed");
    EXPECT_EQ(nsiStatusText(0x1234), "1234");
    EXPECT_EQ(nsiStatusText(0x00AB), "00AB");
}
