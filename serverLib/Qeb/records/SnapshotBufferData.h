#pragma once

#include "serverLib/Qeb/records/StreamMsg.h"

#include <cstdint>
#include <memory>

// One fragment of a snapshot capture: the whole stream message as received.
class SnapshotBufferData : public virtual StreamMsg {
public:
    SnapshotBufferData() = default;
    ~SnapshotBufferData() override = default;

    uint32_t length = 0;               // number of bytes
    std::shared_ptr<uint8_t[]> bytes;  // the message, header included
    uint8_t moreFollows = 0;           // 0 marks the capture's last fragment
};
