/*
 * Collects the numbers that the wire code and the test peer both build and check records with, so
 * that each has a single definition. The Poll, Ping and master announcement types come from their
 * own message types; the rest are spelled out here. Two small helpers split a record type into its
 * class and module bits.
 */
#pragma once

#include "common/NsiMasterAnnouncement.h"
#include "common/NsiPing.h"
#include "common/NsiPoll.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qeb {

// Fixed values of the NSI protocol that both ends must agree on.
struct NsiProtocol {
    // Opens each direction of a connection once, before the first record.
    static constexpr std::array<uint8_t, 8> preamble{0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};

    // Two bytes of length, then two bytes of type; the length counts these four bytes too.
    static constexpr size_t headerLength = 4;
    static constexpr size_t maxRecordLength = 65535;
    // One byte more than maxRecordLength, so the longest possible record fits whole.
    static constexpr size_t receiveBufferSize = 65536;

    // Record types used by the session itself.
    static constexpr uint16_t typePoll = NsiPoll::type;
    static constexpr uint16_t typePing = NsiPing::type;
    static constexpr uint16_t typeConnCmd = 0x0001;
    static constexpr uint16_t typePollResponse = NsiPoll::Answer::type;
    static constexpr uint16_t typeConnRsp = 0x0101;
    static constexpr uint16_t typeConn3 = 0x0201;
    static constexpr uint16_t typeSysSign = 0x0202;
    static constexpr uint16_t typeSystemFault = 0x0204;
    static constexpr uint16_t typeMasterAnnouncement = NsiMasterAnnouncement::type;

    static constexpr uint16_t connCmdLength = 100;
    static constexpr uint16_t connRspLength = 40;
    static constexpr uint16_t conn3Length = 16;
    static constexpr uint16_t sysSignLength = 16;
    static constexpr uint16_t pingLength = NsiPing::length;
    // An HMAC-MD5 digest has 16 bytes but only the first 12 travel, which makes a SYSSIGN 4 + 12 =
    // 16 bytes long.
    static constexpr size_t signatureBytes = 12;
    static constexpr size_t nonceBytes = 16;
    static constexpr size_t probeMinAnswer = 52;

    static constexpr uint32_t versionMin = 0x01000001;
    static constexpr uint32_t versionMax = 0x01020001;
    static constexpr uint32_t versionSlaves = 0x01010000;

    static constexpr uint16_t statusSessionLimit = 0x0F01;
    static constexpr uint16_t statusKicked = 0x0F08;
    static constexpr uint16_t statusOutOfResources = 0x2F13;
    static constexpr uint16_t statusConnectionClosed = 0xFFFF;

    static constexpr uint16_t defaultPort = 37540;

    // Takes bits 8 to 11, so 0x0101 gives 1 and 0x0001 gives 0.
    static uint16_t recordClass(uint16_t type) { return static_cast<uint16_t>((type >> 8) & 0xF); }
    static uint16_t recordModule(uint16_t type) { return static_cast<uint16_t>(type >> 12); }
};

} // namespace qeb
