#include "kestrane/src/charts/CChannelSetSettings.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <algorithm>

namespace charts {

CChannelSetSettings::CChannelSetSettings(const ChartSources* sources) : sources_(sources)
{
    if (!sources_)
        return;
    int next = 0;
    for (const ChartBand& b : sources_->MonitoredBands()) {
        bands_[b.band.id] = kWholeBand;
        for (const ChartChannel& c : b.channels)
            selected_.emplace(c.id, next++);
    }
}

void CChannelSetSettings::Load(const BXmlElement& element)
{
    ChartChannel found;
    auto known = [&](const std::wstring& id) { return sources_ && sources_->Find(id, found); };
    bands_.clear();
    for (const auto& [list, state] : {std::pair{"FullBands", kWholeBand}, std::pair{"PartialBands", kPartBand}}) {
        const BXmlElementList items = element.GetChildList(list);
        for (int i = items.GetCount() - 1; i >= 0; --i)
            if (const std::wstring id = items.GetAt(i).GetText(); known(id))
                bands_[id] = state;
    }
    selected_.clear();
    const BXmlElementList channels = element.GetChildList("SelectedChannels");
    for (int i = channels.GetCount() - 1; i >= 0; --i)
        if (const std::wstring id = channels.GetAt(i).GetText(); known(id))
            selected_[id] = -1;
}

void CChannelSetSettings::Save(BXmlDocument& writer) const
{
    for (const auto& [list, state] : {std::pair{"FullBands", kWholeBand}, std::pair{"PartialBands", kPartBand}}) {
        writer.OpenElement(list);
        for (const auto& [id, s] : bands_)
            if (s == state)
                writer.WriteElement(id, "BandId");
        writer.CloseElement();
    }
    writer.OpenElement("SelectedChannels");
    for (const auto& entry : selected_)
        writer.WriteElement(entry.first, "ChannelId");
    writer.CloseElement();
}

void CChannelSetSettings::SelectChannel(const std::wstring& id, int index) { selected_[id] = index; }

void CChannelSetSettings::ClearSelection() { selected_.clear(); }

int CChannelSetSettings::GetBandState(const std::wstring& bandId) const
{
    const auto it = bands_.find(bandId);
    return it == bands_.end() ? kNoBand : it->second;
}

void CChannelSetSettings::SetBandState(const std::wstring& bandId, int state)
{
    if (state == kNoBand)
        bands_.erase(bandId);
    else
        bands_[bandId] = state;
}

void CChannelSetSettings::FollowCatalogue()
{
    if (!sources_)
        return;
    std::map<std::wstring, int> kept;
    int next = 0;
    for (const ChartBand& b : sources_->MonitoredBands()) {
        const int state = GetBandState(b.band.id);
        for (const ChartChannel& c : b.channels)
            if (state == kWholeBand || (state == kPartBand && selected_.count(c.id)))
                kept.emplace(c.id, next++);
    }
    selected_ = std::move(kept);
}

std::vector<ChartChannel> CChannelSetSettings::Resolve() const
{
    struct Entry {
        int index;
        int catalogueOrder;
        ChartChannel channel;
    };
    std::vector<Entry> entries;
    if (sources_) {
        int order = 0;
        for (const ChartBand& b : sources_->MonitoredBands())
            for (const ChartChannel& c : b.channels) {
                if (const auto it = selected_.find(c.id); it != selected_.end())
                    entries.push_back({it->second, order, c});
                ++order;
            }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.index != b.index ? a.index < b.index : a.catalogueOrder < b.catalogueOrder;
    });
    std::vector<ChartChannel> out;
    out.reserve(entries.size());
    for (Entry& e : entries)
        out.push_back(std::move(e.channel));
    return out;
}

} // namespace charts
