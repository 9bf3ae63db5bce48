/*
 * Reads and writes the state byte followed by the 32-bit age. Odd bits in the state byte are
 * traced but do not make parsing fail.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtDevUpdateState.h"

#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/BLocp/LocpWire.h"

bool BLocpMsgElmtDevUpdateState::ParsePayload(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kPayloadSize)
        return false;
    value_ = locp::GetU32(bytes + 1);
    // Keeps the three state bits: 0x41 gives state 0x40, and its reserved part 0x01 is noted
    // below.
    stateByte_ = bytes[0] & 0xE0;
    if (trace_) {
        // Down, new and updated end at 0x40, so 0x60 and above is no known state.
        if (stateByte_ > 0x40)
            trace_->Printf("LOCP WARNING: Received device state flag of %0x.  Possibly using wrong bit ordering.\n",
                           stateByte_);
        if (bytes[0] & 0x1F)
            trace_->Printf(
                "LOCP INFO: Received device state byte %0x reserved-field of %0x.  Possibly using wrong bit ordering.\n",
                bytes[0], bytes[0] & 0x1F);
    }
    return true;
}

bool BLocpMsgElmtDevUpdateState::WritePayload(uint8_t* out, std::size_t length) const
{
    if (!out || length < kPayloadSize)
        return false;
    out[0] = stateByte_;
    locp::PutU32(out + 1, value_);
    return true;
}
