#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/InterfererFields.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/records/TxData.h"

#include <cstdint>
#include <memory>
#include <vector>

// One classified transmitter appearing, changing or going away; its plain values are in the
// InterfererFields base. Copies share the byte blocks and the channel map.
class InterfererEventData : public StreamMsg, public qeb::InterfererFields {
public:
    InterfererEventData() = default;
    explicit InterfererEventData(long timeStamp) : StreamMsg(timeStamp) {}
    InterfererEventData(const InterfererEventData&) = default;
    InterfererEventData& operator=(const InterfererEventData&) = default;
    ~InterfererEventData() override = default;

    // "Up", "Down", "Update", or "BadEvent".
    const wchar_t* getIntrfEventType() const;
    unsigned getTxCount() const { return static_cast<unsigned>(txList.size()); }
    // A new copy of entry i for the caller to delete, or null when out of range.
    qeb::TxData* getTxData(unsigned i) const;
    // Stores the current transmitter's values as entry i, growing the list as needed.
    bool setTxData(unsigned i);

    std::shared_ptr<uint8_t[]> networkAddr;  // network address bytes
    std::shared_ptr<uint8_t[]> block18;      // device address bytes
    std::shared_ptr<uint8_t[]> block21;      // PMAC bytes
    std::shared_ptr<ChannelMap> channelMap;  // channels occupied; may be null
    std::vector<qeb::TxData> txList;         // per-transmitter values
};
