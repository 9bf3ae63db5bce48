#pragma once

#include "kestrane/src/bbc/BBCIdentifiable.h"
#include "kestrane/src/bbc/BBCRFRange.h"

#include <cstdint>
#include <memory>
#include <string>

class Orvex;

// A band of the definitions file. Monitoring set-up gives it the range the analysis library
// really monitors, a runtime id and a name made from that range.
class BBCBand : public BBCIdentifiable {
public:
    // The band always reported with a fixed centre and span.
    static constexpr const wchar_t* kJapanRfidBandId = L"12345678-1234-5678-9012-123456789021";

    BBCBand();
    // Both ranges start at startHz and end at endHz; a malformed id text leaves the null id.
    BBCBand(const std::wstring& idText, const std::wstring& name, std::int64_t startHz, std::int64_t endHz);
    BBCBand(const BBCBand& other);
    BBCBand& operator=(const BBCBand& other);
    ~BBCBand() override;

    const BBCRFRange& GetRFRange() const { return range_; }
    BBCRFRange& GetRFRange() { return range_; }
    const BBCRFRange& GetDefinitionRange() const { return definitionRange_; }

    void SetRuntimeId(std::int32_t id);
    // False, with the output untouched, while the band has none.
    bool GetRuntimeId(std::int32_t& id) const;
    bool HasRuntimeId() const { return hasRuntimeId_; }

    // The name becomes the current range in GHz (string 865), each edge to the nearest MHz.
    void UpdateNameFromRange();
    void GetCenterAndSpan(std::int64_t& centerHz, std::int64_t& spanHz) const;

    // Parameters of the monitored band, from the session's analysis instance when the band is
    // monitored, else the defaults.
    std::int32_t GetUpdateIntervalMs() const;
    std::int32_t GetMinLevelDbm() const;
    std::int32_t GetMaxLevelDbm() const;
    std::int64_t GetResBWHz() const;
    std::int64_t GetMaxResolutionHz() const;

private:
    // The session's analysis instance while the band is monitored (held by the caller), else null.
    std::shared_ptr<Orvex> MonitoringInstance() const;
    // Below 2 GHz, with a range set: the finer default resolution.
    bool IsLowBand() const;

    BBCRFRange range_;           // current range: the definition's until monitoring set-up
    BBCRFRange definitionRange_; // as read from the definitions file
    std::int32_t runtimeId_ = 0; // the library's id of the monitored band it matched
    bool hasRuntimeId_ = false;  // set by monitoring set-up
};
