#pragma once

#include <cstdint>
#include <memory>

namespace qeb {

// One outgoing NSI record: header (length, type) then a zero-filled payload.
class SensorMsg {
public:
    SensorMsg(uint16_t type, uint16_t length);
    SensorMsg(const SensorMsg&) = delete;
    SensorMsg& operator=(const SensorMsg&) = delete;
    virtual ~SensorMsg() = default;

    const uint8_t* bytes() const { return buffer.get(); }
    // Shortens the record (never lengthens it); the header follows.
    void shrinkTo(uint16_t newLength);

    uint16_t type;                    // record type code
    uint16_t length;                  // record length, header included
    uint16_t status = 0;              // status of the response once matched
    std::unique_ptr<uint8_t[]> buffer; // the record; null when the length is 0

protected:
    void put8(size_t offset, uint8_t v);
    void put16(size_t offset, uint16_t v);
    void put32(size_t offset, uint32_t v);
    // A word the session already keeps in network order, copied unchanged.
    void putRaw32(size_t offset, uint32_t v);
};

} // namespace qeb
