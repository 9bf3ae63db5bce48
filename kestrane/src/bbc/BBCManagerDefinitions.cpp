// Reading "Definitions.bbc.all" into the catalogue.
#include "kestrane/src/bbc/BBCManager.h"

#include "kestrane/src/bbc/BBCChannelGroup.h"
#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"
#include "kestrane/src/xml/BXmlElementList.h"

#include <cwctype>

namespace {

// Each load puts both ids among the settings' default plans, the list UseDefaultPlans falls back
// on when a selection leaves no band to monitor.
constexpr const wchar_t* kDefaultWifiPlan = L"12345678-1234-5678-9011-123456789014";
constexpr const wchar_t* kDefaultRfidPlan = L"12345678-1234-5678-9011-123456789030";

// Narrows the half-open range [first, last) from both ends. For " A b " first stops at 1 and last
// at 4, so the three characters "A b" remain; blanks inside stay. A text of blanks only ends with
// first equal to last and gives an empty text.
std::wstring trimmed(const std::wstring& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The result of ReadText is not passed on, so callers decide by whether the returned text is
// empty.
std::wstring textOf(const BXmlElement& element, const char* name) {
    std::wstring text;
    element.ReadText(text, name);
    return text;
}

// Compares without regard to case, so "Channel" and "CHANNEL" both pass. The length is checked
// first, which keeps the index inside kTag and rejects longer names that merely begin with the
// word.
bool isChannelTag(const std::wstring& name) {
    static const wchar_t kTag[] = L"channel";
    if (name.size() != 7) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (static_cast<wchar_t>(std::towlower(name[i])) != kTag[i]) return false;
    }
    return true;
}

// Both edges of an entry; false when one is missing.
bool readEdges(const BXmlElement& entry, std::int64_t& startHz, std::int64_t& endHz) {
    // The second read is skipped when the first fails, so after false the edges must not be used.
    return entry.ReadInt64(startHz, "StartFreqHz") && entry.ReadInt64(endHz, "EndFreqHz");
}

} // namespace

// Fails only when the file as a whole cannot be read. Single entries that are unusable are left
// out by the parts below, and the load still returns true, so success does not mean that every
// entry was taken.
bool BBCManager::LoadDefinitions() {
    BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager Loading Application Definitions.\n");
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(definitionsPath_);
    // Leaves before any definition is added and tells the user through a message box, so a caller
    // need not report the failure again.
    if (!root.IsValid()) {
        BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager could not load band and channel definitions.\n");
        ShowMessageBox(LoadResString(res::kIdsDefinitionsUnreadable), LoadResString(res::kIdsAppTitle),
                       BUserMessages::kTaskModal);
        return false;
    }

    // Plans refer to bands and channels by id, so both kinds are read before them.
    LoadBands(root);
    LoadChannels(root);
    LoadPlans(root);
    BBCSettings& settings = Settings();
    // Has to follow LoadPlans: it looks each plan up by id and overwrites the channel list read
    // from the file. Run earlier, it would find no plans and the user's lists would have no
    // effect.
    ApplyCustomPlans(settings);
    // The settings live on between loads, so AddUnique is used to keep a repeated load from
    // listing a plan twice.
    settings.DefaultPlans().AddUnique(kDefaultWifiPlan);
    settings.DefaultPlans().AddUnique(kDefaultRfidPlan);

    // Groups, once every channel they may name exists.
    LoadGroups(root);
    return true;
}

// Bands: an entry without an id or edges, or with no width, is left out.
void BBCManager::LoadBands(const BXmlElement& root) {
    const BXmlElementList bands = root.GetChildList("BandDefinitions");
    for (std::int32_t i = 0; i < bands.GetCount(); ++i) {
        const BXmlElement entry = bands.GetAt(i);
        const std::wstring id = textOf(entry, "BandID");
        std::int64_t start = 0, end = 0;
        if (id.empty()) {
            BTraceLog(1, trace::kBandChannel).Printf(L"BBCManager encountered an empty Band ID in definition file.\n");
            continue;
        }
        if (!readEdges(entry, start, end)) {
            BTraceLog(1, trace::kBandChannel)
                .Printf(L"BBCManager encountered a Band without its edges in definitions file.\n");
            continue;
        }
        // The edges must differ and be in ascending order, so 2400 to 2400 is dropped just like
        // 2500 to 2400. Later steps take a tenth of the width and the centre, and rely on a
        // positive span.
        if (start >= end) {
            BTraceLog(1, trace::kBandChannel)
                .Printf(L"BBCManager encountered an empty or negative bandwidth in definitions file.\n");
            continue;
        }
        // The new object passes to the catalogue, which owns it from here on.
        AddBandDefinition(new BBCBand(id, textOf(entry, "BandName"), start, end));
    }
}

// Channels: a channel that names no previous channel follows the one before it in its set.
void BBCManager::LoadChannels(const BXmlElement& root) {
    const BXmlElementList sets = root.GetChildList("ChannelDefinitions");
    for (std::int32_t s = 0; s < sets.GetCount(); ++s) {
        const BXmlElementList children = sets.GetAt(s).GetChildList(nullptr);
        // Starts empty for each set, so a channel is not linked to the last one of the set before.
        std::wstring lastId;
        for (std::int32_t p = 0; p < children.GetCount(); ++p) {
            const BXmlElement entry = children.GetAt(p);
            // A set may hold other children too; they are passed over without touching lastId, so
            // they do not break the chain between channels.
            if (!isChannelTag(entry.GetName())) continue;
            const std::wstring name = textOf(entry, "ChannelName");
            const std::wstring id = textOf(entry, "ChannelID");
            const std::wstring leastName = textOf(entry, "LeastName");
            std::int64_t start = 0, end = 0;
            const bool hasEdges = readEdges(entry, start, end);
            std::wstring previous = textOf(entry, "PreviousChannelID");
            // The default has to be taken before lastId moves on to this entry, or a channel would
            // become its own predecessor. Ids A, B and C that name no predecessor get none, A and
            // B.
            if (previous.empty()) previous = lastId;
            lastId = id;
            if (id.empty()) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered an empty Channel ID in definition file.\n");
                continue;
            }
            if (!hasEdges) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered a Channel without its edges in definitions file.\n");
                continue;
            }
            if (start >= end) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered an empty or negative Channel bandwidth in definitions file.\n");
                continue;
            }
            if (name.empty()) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered an empty Channel name in definitions file.\n");
                continue;
            }
            // The first child of a set opens its chain, so it gets no previous channel even if its
            // entry names one.
            AddChannelDefinition(new BBCChannel(id, name, leastName, start, end, p == 0 ? std::wstring() : previous));
        }
    }
}

// Plans: their required bands (the first one at least) and channels.
void BBCManager::LoadPlans(const BXmlElement& root) {
    const BXmlElementList plans = root.GetChildList("ChannelPlans");
    for (std::int32_t i = 0; i < plans.GetCount(); ++i) {
        const BXmlElement entry = plans.GetAt(i);
        const std::wstring id = textOf(entry, "PlanID");
        if (id.empty()) continue;
        const std::wstring name = trimmed(textOf(entry, "PlanName"));
        const BXmlElementList required = entry.GetChildList("RequiredBands");
        // The plan's constructor takes its first required band, so an entry without one cannot
        // become a plan and is dropped whole, channels included.
        if (required.GetCount() == 0) continue;
        const std::wstring firstBand = required.GetAt(0).GetText();
        if (firstBand.empty()) continue;
        // The plan must be in the catalogue before its other bands and its channels are added,
        // because those calls name it by id text.
        AddChannelPlanDefinition(new BBCChannelPlan(id, name, firstBand));
        // Starts at 1 because band 0 went in through the constructor.
        for (std::int32_t b = 1; b < required.GetCount(); ++b) {
            const std::wstring band = required.GetAt(b).GetText();
            if (!band.empty()) AddRequiredBandToPlan(id, band);
        }
        const BXmlElementList channels = entry.GetChildList("ChannelsIncluded");
        for (std::int32_t c = 0; c < channels.GetCount(); ++c) {
            const std::wstring channel = channels.GetAt(c).GetText();
            // Only this channel is skipped; the plan keeps the others.
            if (channel.empty()) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered an empty Channel ID in definition file.\n");
                continue;
            }
            AddChannelToPlan(id, channel);
        }
    }
}

// The custom channel lists replace what the file lists for those plans.
void BBCManager::ApplyCustomPlans(BBCSettings& settings) {
    BTraceLog(1, trace::kBandChannel)
        .Printf(L"temporary custom channel plan settings currently contains %d items\n",
                static_cast<int>(settings.PendingCustomPlans().size()));
    for (const BBCSettings::tempCustomChannelInfo_tag& entry : settings.PendingCustomPlans()) {
        // A custom list whose plan is not in the definitions is passed over, and the remaining
        // lists are still applied.
        BBCChannelPlan* plan = FindChannelPlanByIdText(entry.planId.Text());
        if (!plan) continue;
        // Assigns through the returned reference, so the whole list from the file is replaced, not
        // extended.
        plan->GetChannelIds() = entry.channelIds;
        // Chosen by the user: kept in the settings file from now on as well.
        plan->SetUserEdited(true);
        BTraceLog(1, trace::kBandChannel).Printf(L"Setting channels info onto custom plan %ls\n", plan->GetName().c_str());
        // This loop only writes the trace. An id without a channel definition stays in the plan's
        // list and is merely not named here; AssignMonitoredChannels skips such ids later.
        for (const BBCChannelizationID& channelId : entry.channelIds) {
            if (const BBCChannel* channel = FindChannel(channelId)) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"... Custom channel plan channel being added is %ls\n", channel->GetName().c_str());
            }
        }
    }
}

// Channel groups: the channels each includes.
void BBCManager::LoadGroups(const BXmlElement& root) {
    const BXmlElementList groups = root.GetChildList("ChannelGroups");
    for (std::int32_t i = 0; i < groups.GetCount(); ++i) {
        const BXmlElement entry = groups.GetAt(i);
        const std::wstring id = textOf(entry, "GroupID");
        if (id.empty()) continue;
        // The group is given this catalogue along with its name and id, so it depends on the
        // catalogue that owns it.
        auto* group = new BBCChannelGroup(trimmed(textOf(entry, "GroupName")), id, this);
        const BXmlElementList channels = entry.GetChildList("ChannelsIncluded");
        for (std::int32_t c = 0; c < channels.GetCount(); ++c) {
            const std::wstring channel = channels.GetAt(c).GetText();
            if (channel.empty()) {
                BTraceLog(1, trace::kBandChannel)
                    .Printf(L"BBCManager encountered an empty Channel ID in a channel group definition.\n");
                continue;
            }
            group->AddChannel(channel);
        }
        // Handed over only after its channels are in, so the catalogue receives a filled group. A
        // group whose channel list is empty is added as well.
        AddChannelGroupDefinition(group);
    }
}
