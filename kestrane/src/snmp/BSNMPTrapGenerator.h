#pragma once

#include "kestrane/src/snmp/InterfererAlarmEntry.h"
#include "kestrane/src/snmp/SnmpInterferer.h"
#include "kestrane/src/snmp/SnmpVarBind.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class BSettingsContainerSNMP;
class SnmpConsole;

// Builds and sends the SNMPv2c alarm and clear traps for one interferer to the management
// station, each through a UDP session of its own.
class BSNMPTrapGenerator {
public:
    static constexpr uint16_t kSourcePort = 10000; // first local port tried
    static constexpr std::size_t kTextBytes = 199; // longest text binding, UTF-8 bytes

    // sourcePort: the first local port the trap sessions try (the next free one is taken).
    BSNMPTrapGenerator(SnmpConsole& console, const BSettingsContainerSNMP& settings,
                       uint16_t sourcePort = kSourcePort);
    virtual ~BSNMPTrapGenerator() = default;

    // True only when the trap went out whole; every failure is traced.
    bool SendAlarmTrap(const std::wstring& target, const InterfererAlarmEntry& entry,
                       const SnmpInterferer& interferer);
    bool SendClearTrap(const std::wstring& target, const InterfererAlarmEntry& entry);

    // The bindings of the two traps, in their wire order.
    std::vector<SnmpVarBind> AlarmBindings(const InterfererAlarmEntry& entry, const SnmpInterferer& interferer,
                                           const std::array<uint8_t, 4>& localAddress);
    std::vector<SnmpVarBind> ClearBindings(const InterfererAlarmEntry& entry,
                                           const std::array<uint8_t, 4>& localAddress);
    // The interferer's channels as the console writes them ("1-3, 6").
    std::wstring ChannelListText(const SnmpInterferer& interferer);

private:
    // False (traced) when there is no community to send: a trap with an empty one would be a
    // trap nobody asked for.
    bool HasCommunity();
    // The target's address; false (traced) when it has none.
    bool ResolveTarget(const std::wstring& target, const char* kind, uint32_t& address);
    bool SendTrap(uint32_t address, const std::vector<SnmpVarBind>& bindings);
    std::string Oid(const std::string& suffix) const;

    SnmpConsole& console_;
    const BSettingsContainerSNMP& settings_;
    uint16_t sourcePort_;
};
