#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"
#include "kestrane/src/bbc/BBCChannelizationID.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <array>
#include <vector>

// The user's band and channel selection per band type (0 Wi-Fi, 1 RFID): selected plans,
// selected bands, whether the bands follow the plans, and the channels of custom plans. The
// "ChannelSettings" element of the local settings file.
class BBCSettings : public BSettingsContainer {
public:
    static constexpr int kWifi = 0;
    static constexpr int kRfid = 1;
    static constexpr int kBandTypeCount = 2;

    // One custom plan's channels as read from a settings file or chosen on a settings page.
    struct tempCustomChannelInfo_tag {
        BBCChannelizationID planId;  // the custom plan
        BBCChannelIDList channelIds; // its channels
    };

    // Makes the section in its slot unless one is there.
    static void Create(BLocalSettings& owner = BLocalSettings::Instance());

    bool Load(const BXmlElement& root) override;
    bool Save(BXmlDocument& document) override;

    BBCChannelIDList& SelectedPlans(int bandType) { return selectedPlans_[Index(bandType)]; }
    BBCChannelIDList& SelectedBands(int bandType) { return selectedBands_[Index(bandType)]; }
    bool GetBandsFollowChannelPlan(int bandType) const { return bandsFollowChannelPlan_[Index(bandType)]; }
    void SetBandsFollowChannelPlan(int bandType, bool follow) { bandsFollowChannelPlan_[Index(bandType)] = follow; }
    // Filled by the definitions loader; not saved.
    BBCChannelIDList& DefaultPlans() { return defaultPlans_; }
    // Carries custom channel lists to every later load of the definitions; the last entry of a
    // plan wins.
    std::vector<tempCustomChannelInfo_tag>& PendingCustomPlans() { return pendingCustomPlans_; }

private:
    static int Index(int bandType) { return bandType == kRfid ? kRfid : kWifi; }
    void LoadCustomPlans(const BXmlElement& element, BBCChannelIDList& plans, BBCChannelIDList& bands);
    void SaveCustomPlans(BXmlDocument& document) const;

    std::array<BBCChannelIDList, kBandTypeCount> selectedPlans_;          // per band type
    std::array<BBCChannelIDList, kBandTypeCount> selectedBands_;          // per band type
    std::array<bool, kBandTypeCount> bandsFollowChannelPlan_{false, false}; // per band type
    BBCChannelIDList defaultPlans_;                                        // the definitions' default plans
    std::vector<tempCustomChannelInfo_tag> pendingCustomPlans_;            // in the order read or set
};
