#pragma once

#include "serverLib/Qeb/records/SmcAqDataEntry.h"
#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// Air-quality values for every channel of a monitored band.
class SmcAqData : public StreamMsg {
public:
    SmcAqData() = default;
    explicit SmcAqData(long timeStamp) : StreamMsg(timeStamp) {}
    SmcAqData(const SmcAqData& other);
    SmcAqData& operator=(const SmcAqData& other);
    ~SmcAqData() override = default;

    uint8_t hasValue[7] = {};                  // which measurement slots are filled
    uint32_t count = 0;                        // number of entries
    std::shared_ptr<SmcAqDataEntry[]> entries; // one per channel
};
