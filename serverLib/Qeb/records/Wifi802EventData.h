/*
 * Joins a stream message with a plain block of 802.11 values; copying a record copies both bases,
 * and a new one starts from the block's own defaults.
 */
#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/records/Wifi802Fields.h"

// One 802.11 observation; its values are in the Wifi802Fields base.
class Wifi802EventData : public StreamMsg, public qeb::Wifi802Fields {
public:
    Wifi802EventData() = default;
    explicit Wifi802EventData(long timeStamp) : StreamMsg(timeStamp) {}
    Wifi802EventData(const Wifi802EventData&) = default;
    Wifi802EventData& operator=(const Wifi802EventData&) = default;
    ~Wifi802EventData() override = default;
};
