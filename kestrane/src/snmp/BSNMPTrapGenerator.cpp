/*
 * Builds and sends the SNMP traps that raise and clear an interferer alarm. Both kinds take the
 * same path: check that a community is set, turn the target into an address, collect the bindings,
 * then send them over a UDP session opened for that one trap. The alarm carries what is known of
 * the interferer, the filter's results and the strongest networks, while the clear carries just
 * enough to identify the device. Failures while building or sending are traced and come back as
 * false.
 */
#include "kestrane/src/snmp/BSNMPTrapGenerator.h"

#include "common/TextCodec.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpAddress.h"
#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpNumbers.h"
#include "kestrane/src/snmp/SnmpPdu.h"
#include "kestrane/src/snmp/SnmpRequestIdCounter.h"
#include "kestrane/src/snmp/SnmpUdpSession.h"

#include <exception>

namespace {

// An SNMPv2 notification has to begin with these two bindings in this order, so both binding lists
// start with them.
const char* const kSysUpTime = "1.3.6.1.2.1.1.3.0";
const char* const kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";

// String ids of the modulation texts by modulation code 0 to 10.
constexpr int kModulationStrings[] = {623, 650, 669, 670, 671, 651, 652, 653, 654, 655, 656};
// The same text as code 0 in the table above, used for codes outside 0 to 10.
constexpr int kUnknownModulation = 623;
constexpr int kNoChannels = 372;
constexpr int kRangeJoin = 405;
constexpr int kGroupSeparator = 406;

unsigned long long Uid(uint64_t id)
{
    return static_cast<unsigned long long>(id);
}

SnmpVarBind Integer(const std::string& oid, int64_t value)
{
    SnmpVarBind bind(oid, SnmpVarBind::kInteger);
    // A negative value keeps its meaning when read as signed: -72 travels as 0xFFFFFFB8. A 64-bit
    // unique id loses its upper half.
    bind.SetNumber(static_cast<uint32_t>(value)); // integers travel as their low 32 bits
    return bind;
}

SnmpVarBind Octets(const std::string& oid, const uint8_t* bytes, std::size_t count)
{
    SnmpVarBind bind(oid, SnmpVarBind::kOctetString);
    bind.SetValueOctets(bytes, count);
    return bind;
}

// UTF-8 of the text, cut at a character boundary to fit the text buffer.
SnmpVarBind Text(const std::string& oid, const std::wstring& text)
{
    std::string utf8 = common::TextCodec::toUtf8(text);
    if (utf8.size() > BSNMPTrapGenerator::kTextBytes) {
        std::size_t cut = BSNMPTrapGenerator::kTextBytes;
        // utf8[cut] is the first byte to be dropped. While it is a continuation byte the cut would
        // split a character, so it moves back to that character's first byte and the whole
        // character goes. The index is valid because the text is longer than the limit.
        while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.resize(cut);
    }
    return Octets(oid, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

SnmpVarBind UpTime(time_t now, time_t since)
{
    SnmpVarBind bind(kSysUpTime, SnmpVarBind::kTimeTicks);
    // Time ticks are hundredths of a second, so 90 seconds become 9000. A clock at or before the
    // start gives 0 instead of a huge unsigned number, and the 32-bit value wraps after about 497
    // days.
    const int64_t seconds = now > since ? static_cast<int64_t>(now - since) : 0;
    bind.SetNumber(static_cast<uint32_t>(seconds * 100));
    return bind;
}

// Target texts come from the settings file; keep control bytes out of the trace.
std::string Printable(const std::string& text)
{
    std::string out;
    // Reading the bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8
    // text passes unchanged. A tab comes out as \x09.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Keeps references to the console and the settings, so both must outlive the generator. Port,
// community and enterprise number are read from the settings again for each trap.
BSNMPTrapGenerator::BSNMPTrapGenerator(SnmpConsole& console, const BSettingsContainerSNMP& settings,
                                       uint16_t sourcePort)
    : console_(console), settings_(settings), sourcePort_(sourcePort)
{
}

std::string BSNMPTrapGenerator::Oid(const std::string& suffix) const
{
    // The suffix brings its own leading dot: with number 9999, ".1.1.1.3" gives
    // 1.3.6.1.4.1.9999.1.1.1.3. A negative number selects the default, while 0 is used as it is.
    const int n = settings_.GetEnterpriseNumber();
    return "1.3.6.1.4.1." + std::to_string(n >= 0 ? n : BSettingsContainerSNMP::kDefaultEnterprise) + suffix;
}

std::wstring BSNMPTrapGenerator::ChannelListText(const SnmpInterferer& interferer)
{
    if (interferer.channelCount == 0)
        return console_.LoadResString(kNoChannels);
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(interferer.channelCount, 0)), interferer.channels.size());
    std::wstring text;
    bool firstGroup = true;
    std::size_t i = 0;
    // Each pass writes one group of successive channels. If 1, 2 and 3 follow each other and 6
    // stands apart, the result is 1, the range text, 3, the separator and 6.
    while (i < count) {
        const auto first = console_.FindMonitoredChannel(interferer.channels[i]);
        ++i;
        if (!first)
            continue;
        SnmpChannel last = *first;
        std::size_t length = 1;
        while (i < count) {
            const auto next = console_.FindMonitoredChannel(interferer.channels[i]);
            // Each candidate is compared with the latest member of the group, not the first. On a
            // break i stays where it is, so the outer loop looks at that channel again, either to
            // start a new group or to skip it as unknown.
            if (!next || !next->FollowsChannel(last.id))
                break;
            last = *next;
            ++length;
            ++i;
        }
        // A separator between groups, never in front of the first one written.
        if (!firstGroup)
            text += console_.LoadResString(kGroupSeparator);
        firstGroup = false;
        text += first->leastName;
        if (length > 1)
            text += console_.LoadResString(kRangeJoin) + last.leastName;
    }
    return text;
}

std::vector<SnmpVarBind> BSNMPTrapGenerator::AlarmBindings(const InterfererAlarmEntry& entry,
                                                           const SnmpInterferer& i,
                                                           const std::array<uint8_t, 4>& localAddress)
{
    const auto analysis = console_.GetAnalysis();
    // The same start time feeds the uptime and object 3, so the two agree within a trap. The
    // entry's own time serves when there is no analysis.
    const time_t initTime = analysis ? analysis->GetInitTime() : entry.initTime;
    const std::string item = ".1.1.1.";
    // The objects are not added in numerical order, and those without a value are left out, so a
    // receiver has to find them by OID and not by position.
    auto object = [&](int n) { return Oid(item + std::to_string(n)); };

    std::vector<SnmpVarBind> b;
    b.push_back(UpTime(console_.GetPlaybackTime(), initTime));
    SnmpVarBind trapOid(kSnmpTrapOid, SnmpVarBind::kObjectId);
    trapOid.SetValueText(Oid(".1.1.0.1"));
    b.push_back(trapOid);
    b.push_back(Integer(object(1), 1));
    b.push_back(Octets(object(2), localAddress.data(), localAddress.size()));
    b.push_back(Integer(object(3), initTime));
    b.push_back(Integer(object(4), static_cast<int64_t>(i.uniqueId)));
    b.push_back(Text(object(15), i.deviceTypeText));
    b.push_back(Integer(object(21), SnmpNumbers::Round(i.avgPower)));
    if (!i.networkText.empty())
        b.push_back(Text(object(24), i.networkText));
    // -1 leaves the object out, while a code outside the table, such as 11, is sent with the
    // unknown text.
    if (i.modulation != -1) {
        const int id = i.modulation >= 0 && i.modulation <= 10 ? kModulationStrings[i.modulation] : kUnknownModulation;
        b.push_back(Text(object(27), console_.LoadResString(id)));
    }
    if (i.pulsesPerSecond)
        b.push_back(Integer(object(25), *i.pulsesPerSecond));
    if (i.periodUs)
        b.push_back(Integer(object(34), *i.periodUs));
    if (i.bandwidthKhz)
        b.push_back(Integer(object(20), *i.bandwidthKhz));
    if (i.centerFrequencyKhz)
        b.push_back(Integer(object(19), *i.centerFrequencyKhz));
    // -1 leaves the object out, but 0 is sent, as the text for no channels.
    if (i.channelCount != -1)
        b.push_back(Text(object(23), ChannelListText(i)));
    if (i.dutyCycle)
        b.push_back(Integer(object(22), SnmpNumbers::Round(*i.dutyCycle)));
    if (i.symbolRate)
        b.push_back(Integer(object(30), *i.symbolRate));
    if (i.guard)
        b.push_back(Integer(object(32), *i.guard));
    // These three values are sent only where the filter marked the check as applied, because
    // otherwise it did not fill them in.
    if (entry.apChannelChecked)
        b.push_back(Integer(object(16), entry.filterChannel));
    if (entry.dutyCycleChecked)
        b.push_back(Integer(object(17), entry.channelDutyCycle));
    if (entry.powerChecked)
        b.push_back(Integer(object(18), entry.channelPower));
    // The value is sent as an integer in millionths: 0.25 becomes 250000.
    if (i.pllError)
        b.push_back(Integer(object(28), SnmpNumbers::Truncate(double(*i.pllError) * 1000000.0)));
    if (i.freqDeviation)
        b.push_back(Integer(object(29), *i.freqDeviation));
    if (i.bitsPerSymbol)
        b.push_back(Integer(object(31), *i.bitsPerSymbol));
    // The phase and the pulse duration are plain numbers, so here 0 stands for no value.
    if (i.phaseUs != 0)
        b.push_back(Integer(object(35), i.phaseUs));
    if (i.pulseDurationUs != 0)
        b.push_back(Integer(object(26), i.pulseDurationUs));
    if (i.papr)
        b.push_back(Integer(object(33), SnmpNumbers::Round(*i.papr)));
    // Each network takes two object numbers, 5 and 6 for the first up to 13 and 14 for the fifth.
    // A sixth would run into 15 and 16, which already carry the device type and the filter
    // channel.
    for (std::size_t ap = 0; ap < entry.topAps.size() && ap < 5; ++ap) {
        const TopApEntry& t = entry.topAps[ap];
        const int n = 5 + 2 * static_cast<int>(ap);
        b.push_back(Octets(object(n), t.bssid.data(), t.bssid.size()));
        b.push_back(Integer(object(n + 1), SnmpNumbers::Round(t.avgPower)));
        console_.Tracef("Top power AP %d mac=%02X:%02X:%02X:%02X:%02X:%02X power=%f\n", static_cast<int>(ap) + 1,
                        t.bssid[0], t.bssid[1], t.bssid[2], t.bssid[3], t.bssid[4], t.bssid[5],
                        static_cast<double>(t.avgPower));
    }
    return b;
}

// Repeats objects 1 to 4 of the alarm, so a station can match the clear to its alarm by the unique
// id in object 4. The times come from the entry alone, and the trap OID ends in 2 where the
// alarm's ends in 1.
std::vector<SnmpVarBind> BSNMPTrapGenerator::ClearBindings(const InterfererAlarmEntry& entry,
                                                           const std::array<uint8_t, 4>& localAddress)
{
    std::vector<SnmpVarBind> b;
    b.push_back(UpTime(console_.GetPlaybackTime(), entry.initTime));
    SnmpVarBind trapOid(kSnmpTrapOid, SnmpVarBind::kObjectId);
    trapOid.SetValueText(Oid(".1.1.0.2"));
    b.push_back(trapOid);
    b.push_back(Integer(Oid(".1.1.1.1"), 1));
    b.push_back(Octets(Oid(".1.1.1.2"), localAddress.data(), localAddress.size()));
    b.push_back(Integer(Oid(".1.1.1.3"), entry.initTime));
    b.push_back(Integer(Oid(".1.1.1.4"), static_cast<int64_t>(entry.uniqueId)));
    return b;
}

bool BSNMPTrapGenerator::HasCommunity()
{
    if (!settings_.GetCommunity().empty())
        return true;
    // An unreadable community also arrives here as an empty one, so the trace tells the two cases
    // apart for whoever has to correct the settings.
    console_.Trace(settings_.IsCommunityUnreadable()
                       ? "SNMP trap not sent: the stored community could not be decrypted.\n"
                       : "SNMP trap not sent: no community is set.\n");
    return false;
}

bool BSNMPTrapGenerator::ResolveTarget(const std::wstring& target, const char* kind, uint32_t& address)
{
    const std::string text = common::TextCodec::toUtf8(target);
    try {
        // Parsing throws when the text is not a dotted address. That is no failure yet, so the
        // exception is swallowed and the text is tried as a host name below.
        address = SnmpAddress::ToNetworkWord(SnmpAddress::ParseDottedIPv4(text));
        return true;
    } catch (SnmpExceptions) {
    }
    // Not a dotted address: a host name, looked up for each trap.
    std::array<uint8_t, 4> resolved{};
    int error = 0;
    // An empty target skips the lookup and goes straight to the failure trace, with no lookup
    // error to report.
    if (!text.empty()) {
        if (SnmpAddress::ResolveIPv4(text, resolved, error)) {
            address = SnmpAddress::ToNetworkWord(resolved);
            return true;
        }
        console_.Tracef("SNMP - Failed to retrieve HostName - error %d.\n", error);
    }
    console_.Tracef("SNMP %s trap IP Address failure for: %s.\n", kind, Printable(text).c_str());
    return false;
}

bool BSNMPTrapGenerator::SendTrap(uint32_t address, const std::vector<SnmpVarBind>& bindings)
{
    const int port = settings_.GetTrapPort();
    // The port is checked before it is narrowed to 16 bits, where 65536 would turn into 0. The
    // exception is caught in SendAlarmTrap or SendClearTrap and becomes a false result.
    if (port <= 0 || port > 65535)
        throw SnmpBadArgument;
    SnmpUdpSession session;
    // The port has to be open before the session is started and the PDU sent, and SendPdu needs
    // the value returned here. The session is a local object, so each trap has its own.
    const uint16_t local = session.OpenPort(sourcePort_, true);
    session.Start();
    SnmpPdu pdu;
    // On the wire, version 1 means SNMPv2c, the version that goes with the v2 trap type set below.
    pdu.SetVersion(1);
    pdu.SetCommunity(settings_.GetCommunity());
    pdu.SetPduType(SnmpPdu::kTrapV2);
    pdu.SetRequestId(NextSnmpRequestId());
    for (const SnmpVarBind& bind : bindings)
        pdu.AddVarBind(bind);
    return session.SendPdu(local, address, static_cast<uint16_t>(port), pdu);
}

bool BSNMPTrapGenerator::SendAlarmTrap(const std::wstring& target, const InterfererAlarmEntry& entry,
                                       const SnmpInterferer& interferer)
{
    console_.Tracef("SNMP Alarm trap for %llx.\n", Uid(interferer.uniqueId));
    uint32_t address = 0;
    // The community is checked first, so without one no host name is looked up.
    if (!HasCommunity() || !ResolveTarget(target, "Alarm", address))
        return false;
    try {
        // The bindings are built inside the try as well, so an exception from the local address or
        // a text conversion ends in a trace and false, like a failed send.
        return SendTrap(address, AlarmBindings(entry, interferer, SnmpAddress::GetLocalIPv4Address()));
    } catch (SnmpExceptions e) {
        console_.Tracef("SNMP trap generation exception %d.\n", static_cast<int>(e));
    } catch (const std::exception&) {
        console_.Trace("SNMP trap generation exception.\n");
    }
    return false;
}

// Works from the entry alone, so the interferer itself need not be at hand when its alarm is
// cleared.
bool BSNMPTrapGenerator::SendClearTrap(const std::wstring& target, const InterfererAlarmEntry& entry)
{
    console_.Tracef("SNMP Clear trap for %llx.\n", Uid(entry.uniqueId));
    uint32_t address = 0;
    if (!HasCommunity() || !ResolveTarget(target, "Clear", address))
        return false;
    try {
        return SendTrap(address, ClearBindings(entry, SnmpAddress::GetLocalIPv4Address()));
    } catch (SnmpExceptions e) {
        console_.Tracef("SNMP trap clear generation exception %d.\n", static_cast<int>(e));
    } catch (const std::exception&) {
        console_.Trace("SNMP trap clear generation exception.\n");
    }
    return false;
}
