#pragma once

#include "kestrane/src/bbc/BBCIdentifiable.h"
#include "kestrane/src/bbc/BBCRFRange.h"

#include <cstdint>
#include <string>

// A channel of the definitions file. Every channel definition gets a runtime id (1 to n) when it
// is registered with the analysis library.
class BBCChannel : public BBCIdentifiable {
public:
    BBCChannel() = default;
    // The previous id stays null when its text is empty or malformed.
    BBCChannel(const std::wstring& idText, const std::wstring& name, const std::wstring& leastName,
               std::int64_t startHz, std::int64_t endHz, const std::wstring& previousIdText);
    BBCChannel(const BBCChannel&) = default;
    BBCChannel& operator=(const BBCChannel&) = default;
    ~BBCChannel() override = default;

    const BBCRFRange& GetRFRange() const { return range_; }
    const std::wstring& GetLeastName() const { return leastName_; }
    const BBCChannelizationID& GetPreviousChannelID() const { return previousId_; }

    void SetRuntimeId(std::int32_t id);
    // False, with the output untouched, while the channel has none.
    bool GetRuntimeId(std::int32_t& id) const;

    // True when this channel follows the given one in its channel set.
    bool FollowsChannel(const BBCChannelizationID& id) const;

private:
    BBCRFRange range_;               // the channel's edges
    BBCChannelizationID previousId_; // the channel it follows in its set; null for none
    std::wstring leastName_;         // short name for compact places
    std::int32_t runtimeId_ = 0;     // the number it was registered under
    bool hasRuntimeId_ = false;      // set at registration
};
