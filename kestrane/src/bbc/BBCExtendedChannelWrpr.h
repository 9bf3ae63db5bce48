#pragma once

#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/bbc/BBCRFRange.h"

#include <cstdint>
#include <string>

class BBCBand;
class BBCChannel;
class BBCManager;

// A handle bound to one channel or one band of the catalogue, found by id, frequency or name.
// Exactly one of the two is bound; a new handle, and every failed bind, binds the catalogue's
// default band.
class BBCExtendedChannelWrpr {
public:
    explicit BBCExtendedChannelWrpr(BBCManager& catalogue);
    BBCExtendedChannelWrpr();
    BBCExtendedChannelWrpr(const BBCExtendedChannelWrpr&) = default;
    BBCExtendedChannelWrpr& operator=(const BBCExtendedChannelWrpr&) = default;
    virtual ~BBCExtendedChannelWrpr() = default;

    // The channel definition of that id, else the band definition.
    bool SetId(const BBCChannelizationID& id);
    // The monitored channel whose centre is nearest.
    bool SetFrequency(std::int64_t frequencyHz);
    // The monitored channel of that name, else the monitored band (exact, case-sensitive).
    bool SetName(const std::wstring& name);

    std::wstring GetName() const;
    BBCRFRange GetRFRange() const;
    BBCChannelizationID GetId() const;
    bool GetRuntimeId(std::int32_t& id) const;
    bool IsBand() const { return channel_ == nullptr; }
    std::int32_t GetUpdateIntervalMs() const;
    std::int64_t GetResBWHz() const;

private:
    void BindDefaultBand();
    // Binds exactly one of the two; true.
    bool Bind(const BBCBand* band, const BBCChannel* channel);

    BBCManager* catalogue_;        // not owned
    BBCChannelizationID ownId_;    // the last id asked for
    const BBCBand* band_ = nullptr;       // bound band, not owned
    const BBCChannel* channel_ = nullptr; // bound channel, not owned
    std::wstring ownName_;         // answered only when nothing is bound
    BBCRFRange ownRange_;          // likewise
};
