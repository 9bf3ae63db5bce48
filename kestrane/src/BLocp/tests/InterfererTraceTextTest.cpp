/*
 * Compares the trace text of interferer records with exact expected strings, spelling and spacing
 * included. A table pairs each record and label with its lines, and one loop formats every case
 * with the same channel lookup, naming the case on a mismatch.
 */
#include "kestrane/src/BLocp/InterfererTraceText.h"

#include <gtest/gtest.h>

namespace {

// Channels 1 and 6 are monitored; 99 is not and is left out of the channel list.
std::optional<std::wstring> Monitored(int runtimeId)
{
    if (runtimeId == 1)
        return L"1";
    if (runtimeId == 6)
        return L"6";
    return std::nullopt;
}

SnmpInterferer Oven()
{
    // dutyCycle stays unset, which the text shows as (n) with 0.000000; the duty cycle case sets
    // it on its own copy. The low 32 bits of uniqueId equal instanceId.
    SnmpInterferer i;
    i.instanceId = 0x2a;
    i.uniqueId = 0x30000002aULL;
    i.avgPower = -61.5f;
    i.channelCount = 3;
    i.channels = {1, 99, 6};
    i.statusTime = 0x6763a1b0;
    i.status = 1;
    i.classifierId = 3;
    i.categoryId = 7;
    return i;
}

TEST(InterfererTraceTextTest, TwoLinesPerInterfererAndOneForAMissingRecord)
{
    SnmpInterferer withDuty = Oven();
    withDuty.dutyCycle = 27.5f;
    SnmpInterferer noChannels = Oven();
    noChannels.channelCount = 0;
    noChannels.channels.clear();
    const SnmpInterferer oven = Oven();
    struct Case {
        const char* name;
        const SnmpInterferer* interferer;
        const char* label;
        std::vector<std::string> lines;
    };
    // count prints channelCount, not the number of channels listed: Oven has 3, yet only 1 and 6
    // follow because the lookup returns nothing for 99. A null label falls back to the default
    // prefix. -61.5 and 27.5 are exact in binary, so their six decimals are stable.
    const Case cases[] = {
        {"no record", nullptr, "Gone:", {"Gone:: <NIL> Intererer\n"}},
        {"no record, no label", nullptr, nullptr, {"Inteferer: <NIL> Intererer\n"}},
        {"monitored channels only, no duty cycle", &oven, "Notifying updated interf:",
         {"Notifying updated interf:  : instance=0000002a, uniqueID=30000002a, avgPower=-61.500000, channels={count=3,1,6,}\n",
          "Notifying updated interf: (continued): instance=0000002a, statustime=6763a1b0, status=1, dutyCycle(n)=0.000000, "
          "classifier=3, category=7\n"}},
        {"duty cycle", &withDuty, nullptr,
         {"Inteferer  : instance=0000002a, uniqueID=30000002a, avgPower=-61.500000, channels={count=3,1,6,}\n",
          "Inteferer (continued): instance=0000002a, statustime=6763a1b0, status=1, dutyCycle(y)=27.500000, "
          "classifier=3, category=7\n"}},
        {"no channels", &noChannels, "X",
         {"X  : instance=0000002a, uniqueID=30000002a, avgPower=-61.500000, channels={count=0,}\n",
          "X (continued): instance=0000002a, statustime=6763a1b0, status=1, dutyCycle(n)=0.000000, classifier=3, "
          "category=7\n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InterfererTraceText::Lines(c.interferer, c.label, Monitored), c.lines) << c.name;
}

} // namespace
