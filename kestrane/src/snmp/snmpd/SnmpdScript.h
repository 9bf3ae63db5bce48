#pragma once

#include "kestrane/src/snmp/SnmpBss.h"
#include "kestrane/src/snmp/SnmpChannel.h"
#include "kestrane/src/snmp/SnmpChannelSummary.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <ctime>
#include <istream>
#include <string>
#include <vector>

// A scripted stand-in for the analysis library's device streams: channels, channel summaries,
// Wi-Fi networks and a timeline of interferers coming up and going down. One statement a line,
// '#' starts a comment:
//   init <seconds since 1970>
//   channel <runtime id> name=<short name> [follows=<runtime id>] [unmonitored]
//   summary <runtime id> [center=<Hz>] [interference=<dBm>] [duty=<%>] [inNetwork=<n>]
//           [inNetworkPower=<dBm>] [sir=<dB>] [active=0|1] [maxPower=<dBm>] [interferers=<n>]
//           [outOfNetwork=<n>] [other=<n>] [adHoc=<n>] [overlapping=<n>] [interfererDuty=<%>]
//   bss <id> power=<dBm> bssid=<aa:bb:cc:dd:ee:ff> [down]
//   at <seconds from the start>
//   up <unique id> [class=<n>] [category=<n>] [power=<dBm>] [channels=<id,id,...>] [duty=<%>]
//      [type="<text>"] [network="<text>"] [modulation=<n>] [center=<kHz>] [bandwidth=<kHz>]
//      [pps=<n>] [period=<us>] [pll=<fraction>] [deviation=<n>] [symbolRate=<n>] [bits=<n>]
//      [guard=<n>] [papr=<dB>] [duration=<us>] [phase=<us>]
//   down <unique id>
// Numbers may be decimal or, with 0x, hexadecimal.
class SnmpdScript {
public:
    struct Channel {
        int runtimeId = 0;
        SnmpChannel channel;
        bool monitored = true;
    };
    struct Event {
        double atSeconds = 0;       // offset from the start
        SnmpInterferer interferer;  // status 0 for a "down"
    };

    // False with a message naming the line on anything it cannot read.
    bool Parse(std::istream& in, std::string& error);

    time_t initTime = 0;
    std::vector<Channel> channels;
    std::vector<SnmpChannelSummary> summaries;
    std::vector<SnmpBss> networks;
    std::vector<Event> events; // in script order, times never decreasing
};
