/*
 * Keeps the channels view's column lists, column widths and sort in memory and moves them to and
 * from the "ChannelsViewSettings" element. Create puts the section into the owner's slot, Load
 * replaces the values from a file, the accessors work on them, and Save writes them back. Columns
 * are held in display order, but widths are indexed by column id, so a position in a width list
 * carries meaning. The band type picks the lists, while both types share one sort.
 */
#include "kestrane/src/settings/CChannelsViewSettings.h"

#include "kestrane/src/core/LeadingNumber.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <algorithm>

namespace {

// The children's texts as numbers, by position whatever their names; at most max of them.
std::vector<unsigned> ReadList(const BXmlElement& section, const char* name, std::size_t max) {
    std::vector<unsigned> out;
    const BXmlElementList children = section.GetChildList(name);
    for (std::int32_t i = 0; i < children.GetCount() && out.size() < max; ++i) {
        out.push_back(static_cast<unsigned>(LeadingInt(children.GetAt(i).GetText())));
    }
    return out;
}

void WriteList(BXmlDocument& document, const char* list, const char* item, const std::vector<unsigned>& values) {
    // Zeros must be written as well: Load rebuilds a width list by position, so leaving one out
    // would move every later width to a lower id.
    document.OpenElement(list);
    for (unsigned v : values) document.WriteInt(static_cast<std::int32_t>(v), item);
    document.CloseElement();
}

constexpr std::size_t kAnyCount = 4096; // widths are indexed by id; more is no real file

} // namespace

void CChannelsViewSettings::Create(BLocalSettings& owner) {
    // SetSection replaces a filled slot, so without this check a second call would throw away the
    // values already loaded.
    if (!owner.GetSection(BLocalSettings::Section::ChannelsView)) {
        owner.SetSection(BLocalSettings::Section::ChannelsView, std::make_unique<CChannelsViewSettings>());
    }
}

CChannelsViewSettings* GetChannelsViewSettings(BLocalSettings& owner) {
    return owner.GetSectionAs<CChannelsViewSettings>(BLocalSettings::Section::ChannelsView);
}

bool CChannelsViewSettings::Load(const BXmlElement& root) {
    const BXmlElement section = root.GetChild("ChannelsViewSettings");
    // A file without the element leaves the current values as they are and still counts as
    // success.
    if (!section.IsValid()) return true;
    section.ReadInt(sortId_, "SortColumnId");
    section.ReadInt(sortDirection_, "SortDirection");
    columns_[0] = ReadList(section, "WifiTypeColumns", kMaxColumns[0]);
    columns_[1] = ReadList(section, "OtherTypeColumns", kMaxColumns[1]);
    widths_[0] = ReadList(section, "WifiTypeColumnWidth", kAnyCount);
    widths_[1] = ReadList(section, "OtherTypeColumnWidth", kAnyCount);
    return true;
}

bool CChannelsViewSettings::Save(BXmlDocument& document) {
    document.OpenElement("ChannelsViewSettings");
    document.WriteInt(sortId_, "SortColumnId");
    document.WriteInt(sortDirection_, "SortDirection");
    WriteList(document, "WifiTypeColumns", "ColumnId", columns_[0]);
    WriteList(document, "OtherTypeColumns", "ColumnId", columns_[1]);
    WriteList(document, "WifiTypeColumnWidth", "ColumnWidth", widths_[0]);
    WriteList(document, "OtherTypeColumnWidth", "ColumnWidth", widths_[1]);
    document.CloseElement();
    return true;
}

void CChannelsViewSettings::ResetColumns(int type, BLocalSettings& owner) {
    // Starts from a fresh object, so if the defaults supply nothing, the lists become empty and
    // the sort becomes column 0 ascending. The sort is copied whichever type is reset, so it
    // changes for the other type too.
    CChannelsViewSettings defaults;
    owner.LoadDefaultSettings(defaults);
    widths_[Index(type)] = defaults.widths_[Index(type)];
    columns_[Index(type)] = defaults.columns_[Index(type)];
    sortId_ = defaults.sortId_;
    sortDirection_ = defaults.sortDirection_;
}

bool CChannelsViewSettings::IsOffered(int type, unsigned id) {
    if (Index(type) == 0) return id <= 12;
    // These five ids match the limit of 5 in kMaxColumns, as ids 0 to 12 match the 13 of type 0.
    return id == 0 || id == 1 || id == 3 || id == 5 || id == 10;
}

unsigned CChannelsViewSettings::GetColumnId(int type, int position) const {
    const std::vector<unsigned>& list = columns_[Index(type)];
    // An out-of-range position gives 0, which is also a real column id, so callers should bound
    // the position by GetColumnCount.
    return position >= 0 && static_cast<std::size_t>(position) < list.size() ? list[static_cast<std::size_t>(position)] : 0;
}

unsigned CChannelsViewSettings::GetColumnWidth(int type, unsigned id) const {
    const std::vector<unsigned>& list = widths_[Index(type)];
    return id < list.size() && list[id] != 0 ? list[id] : kDefaultWidth[Index(type)];
}

void CChannelsViewSettings::SetColumnWidth(int type, unsigned id, unsigned width) {
    if (id >= kAnyCount) return;
    std::vector<unsigned>& list = widths_[Index(type)];
    // Setting id 5 on an empty list makes six entries; ids 0 to 4 hold 0, which GetColumnWidth
    // reads as the type's default.
    if (list.size() <= id) list.resize(id + 1, 0);
    list[id] = width;
}
