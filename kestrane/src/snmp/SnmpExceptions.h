#pragma once

// The SNMP engine reports every failure by throwing one of these values; it throws nothing else
// of its own.
enum SnmpExceptions : int {
    SnmpBadArgument = 1,      // null data, a length or index out of range
    SnmpBadEncoding = 2,      // malformed or unsupported encoding, invalid OID text, unknown value type
    SnmpWrongType = 4,        // a typed getter called on a binding of another type
    SnmpNoRoom = 8,           // the encoding does not fit the output area
    SnmpResourceFailure = 9,  // a thread or lock could not be made
    SnmpOutOfMemory = 12,     // an allocation failed
    SnmpAlreadyStarted = 23,  // a port opened after the receive thread started
    SnmpNoNetwork = 25,       // the socket layer failed, or the host has no IPv4 address
    SnmpNotStarted = 34,      // send or receive before the receive thread started
    SnmpLockFailed = 35,      // waiting on a lock failed
};
