/*
 * Stamps a new record with seconds narrowed to 32 bits.
 */
#include "serverLib/Qeb/records/StreamMsg.h"

#include <ctime>

StreamMsg::StreamMsg() : timeStamp(static_cast<int32_t>(std::time(nullptr))) {}

StreamMsg::StreamMsg(long stamp) : timeStamp(static_cast<int32_t>(stamp)) {}
