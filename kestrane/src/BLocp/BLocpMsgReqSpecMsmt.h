#pragma once

#include "kestrane/src/BLocp/BLocpRequest.h"

#include <cstdint>
#include <memory>
#include <vector>

class BLocpMsgElmtSpecMsmtOpts;
class BLocpMsgRespSpecMsmt;
class LocpTrace;
struct SnmpChannelSummary;

// Type 23: the server asks for channel air quality (kind 0) or the interferer list (kind 2).
class BLocpMsgReqSpecMsmt : public BLocpRequest {
public:
    // One device category's load on one channel.
    struct CategoryInfo {
        int32_t channelId = 0;  // runtime channel id
        int32_t category = 0;   // the library's device category id
        float dutyCycle = 0;    // percent
        int32_t count = 0;      // number of devices
        int32_t severity = 0;   // highest severity seen
        int32_t maxRssi = 0;    // highest average power, dBm
    };
    // Per channel summary: its runtime id and the categories that load it.
    struct ChannelRow {
        int32_t channelId = 0;
        std::vector<CategoryInfo> categories;
    };
    using CategoryImpactTable = std::vector<ChannelRow>;

    // trace: where parsing notes odd option bits; may be null.
    explicit BLocpMsgReqSpecMsmt(LocpTrace* trace = nullptr) : trace_(trace) { SetType(kReqSpecMsmt); }

    // The first element must be the options element (type 35); later ones are ignored.
    bool Parse(const uint8_t* bytes, std::size_t length) override;
    // Empty without options, services or a live or recording session.
    std::shared_ptr<BLocpMessage> BuildResponse(LocpServices* services) override;

    const std::shared_ptr<BLocpMsgElmtSpecMsmtOpts>& GetOptions() const { return options_; }

    static void AddChannelAirQuality(LocpServices& services, BLocpMessage& response);
    static void BuildCategoryImpactTable(LocpServices& services, const std::vector<SnmpChannelSummary>& summaries,
                                         CategoryImpactTable& table);
    static void AddInterfererSnapshot(LocpServices& services, BLocpMessage& response);

private:
    LocpTrace* trace_;
    std::shared_ptr<BLocpMsgElmtSpecMsmtOpts> options_; // the request's options element
};
