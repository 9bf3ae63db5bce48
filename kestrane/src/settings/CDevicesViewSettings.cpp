/*
 * Holds the devices view's columns, sort entries and opening mode, and moves them to and from the
 * "DevicesViewSettings" element. Load replaces the lists as a whole, and Save writes the same
 * element names back, so the two must change together. Each mode has its own column list, but a
 * single width array, indexed by column id, serves both. The age and channel filters kept in the
 * same object are neither loaded nor saved.
 */
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

namespace {

// Every child's text as a number, in document order; the child names are not checked.
std::vector<unsigned> ReadList(const BXmlElement& section, const char* name) {
    std::vector<unsigned> out;
    const BXmlElementList children = section.GetChildList(name);
    for (std::int32_t i = 0; i < children.GetCount(); ++i) {
        out.push_back(static_cast<unsigned>(LeadingInt(children.GetAt(i).GetText())));
    }
    return out;
}

void WriteList(BXmlDocument& document, const char* list, const char* item, const std::vector<unsigned>& values) {
    // The element is opened even for an empty list. Entries are written in order with zeros
    // included, because a width's position is its column id.
    document.OpenElement(list);
    for (unsigned v : values) document.WriteInt(static_cast<std::int32_t>(v), item);
    document.CloseElement();
}

} // namespace

void CDevicesViewSettings::Create(BLocalSettings& owner) {
    // Keeps a section that is already there, since SetSection would replace it and lose its
    // values.
    if (!owner.GetSection(BLocalSettings::Section::DevicesView)) {
        owner.SetSection(BLocalSettings::Section::DevicesView, std::make_unique<CDevicesViewSettings>());
    }
}

CDevicesViewSettings* GetDevicesViewSettings(BLocalSettings& owner) {
    return owner.GetSectionAs<CDevicesViewSettings>(BLocalSettings::Section::DevicesView);
}

bool CDevicesViewSettings::Load(const BXmlElement& root) {
    const BXmlElement section = root.GetChild("DevicesViewSettings");
    // Without the element nothing changes, which leaves a newly made section at its initial empty
    // lists.
    if (!section.IsValid()) return true;
    section.ReadInt(defaultMode_, "DefaultViewMode");
    // The file numbers the sort entries from 1 and the arrays from 0, so "SortColumnId1" belongs
    // to index 0.
    section.ReadInt(sortIds_[0], "SortColumnId1");
    section.ReadInt(sortDirections_[0], "SortDirection1");
    section.ReadInt(sortIds_[1], "SortColumnId2");
    section.ReadInt(sortDirections_[1], "SortDirection2");
    columns_[0] = ReadList(section, "TreeModeColumns");
    columns_[1] = ReadList(section, "ListModeColumns");
    widths_ = ReadList(section, "ColumnWidthArray");
    return true;
}

bool CDevicesViewSettings::Save(BXmlDocument& document) {
    document.OpenElement("DevicesViewSettings");
    document.WriteInt(defaultMode_, "DefaultViewMode");
    document.WriteInt(sortIds_[0], "SortColumnId1");
    document.WriteInt(sortDirections_[0], "SortDirection1");
    document.WriteInt(sortIds_[1], "SortColumnId2");
    document.WriteInt(sortDirections_[1], "SortDirection2");
    WriteList(document, "TreeModeColumns", "ColumnId", columns_[0]);
    WriteList(document, "ListModeColumns", "ColumnId", columns_[1]);
    WriteList(document, "ColumnWidthArray", "ColumnWidth", widths_);
    document.CloseElement();
    return true;
}

void CDevicesViewSettings::ResetToDefaults(int mode, BLocalSettings& owner) {
    CDevicesViewSettings defaults;
    owner.LoadDefaultSettings(defaults);
    // The widths belong to both modes, so resetting one mode also resets the widths the other one
    // uses. The other mode's columns and the default mode stay.
    widths_ = defaults.widths_;
    columns_[Index(mode)] = defaults.columns_[Index(mode)];
    // The sort entry whose number is the mode's: the primary key for tree mode, the secondary
    // for list mode.
    sortIds_[Index(mode)] = defaults.sortIds_[Index(mode)];
    sortDirections_[Index(mode)] = defaults.sortDirections_[Index(mode)];
}

unsigned CDevicesViewSettings::GetColumnWidth(unsigned id, unsigned fallback) const {
    // A stored 0 counts as no width. With widths {80, 0, 60}, id 2 gives 60, while ids 1 and 3
    // give the fallback.
    return id < widths_.size() && widths_[id] != 0 ? widths_[id] : fallback;
}

void CDevicesViewSettings::SetColumnWidth(unsigned id, unsigned width) {
    // With ten entries, id 10 is ignored, so the array has to be filled by Load, SetColumnWidths
    // or ResetToDefaults before a width can be kept.
    if (id < widths_.size()) widths_[id] = width;
}

