/*
 * Derives the device categories from the classifiers and maps each template to its category. build
 * gathers the distinct names in map order, numbers them from 0, appends the fixed categories and
 * then matches classifiers to entries by name. Because the fixed entries come last, fixedCount_ is
 * enough to tell the two groups apart.
 */
#include "serverLib/Orvex/libsrc/streams/devices/DeviceCategoryTable.h"

#include "common/LogMessages.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>
#include <cwchar>

namespace {

orvex::DeviceCategory entry(int id, const std::wstring& name)
{
    orvex::DeviceCategory c;
    c.id = id;
    // One element is kept back for the terminator, so longer names are cut.
    const size_t n = std::min<size_t>(name.size(), orvex::DeviceCategory::kNameLength - 1);
    std::wmemcpy(c.name, name.data(), n);
    c.name[n] = L'\0';
    return c;
}

} // namespace

void DeviceCategoryTable::build(const Orvex::ClassifierMap& classifiers, bool wifiCapable, const ResourceText& text)
{
    static const LogHandle log("bv.orvex");
    const std::wstring wifi = text(2097);
    std::vector<std::wstring> names;
    for (const auto& [id, c] : classifiers) {
        // On Wi-Fi capable sensors the category named by resource 2097 gets no entry of its own
        // here.
        if (wifiCapable && c->category == wifi) continue;
        if (std::find(names.begin(), names.end(), c->category) == names.end()) names.push_back(c->category);
    }
    categories_.clear();
    for (size_t i = 0; i < names.size(); ++i) categories_.push_back(entry(static_cast<int>(i), names[i]));
    if (wifiCapable) {
        // Each pair is a string resource and a category id; the negative ids cannot collide with
        // the names numbered from 0. fixedCount_ must match the number of pairs.
        for (auto [resource, id] : {std::pair{2095, -5}, {2107, -6}, {2108, -7}, {2109, -3}, {2089, -2}})
            categories_.push_back(entry(id, text(resource)));
        fixedCount_ = 5;
    } else {
        categories_.push_back(entry(-5, text(2095)));
        fixedCount_ = 1;
    }
    logInfo(log, L"Device category table has %d elements.", static_cast<int>(categories_.size()));

    classifierCategories_.clear();
    // With 8 entries of which 5 are fixed, n is 3: the search covers indexes 0 to 2 and cannot
    // land on a fixed category of the same name.
    const int n = static_cast<int>(categories_.size()) - fixedCount_;
    for (const auto& [id, c] : classifiers) {
        // A name cut to 63 characters matches no classifier.
        for (int i = 0; i < n; ++i) {
            if (c->category == categories_[i].name) {
                classifierCategories_[c->templateId] = i;
                break;
            }
        }
    }
    logInfo(log, L"classifier-to-category map has %d elements.", static_cast<int>(classifierCategories_.size()));
}

std::map<int, int> DeviceCategoryTable::classifierCategoryIds() const
{
    std::map<int, int> ids;
    // build makes id and index equal for these entries, but reading the id from the entry also
    // picks up a change made through the non-const categories().
    for (const auto& [templateId, index] : classifierCategories_) ids[static_cast<int>(templateId)] = categories_[index].id;
    return ids;
}
