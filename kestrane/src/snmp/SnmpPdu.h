#pragma once

#include "kestrane/src/snmp/SnmpVarBind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One SNMP message: version, community and one PDU with its bindings. For the SNMPv1 trap
// (type 0xA4) the request id, error status and error index hold the time stamp, the generic
// trap and the specific trap.
class SnmpPdu {
public:
    static constexpr uint8_t kGetRequest = 0xA0;
    static constexpr uint8_t kGetNextRequest = 0xA1;
    static constexpr uint8_t kGetResponse = 0xA2;
    static constexpr uint8_t kSetRequest = 0xA3;
    static constexpr uint8_t kTrapV1 = 0xA4;
    static constexpr uint8_t kGetBulkRequest = 0xA5;
    static constexpr uint8_t kInformRequest = 0xA6;
    static constexpr uint8_t kTrapV2 = 0xA7;
    static constexpr uint8_t kReport = 0xA8;

    static constexpr uint8_t kDecodeFailed = 128; // status after a failed decode

    int32_t GetVersion() const { return version_; }
    void SetVersion(int32_t version) { version_ = version; }
    const std::string& GetCommunity() const { return community_; }
    void SetCommunity(std::string community) { community_ = std::move(community); }
    uint8_t GetPduType() const { return pduType_; }
    void SetPduType(uint8_t type) { pduType_ = type; }
    int32_t GetRequestId() const { return requestId_; }
    void SetRequestId(int32_t id) { requestId_ = id; }
    int32_t GetErrorStatus() const { return errorStatus_; }
    void SetErrorStatus(int32_t status) { errorStatus_ = status; }
    int32_t GetErrorIndex() const { return errorIndex_; }
    void SetErrorIndex(int32_t index) { errorIndex_ = index; }
    const std::string& GetEnterprise() const { return enterprise_; }
    void SetEnterprise(std::string oid) { enterprise_ = std::move(oid); }
    const std::array<uint8_t, 4>& GetAgentAddress() const { return agentAddress_; }
    void SetAgentAddress(const std::array<uint8_t, 4>& address) { agentAddress_ = address; }
    uint8_t GetStatus() const { return status_; }
    void SetStatus(uint8_t status) { status_ = status; }

    // Appends a copy; with clear set the list is emptied first.
    void AddVarBind(const SnmpVarBind& bind, bool clear = false);
    // Throws SnmpBadArgument for an index outside the list.
    const SnmpVarBind& GetVarBind(int index) const;
    int GetVarBindCount() const { return static_cast<int>(binds_.size()); }
    void ClearVarBinds() { binds_.clear(); }

    // The whole message in wire order. Throws the encoders' errors; nothing is returned partly.
    std::vector<uint8_t> Encode() const;
    // Replaces the content from one received message. Throws SnmpBadArgument for null bytes or
    // more than 65536, SnmpBadEncoding for anything malformed (the PDU keeps what was read).
    void Decode(const uint8_t* bytes, std::size_t length);

private:
    int32_t version_ = 0;                   // 0 SNMPv1, 1 SNMPv2c
    std::string community_;                 // community bytes
    uint8_t pduType_ = 0;                   // PDU tag
    int32_t requestId_ = 0;                 // request id (v1 trap: time stamp)
    int32_t errorStatus_ = 0;               // error status (v1 trap: generic trap)
    int32_t errorIndex_ = 0;                // error index or max-repetitions (v1 trap: specific trap)
    std::vector<SnmpVarBind> binds_;        // bindings in message order
    std::string enterprise_;                // v1 trap: enterprise OID
    std::array<uint8_t, 4> agentAddress_{}; // v1 trap: agent address, network order
    uint8_t status_ = 0;                    // 0 decoded, kDecodeFailed otherwise
};
