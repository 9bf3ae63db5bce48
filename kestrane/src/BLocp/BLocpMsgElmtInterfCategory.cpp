/*
 * Copies the finished image out unchanged, provided the target has room for the whole payload.
 */
#include "kestrane/src/BLocp/BLocpMsgElmtInterfCategory.h"

#include <algorithm>

bool BLocpMsgElmtInterfCategory::WritePayload(uint8_t* out, std::size_t length) const
{
    if (!out || length < kPayloadSize)
        return false;
    std::copy(image_.begin(), image_.end(), out);
    return true;
}
