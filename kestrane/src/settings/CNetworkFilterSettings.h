#pragma once

#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <cstdint>
#include <map>

class Orvex;

// The networks the operator placed in or out of the own network, or marked new; element
// "NetworkFilterSettings" of the local settings file.
class CNetworkFilterSettings : public BSettingsContainer {
public:
    static constexpr int kInNetwork = -6;
    static constexpr int kOutOfNetwork = -7;
    static constexpr int kNew = -3;

    // Makes the section in its slot unless one is there.
    static void Create(BLocalSettings& owner = BLocalSettings::Instance());

    bool Load(const BXmlElement& root) override;
    bool Save(BXmlDocument& document) override;

    // Stores the network's category (replacing an earlier one) and hands it to the analysis
    // library's instance when there is one.
    void SetDeviceCategory(std::uint64_t networkId, int category, Orvex* instance);
    // Hands every stored category to the instance, replacing the library's table.
    void PushNetworkCategories(Orvex* instance) const;

    const std::map<std::uint64_t, int>& Categories() const { return categories_; }

private:
    std::map<std::uint64_t, int> categories_;
};
