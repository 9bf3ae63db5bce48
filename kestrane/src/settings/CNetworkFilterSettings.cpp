/*
 * Remembers which category each network id was given, saves that in the "NetworkFilterSettings"
 * element and passes it on to an Orvex instance. In memory there is one map from id to category;
 * in the file there is one device list per category, so Load and Save convert between the two
 * forms. SetDeviceCategory sends a single change as it happens, while PushNetworkCategories sends
 * the whole map.
 */
#include "kestrane/src/settings/CNetworkFilterSettings.h"

#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "serverLib/Orvex/libsrc/NetworkCategory.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <string>
#include <vector>

namespace {

struct CategoryElement {
    int category;
    const char* name;
};

// Load and Save both walk this table, so its order sets the order of the lists in the file and
// decides which list wins for a repeated id.
constexpr CategoryElement kCategoryElements[] = {
    {CNetworkFilterSettings::kInNetwork, "IN_NetworkDevices"},
    {CNetworkFilterSettings::kOutOfNetwork, "OUT_NetworkDevices"},
    {CNetworkFilterSettings::kNew, "NEW_NetworkDevices"},
};

} // namespace

void CNetworkFilterSettings::Create(BLocalSettings& owner) {
    if (!owner.GetSection(BLocalSettings::Section::NetworkFilter)) {
        owner.SetSection(BLocalSettings::Section::NetworkFilter, std::make_unique<CNetworkFilterSettings>());
    }
}

bool CNetworkFilterSettings::Load(const BXmlElement& root) {
    const BXmlElement section = root.GetChild("NetworkFilterSettings");
    if (!section.IsValid()) {
        return false;
    }
    for (const CategoryElement& c : kCategoryElements) {
        const BXmlElementList devices = section.GetChildList(c.name);
        for (std::int32_t i = 0; i < devices.GetCount(); ++i) {
            // Entries are added to the map without clearing it, so ids from an earlier load
            // remain. An id found in several lists keeps the last category read. The cast turns a
            // negative number in the file back into the unsigned id.
            categories_[static_cast<std::uint64_t>(LeadingInt64(devices.GetAt(i).GetText()))] = c.category;
        }
    }
    return true;
}

bool CNetworkFilterSettings::Save(BXmlDocument& document) {
    document.OpenElement("NetworkFilterSettings");
    for (const CategoryElement& c : kCategoryElements) {
        document.OpenElement(c.name);
        for (const auto& [id, category] : categories_) {
            // A category that is not in the table matches no pass, so such a device stays in
            // memory but is not written.
            if (category == c.category) {
                // Written signed, as the file has always held them.
                document.WriteInt64(static_cast<std::int64_t>(id), "Device");
            }
        }
        document.CloseElement();
    }
    document.CloseElement();
    return true;
}

void CNetworkFilterSettings::SetDeviceCategory(std::uint64_t networkId, int category, Orvex* instance) {
    categories_[networkId] = category;
    // The map is updated even without an instance, so a later PushNetworkCategories still delivers
    // the change.
    if (instance) {
        NetworkCategory item(networkId, category);
        instance->addNetworkCategories(&item, 1);
    }
}

void CNetworkFilterSettings::PushNetworkCategories(Orvex* instance) const {
    if (!instance) {
        return;
    }
    std::vector<NetworkCategory> items;
    items.reserve(categories_.size());
    for (const auto& [id, category] : categories_) {
        items.emplace_back(id, category);
    }
    // An empty map still makes the call, with a count of 0.
    instance->setNetworkCategories(items.data(), static_cast<int>(items.size()));
}

// Defined with the section's type, so that the settings need not know it.
CNetworkFilterSettings* BLocalSettings::GetNetworkFilterSettings() const {
    return GetSectionAs<CNetworkFilterSettings>(Section::NetworkFilter);
}
