/*
 * Reads and writes the one-byte options payload; odd values are traced but still stored and
 * accepted.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"

#include "kestrane/src/BLocp/LocpTrace.h"

bool BLocpMsgElmtSpecMsmtOpts::ParsePayload(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < kPayloadSize)
        return false;
    option_ = bytes[0];
    if (trace_) {
        // Kind 2 belongs in 0x40; a sender numbering bits from the other end would send 0x02,
        // which lands in these low bits.
        if (option_ & 0x1F)
            trace_->Printf("LOCP INFO: Received spectrum option flag of byte %0x reserved %0x (resered is > 0).  "
                           "Possibly using wrong bit ordering.\n",
                           option_, option_ & 0x1F);
        // 95 is 0x5F, the highest byte with kind 2; 96 already shifts down to kind 3.
        if (option_ > 95)
            trace_->Printf("LOCP WARNING: Received spectrum option byte %0x reqeust %0x (reqeust is >= max "
                           "recognized value).  Possibly using wrong bit ordering.\n",
                           option_, option_ >> 5);
    }
    return true;
}

bool BLocpMsgElmtSpecMsmtOpts::WritePayload(uint8_t* out, std::size_t length) const
{
    if (!out || length < kPayloadSize)
        return false;
    out[0] = option_;
    return true;
}
