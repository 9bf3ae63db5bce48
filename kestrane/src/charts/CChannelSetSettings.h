#pragma once

#include "kestrane/src/charts/ChartSources.h"

#include <map>
#include <string>
#include <vector>

class BXmlDocument;
class BXmlElement;

namespace charts {

// The bands and channels a by-channel chart shows: the selected channels with their list order,
// and per band whether the whole band (0) or a part of it (1) is chosen. By default every
// monitored channel is selected and every monitored band is whole.
class CChannelSetSettings {
public:
    static constexpr int kWholeBand = 0, kPartBand = 1, kNoBand = 2;

    explicit CChannelSetSettings(const ChartSources* sources);

    // Reads "FullBands", "PartialBands" and "SelectedChannels" from the chart's element; entries the
    // catalogue does not know are dropped, loaded channels have list index -1.
    void Load(const BXmlElement& element);
    void Save(BXmlDocument& writer) const;

    void SelectChannel(const std::wstring& id, int index);
    void ClearSelection();
    bool IsSelected(const std::wstring& id) const { return selected_.count(id) != 0; }
    int GetSelectedChannelCount() const { return static_cast<int>(selected_.size()); }
    int GetBandState(const std::wstring& bandId) const;
    void SetBandState(const std::wstring& bandId, int state);

    // The selected channels that are monitored now, in the order the chart shows them: by list index,
    // then (for equal indexes, such as loaded ones) in catalogue order.
    std::vector<ChartChannel> Resolve() const;
    // A session starts: as the panel's grid saves it, whole bands take every channel monitored in
    // them now, partly chosen bands keep their monitored choice, in catalogue order.
    void FollowCatalogue();

private:
    const ChartSources* sources_;
    std::map<std::wstring, int> selected_; // channel id text -> list index
    std::map<std::wstring, int> bands_;    // band id text -> state
};

} // namespace charts
