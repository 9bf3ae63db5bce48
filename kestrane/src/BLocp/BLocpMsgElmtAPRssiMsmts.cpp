/*
 * Writes the count byte and then the 13-byte entries, in the order they were added.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtAPRssiMsmts.h"

#include "kestrane/src/BLocp/LocpWire.h"

#include <algorithm>

std::size_t BLocpMsgElmtAPRssiMsmts::WrittenCount() const
{
    // Keeps the count within its single byte: of 300 entries, 255 are written, giving a payload of
    // 3316 bytes.
    return std::min(entries_.size(), kMaxEntries);
}

bool BLocpMsgElmtAPRssiMsmts::WritePayload(uint8_t* out, std::size_t length) const
{
    const std::size_t n = WrittenCount();
    if (!out || length < 1 + kEntrySize * n)
        return false;
    out[0] = static_cast<uint8_t>(n);
    uint8_t* p = out + 1;
    for (std::size_t i = 0; i < n; ++i, p += kEntrySize) {
        const Entry& e = entries_[i];
        std::copy(e.address.begin(), e.address.end(), p);
        p[6] = e.byte6;
        p[7] = e.byte7;
        // Two's complement: -120 dBm goes out as 0x88.
        p[8] = static_cast<uint8_t>(e.power);
        locp::PutU32(p + 9, e.ageMs);
    }
    return true;
}
