/*
 * Fills the registry with one entry per buffer type, each pairing an OID prefix with a factory.
 * Every factory captures its own copy of the enterprise text, so it does not depend on this
 * object's lifetime.
 */
#include "kestrane/src/snmp/SnmpMib.h"

#include "kestrane/src/snmp/BSnmpChannelBuffer.h"
#include "kestrane/src/snmp/BSnmpInterfererBuffer.h"
#include "kestrane/src/snmp/BSnmpSessionBuffer.h"

SnmpMib::SnmpMib(uint32_t enterpriseNumber) : enterprise_("1.3.6.1.4.1." + std::to_string(enterpriseNumber))
{
    const std::string e = enterprise_;
    registry_.push_back({e + ".1.3.1", [e](SnmpConsole& c) { return std::make_unique<BSnmpChannelBuffer>(c, e); }});
    registry_.push_back(
        {e + ".1.4.1", [e](SnmpConsole& c) { return std::make_unique<BSnmpInterfererBuffer>(c, e); }});
    registry_.push_back({e + ".1.2", [e](SnmpConsole& c) { return std::make_unique<BSnmpSessionBuffer>(c, e); }});
}
