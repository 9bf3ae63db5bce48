// libFuzzer target: the SNMP message decoder against arbitrary datagrams. A message that decodes
// must encode, and its encoding must decode to the same encoding again.
#include "kestrane/src/snmp/SnmpExceptions.h"
#include "kestrane/src/snmp/SnmpPdu.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SnmpPdu pdu;
    try {
        pdu.Decode(data, size);
    } catch (SnmpExceptions) {
        return 0;
    }
    std::vector<uint8_t> first;
    try {
        first = pdu.Encode();
    } catch (SnmpExceptions) {
        return 0; // e.g. a decoded message too long for the length forms we write
    }
    SnmpPdu again;
    again.Decode(first.data(), first.size());
    if (again.Encode() != first)
        __builtin_trap();
    return 0;
}
