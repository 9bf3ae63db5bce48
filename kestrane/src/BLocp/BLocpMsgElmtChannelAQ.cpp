/*
 * Keeps the age directly in image bytes 1-4, in network order, without a separate field.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtChannelAQ.h"

#include "kestrane/src/BLocp/LocpWire.h"

#include <algorithm>

void BLocpMsgElmtChannelAQ::SetAgeMs(uint32_t ageMs)
{
    locp::PutU32(image_.data() + 1, ageMs);
}

uint32_t BLocpMsgElmtChannelAQ::GetAgeMs() const
{
    return locp::GetU32(image_.data() + 1);
}
