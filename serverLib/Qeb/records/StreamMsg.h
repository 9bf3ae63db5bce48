#pragma once

#include <cstdint>

// Base of every data record that leaves the sensor link.
class StreamMsg {
public:
    StreamMsg();                         // stamped with the current time
    explicit StreamMsg(long timeStamp);
    StreamMsg(const StreamMsg&) = default;
    StreamMsg& operator=(const StreamMsg&) = default;
    virtual ~StreamMsg() = default;

    int32_t timeStamp; // seconds since 1970
};
