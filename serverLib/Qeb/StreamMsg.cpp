#include "serverLib/Qeb/StreamMsg.h"

#include <ctime>

StreamMsg::StreamMsg() : timeStamp(static_cast<int32_t>(std::time(nullptr))) {}

StreamMsg::StreamMsg(long stamp) : timeStamp(static_cast<int32_t>(stamp)) {}
