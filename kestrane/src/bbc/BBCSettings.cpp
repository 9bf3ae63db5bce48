/*
 * Reads and writes the user's channel selection as the ChannelSettings element, with one child
 * element per band type. Load replaces the selected plans of the types it finds and falls back to
 * a flat layout when neither child exists, while custom plans are appended to one pending list
 * that both types share. Save writes that list under both types, so a reload can append the same
 * plan twice; SaveCustomPlans reduces the list to one entry per plan, which keeps the file from
 * growing.
 */
#include "kestrane/src/bbc/BBCSettings.h"

#include "kestrane/src/trace/BTraceLog.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <memory>

namespace {

const char* const kBandTypeElements[BBCSettings::kBandTypeCount] = {"WIFI", "RFID"};

} // namespace

void BBCSettings::Create(BLocalSettings& owner) {
    // A section already in the slot stays, so calling this again does not discard a selection
    // loaded earlier.
    if (!owner.GetSection(BLocalSettings::Section::Channel)) {
        owner.SetSection(BLocalSettings::Section::Channel, std::make_unique<BBCSettings>());
    }
}

bool BBCSettings::Load(const BXmlElement& root) {
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager Reading Config.\n");
    const BXmlElement channelSettings = root.GetChild("ChannelSettings");
    // Having no saved selection counts as success; the lists and flags keep the values they had.
    if (!channelSettings.IsValid()) {
        return true;
    }
    bool found = false;
    for (int type = 0; type < kBandTypeCount; ++type) {
        const BXmlElement element = channelSettings.GetChild(kBandTypeElements[type]);
        // A type without an element keeps its selection if the other type has one; with neither,
        // the flat layout below fills both.
        if (!element.IsValid()) continue;
        found = true;
        LoadCustomPlans(element, selectedPlans_[type], selectedBands_[type]);
        // Seeded with true before the read, whereas a type that is skipped keeps its earlier flag,
        // which is false in a new section.
        bool follow = true;
        element.ReadBool(follow, "BandsFollowChannelPlan");
        bandsFollowChannelPlan_[type] = follow;
    }
    if (!found) {
        // The older layout: one selection, directly in ChannelSettings, for both band types.
        bool follow = true;
        channelSettings.ReadBool(follow, "BandsFollowChannelPlan");
        for (int type = 0; type < kBandTypeCount; ++type) {
            // Both passes read the same element, so a custom plan in it is queued twice with equal
            // content.
            LoadCustomPlans(channelSettings, selectedPlans_[type], selectedBands_[type]);
            bandsFollowChannelPlan_[type] = follow;
        }
    }
    return true;
}

void BBCSettings::LoadCustomPlans(const BXmlElement& element, BBCChannelIDList& plans, BBCChannelIDList& bands) {
    plans.clear();
    const BXmlElementList planList = element.GetChildList("SelectedPlans");
    // Without a selected plan the load ends here: bands keeps what it held and no custom plan is
    // queued.
    if (planList.GetCount() == 0) {
        return;
    }
    for (std::int32_t i = 0; i < planList.GetCount(); ++i) {
        plans.AddUnique(planList.GetAt(i).GetText());
    }
    bands.clear();
    const BXmlElementList bandList = element.GetChildList("SelectedBands");
    for (std::int32_t i = 0; i < bandList.GetCount(); ++i) {
        bands.AddUnique(bandList.GetAt(i).GetText());
    }
    const BXmlElementList customs = element.GetChildList("CustomChannelPlans");
    for (std::int32_t i = 0; i < customs.GetCount(); ++i) {
        const BXmlElement plan = customs.GetAt(i);
        std::wstring planText;
        plan.ReadText(planText, "PlanID");
        BTraceLog(1, trace::kBandChannel).Printf(L"Reading custom plan info, plan  ID is %ls\n", planText.c_str());
        tempCustomChannelInfo_tag entry;
        entry.planId = BBCChannelizationID(planText);
        const BXmlElementList channels = plan.GetChildList("ChannelIDs");
        for (std::int32_t c = 0; c < channels.GetCount(); ++c) {
            const std::wstring channelText = channels.GetAt(c).GetText();
            entry.channelIds.AddUnique(BBCChannelizationID(channelText));
            BTraceLog(1, trace::kBandChannel)
                .Printf(L"... Reading channel for custom plan, channel ID is %ls\n", channelText.c_str());
        }
        // Loading does not clear this list, so a plan read again gets a second, later entry, and
        // the later one counts.
        pendingCustomPlans_.push_back(std::move(entry));
    }
}

bool BBCSettings::Save(BXmlDocument& document) {
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCSettings writing config.\n");
    document.OpenElement("ChannelSettings");
    for (int type = 0; type < kBandTypeCount; ++type) {
        document.OpenElement(kBandTypeElements[type]);
        document.OpenElement("SelectedPlans");
        for (const BBCChannelizationID& id : selectedPlans_[type]) {
            document.WriteElement(id.Text(), "channel_plan");
        }
        document.CloseElement();
        document.OpenElement("SelectedBands");
        for (const BBCChannelizationID& id : selectedBands_[type]) {
            document.WriteElement(id.Text(), "band");
        }
        document.CloseElement();
        document.WriteBool(bandsFollowChannelPlan_[type], "BandsFollowChannelPlan");
        // Pending entries carry no band type, so the same list goes under WIFI and RFID.
        SaveCustomPlans(document);
        document.CloseElement();
    }
    document.CloseElement();
    return true;
}

// Every custom plan the user chose channels for, once, with the channels its last entry holds:
// the same channels that the catalogue's plan holds after loading the definitions. Written from
// the pending list rather than from the catalogue, so that a plan the current definitions lack,
// or a catalogue that could not load, loses nothing.
void BBCSettings::SaveCustomPlans(BXmlDocument& document) const {
    document.OpenElement("CustomChannelPlans");
    // Holds pointers into pendingCustomPlans_, which must not change until the loop below has
    // written them.
    std::vector<const tempCustomChannelInfo_tag*> latest;
    for (const tempCustomChannelInfo_tag& entry : pendingCustomPlans_) {
        bool replaced = false;
        for (const tempCustomChannelInfo_tag*& kept : latest) {
            if (kept->planId == entry.planId) {
                // The newer entry takes the older one's place in the order: A{1}, B{2}, A{3} is
                // written as A{3}, B{2}.
                kept = &entry;
                replaced = true;
            }
        }
        if (!replaced) latest.push_back(&entry);
    }
    for (const tempCustomChannelInfo_tag* entry : latest) {
        document.OpenElement("Plan");
        document.WriteElement(entry->planId.Text(), "PlanID");
        BTraceLog(1, trace::kBandChannel).Printf(L"Writing LocalSettings Custom plan %ls\n", entry->planId.Text().c_str());
        document.OpenElement("ChannelIDs");
        for (const BBCChannelizationID& id : entry->channelIds) {
            document.WriteElement(id.Text(), "ID");
            BTraceLog(1, trace::kBandChannel).Printf(L"... Writing LocalSettings custom channel %ls\n", id.Text().c_str());
        }
        document.CloseElement();
        document.CloseElement();
    }
    document.CloseElement();
}
