#pragma once

#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The device categories: the classifiers' distinct category names (ids 0, 1, ...) followed by
// the fixed categories, and the map from template id to its category's entry.
class DeviceCategoryTable {
public:
    // Text of a string resource of the library's language module.
    using ResourceText = std::function<std::wstring(int id)>;

    void build(const Orvex::ClassifierMap& classifiers, bool wifiCapable, const ResourceText& text);

    const std::vector<orvex::DeviceCategory>& categories() const { return categories_; }
    std::vector<orvex::DeviceCategory>& categories() { return categories_; }
    int fixedCount() const { return fixedCount_; }
    // Template id -> index into categories().
    const std::map<uint32_t, int>& classifierCategories() const { return classifierCategories_; }
    // Template id -> category id.
    std::map<int, int> classifierCategoryIds() const;

private:
    std::vector<orvex::DeviceCategory> categories_; // classifier categories, then the fixed ones
    int fixedCount_ = 0;                             // 5 for Wi-Fi capable sensors, else 1
    std::map<uint32_t, int> classifierCategories_;   // template id -> index into categories_
};
