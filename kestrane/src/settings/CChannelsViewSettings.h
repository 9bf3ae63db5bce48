#pragma once

#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <array>
#include <vector>

// What the channels view remembers: per band type (0 Wi-Fi, 1 other) its columns in display order
// and a width per column id, and its sort (element "ChannelsViewSettings").
class CChannelsViewSettings : public BSettingsContainer {
public:
    static constexpr int kWifiType = 0;
    static constexpr int kOtherType = 1;
    static constexpr unsigned kMaxColumns[2] = {13, 5};
    static constexpr unsigned kDefaultWidth[2] = {76, 104};

    // Makes the section in its slot unless one is there.
    static void Create(BLocalSettings& owner = BLocalSettings::Instance());

    bool Load(const BXmlElement& root) override;
    bool Save(BXmlDocument& document) override;

    // The columns, widths and sort of one band type from the default settings file; the other
    // type's lists stay.
    void ResetColumns(int type, BLocalSettings& owner = BLocalSettings::Instance());

    // Whether band type 1 offers a column id (type 0 offers all 13).
    static bool IsOffered(int type, unsigned id);

    int GetColumnCount(int type) const { return static_cast<int>(columns_[Index(type)].size()); }
    unsigned GetColumnId(int type, int position) const;
    void ClearColumns(int type) { columns_[Index(type)].clear(); }
    void AddColumn(int type, unsigned id) { columns_[Index(type)].push_back(id); }
    const std::vector<unsigned>& GetColumns(int type) const { return columns_[Index(type)]; }
    // The stored width of an id; 0 or none stored gives the type's default.
    unsigned GetColumnWidth(int type, unsigned id) const;
    // Grows the list with zeros up to the id.
    void SetColumnWidth(int type, unsigned id, unsigned width);
    const std::vector<unsigned>& GetColumnWidths(int type) const { return widths_[Index(type)]; }

    int GetSortColumnId() const { return sortId_; }
    void SetSortColumnId(int id) { sortId_ = id; }
    bool IsSortAscending() const { return sortDirection_ == 0; }
    void SetSortAscending(bool ascending) { sortDirection_ = ascending ? 0 : 1; }

private:
    static std::size_t Index(int type) { return type == kOtherType ? 1 : 0; }

    std::array<std::vector<unsigned>, 2> widths_;
    std::array<std::vector<unsigned>, 2> columns_;
    int sortId_ = 0;
    int sortDirection_ = 0;
};

// The program's section (null before Create).
CChannelsViewSettings* GetChannelsViewSettings(BLocalSettings& owner = BLocalSettings::Instance());
