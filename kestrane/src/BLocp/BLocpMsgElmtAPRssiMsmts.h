#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

#include <array>
#include <vector>

// Element 4: received power of access points (or of the sensor) with their ages. Written only.
class BLocpMsgElmtAPRssiMsmts : public BLocpMessageElement {
public:
    static constexpr std::size_t kEntrySize = 13;
    static constexpr std::size_t kMaxEntries = 255;

    // One 13-byte entry.
    struct Entry {
        std::array<uint8_t, 6> address{}; // bytes 0-5: access point (or sensor) address
        uint8_t byte6 = 0;                // byte 6: always 0
        uint8_t byte7 = 0;                // byte 7: always 0
        int8_t power = -120;              // byte 8: received power, dBm
        uint32_t ageMs = 0;               // bytes 9-12: age in milliseconds
    };

    BLocpMsgElmtAPRssiMsmts() : BLocpMessageElement(kAPRssiMsmts) {}

    void AddEntry(const Entry& entry) { entries_.push_back(entry); }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The entries written: at most 255.
    std::size_t WrittenCount() const;

    std::size_t GetPayloadSize() const override { return 1 + kEntrySize * WrittenCount(); }
    bool ParsePayload(const uint8_t* bytes, std::size_t length) override { return false; }
    bool WritePayload(uint8_t* out, std::size_t length) const override;

private:
    std::vector<Entry> entries_; // byte 0 is their count; then the entries
};
