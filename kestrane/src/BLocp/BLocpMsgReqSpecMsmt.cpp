/*
 * Answers a spectrum-measurement request. Parsing keeps the options element, whose kind then
 * decides whether the response gets channel air quality or a snapshot of interferers; other kinds
 * get the options element alone. The air-quality path copies the channel summaries, builds a
 * per-channel table of category loads from the interferer list and the library's statistics, and
 * emits an element per monitored channel followed by its most severe categories. The snapshot path
 * runs under the interferer filter and uses the tracker to tell new devices from updated ones.
 */
#include "kestrane/src/BLocp/BLocpMsgReqSpecMsmt.h"

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/BLocpMsgElmtChannelAQ.h"
#include "kestrane/src/BLocp/BLocpMsgElmtDevUpdateState.h"
#include "kestrane/src/BLocp/BLocpMsgElmtEntryCount.h"
#include "kestrane/src/BLocp/BLocpMsgElmtInterfCategory.h"
#include "kestrane/src/BLocp/BLocpMsgElmtMacAddress.h"
#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"
#include "kestrane/src/BLocp/BLocpMsgRespSpecMsmt.h"
#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpInterfererEntry.h"
#include "kestrane/src/BLocp/LocpInterfererTracker.h"
#include "kestrane/src/BLocp/LocpNearestInt.h"
#include "kestrane/src/BLocp/LocpServices.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/snmp/BFilterInterferers.h"
#include "kestrane/src/snmp/InterfererAlarmEntry.h"

#include <algorithm>
#include <string>

namespace {

// Limits the category elements that follow one channel's element.
constexpr std::size_t kMaxCategoriesPerChannel = 5;

// The leading decimal number of a channel's short name; 0 when there is none.
int ChannelNumber(const std::wstring& leastName)
{
    long value = 0;
    for (wchar_t c : leastName) {
        if (c < L'0' || c > L'9')
            break;
        // The cap at each digit keeps a long run from overflowing, since 1000000 * 10 + 9 still
        // fits a 32-bit long. "11a" gives 1, then 11, and stops at the letter.
        value = std::min(value * 10 + (c - L'0'), 1000000L);
    }
    return static_cast<int>(value);
}

// Takes the smaller of the stated count and the list's size, but at least 0, so each index below
// the result is valid: a count of 9 with 4 entries gives 4, a count of -1 gives 0.
int Channels(const SnmpInterferer& interferer)
{
    return std::max(0, std::min(interferer.channelCount, static_cast<int>(interferer.channels.size())));
}

bool UseNow(LocpServices& services)
{
    return services.Console().GetState() == SnmpConsole::Playback && services.AreTrapsAllowedInPlayback();
}

} // namespace

// The type is peeked at first, so a message that opens with another element is refused before
// anything is stored.
bool BLocpMsgReqSpecMsmt::Parse(const uint8_t* bytes, std::size_t length)
{
    if (!bytes || PeekElementType(bytes, length) != BLocpMessageElement::kSpecMsmtOpts)
        return false;
    auto options = std::make_shared<BLocpMsgElmtSpecMsmtOpts>(trace_);
    // A short or empty options element leaves kind 0.
    options->Parse(bytes, length);
    // One shared object serves as options_ and as a list element; BuildResponse later puts it into
    // the response, so the reserved bits go back as well.
    options_ = options;
    AddElement(options);
    return true;
}

std::shared_ptr<BLocpMessage> BLocpMsgReqSpecMsmt::BuildResponse(LocpServices* services)
{
    auto response = std::make_shared<BLocpMsgRespSpecMsmt>(GetSequence());
    if (!options_)
        return nullptr;
    response->AddOptionsElement(options_);
    if (!services)
        return nullptr;
    LocpConsole& console = services->Console();
    const int state = console.GetState();
    // Recording passes this test, but AddChannelAirQuality goes on only when live. A kind 0 answer
    // while recording therefore has the entry count, sensor address and access-point list, but no
    // channel elements.
    if (!console.GetAnalysis() || (state != SnmpConsole::Live && state != SnmpConsole::Recording))
        return nullptr;

    const int kind = options_->GetRequestKind();
    if (kind == BLocpMsgElmtSpecMsmtOpts::kChannelAirQuality) {
        auto count = std::make_shared<BLocpMsgElmtEntryCount>();
        // Fixed at 1, whatever the number of channels; one sensor address follows it.
        count->SetCount(1);
        response->AddElement(count);
        auto sensor = std::make_shared<BLocpMsgElmtMacAddress>();
        uint8_t mac[6] = {};
        services->CopySensorMac(mac);
        sensor->SetAddress(mac);
        response->AddElement(sensor);
        AddChannelAirQuality(*services, *response);
        response->AddKnownApList(*services);
    } else if (kind == BLocpMsgElmtSpecMsmtOpts::kInterfererList) {
        // Here the access-point list precedes the entry count and the devices, whereas in the
        // air-quality answer it comes last.
        response->AddKnownApList(*services);
        AddInterfererSnapshot(*services, *response);
    }
    return response;
}

// Adds an air-quality element for each summary whose channel is still monitored, each followed by
// its category elements. Adds nothing unless the console is live and both an analysis and a
// summary buffer are available.
void BLocpMsgReqSpecMsmt::AddChannelAirQuality(LocpServices& services, BLocpMessage& response)
{
    LocpConsole& console = services.Console();
    LocpTrace& trace = services.Trace();
    const auto analysis = console.GetAnalysis();
    if (!analysis || console.GetState() != SnmpConsole::Live)
        return;
    std::vector<SnmpChannelSummary> summaries;
    {
        // The inner scope ends this buffer's lifetime before BuildCategoryImpactTable opens the
        // channel summaries again; only the copy is used afterwards.
        auto buffer = analysis->OpenChannelSummaries();
        if (!buffer)
            return;
        const int n = buffer->Count();
        if (n > 0)
            summaries = buffer->Copy(n);
    }
    CategoryImpactTable table;
    BuildCategoryImpactTable(services, summaries, table);
    const BLocpValuePolicies& policies = services.GetValuePolicies();

    for (const SnmpChannelSummary& summary : summaries) {
        // The summary knows only a runtime id. The number sent in the message comes from the
        // monitored channel's short name, so a summary without such a channel is skipped.
        const auto channel = console.FindMonitoredChannel(summary.runtimeChannelId);
        if (!channel)
            continue;
        const std::string name = common::TextCodec::toUtf8(channel->leastName);
        trace.Printf("Locp AQ: adding channel %s, maxPwr=%d, totDC=%d, numInterf=%d, maxInterfPwr=%f, "
                     "interfDCPct=%d\n",
                     name.c_str(), summary.maxPower, summary.totalDutyCycle, summary.interfererCount,
                     static_cast<double>(summary.maxInterfererPower), summary.interfererDutyCycle);
        const int number = ChannelNumber(channel->leastName);
        auto aq = std::make_shared<BLocpMsgElmtChannelAQ>();
        aq->SetChannelNumber(static_cast<uint8_t>(number));
        aq->SetAgeMs(services.GetChannelDataAgeMs());
        aq->SetMaxPower(static_cast<int8_t>(summary.maxPower));
        aq->SetTotalDutyCycle(static_cast<uint8_t>(summary.totalDutyCycle));
        aq->SetTotalDutyCycle2(static_cast<uint8_t>(summary.totalDutyCycle));
        aq->SetInterfererCount(static_cast<uint8_t>(summary.interfererCount));
        aq->SetMaxInterfererPower(static_cast<int8_t>(LocpTruncate(summary.maxInterfererPower)));
        aq->SetInterfererDutyCycle(static_cast<uint8_t>(summary.interfererDutyCycle));
        // Added ahead of its categories so that they follow it in the message; its duty cycle may
        // still be raised through aq at the end of this pass.
        response.AddElement(aq);

        // This channel's categories, highest severity first; equal severities keep table order.
        std::vector<CategoryInfo> loads;
        // Should two summaries share an id, both get a row, but rowOf fills only the first, so
        // gathering from all matching rows does not double the loads.
        for (const ChannelRow& row : table)
            if (row.channelId == summary.runtimeChannelId)
                loads.insert(loads.end(), row.categories.begin(), row.categories.end());
        std::stable_sort(loads.begin(), loads.end(),
                         [](const CategoryInfo& a, const CategoryInfo& b) { return a.severity > b.severity; });
        // Cutting after the sort drops the lowest severities: 0, 3, 1, 5, 2, 4 becomes 5, 4, 3, 2,
        // 1, and the 0 is left out.
        if (loads.size() > kMaxCategoriesPerChannel)
            loads.resize(kMaxCategoriesPerChannel);

        int highestDuty = 0;
        // Separates a channel without categories, where the summary's own duty cycle stands, from
        // one whose highest category duty is 0.
        bool any = false;
        for (const CategoryInfo& info : loads) {
            // The table is keyed by the library's category id; the message carries the id that the
            // policies map it to.
            const int locpCategory = policies.GetLocpCategory(info.category);
            const int duty = LocpTruncate(info.dutyCycle);
            auto element = std::make_shared<BLocpMsgElmtInterfCategory>();
            element->SetCategory(static_cast<uint8_t>(locpCategory));
            element->SetCount(static_cast<uint8_t>(info.count));
            // A negative dBm value goes out as its two's-complement byte: -100 becomes 0x9C.
            element->SetMaxRssi(static_cast<uint8_t>(info.maxRssi));
            element->SetDutyCycle(static_cast<uint8_t>(duty));
            element->SetSeverity(static_cast<uint8_t>(info.severity));
            element->SetChannelNumber(static_cast<uint8_t>(number));
            response.AddElement(element);
            trace.Printf("Locp AQ: Adding Channel-interfering Category for ch =%s: bv-categ=%d, locp-categ=%d, "
                         "dc=%f, interfCount=%d, maxRssi=%d, sev=%d\n",
                         name.c_str(), info.category, locpCategory, static_cast<double>(info.dutyCycle), info.count,
                         info.maxRssi, info.severity);
            highestDuty = any ? std::max(highestDuty, duty) : duty;
            any = true;
        }
        // Keeps the channel's figure from being lower than that of a category listed under it:
        // with 12 in the summary and categories of 20 and 7, it is raised to 20. Categories cut
        // off above do not count.
        if (any && highestDuty > summary.interfererDutyCycle)
            aq->SetInterfererDutyCycle(static_cast<uint8_t>(highestDuty));
    }
}

// Makes one row per summary, in the same order, then fills the rows in two passes. The interferer
// list comes first and gives count, duty cycle, power and severity; the library's channel
// statistics then overwrite count and duty cycle. The order matters, because the second pass
// relies on the first for severity and power.
void BLocpMsgReqSpecMsmt::BuildCategoryImpactTable(LocpServices& services,
                                                   const std::vector<SnmpChannelSummary>& summaries,
                                                   CategoryImpactTable& table)
{
    LocpTrace& trace = services.Trace();
    trace.Write("Started building table of channel-category impact data\n");
    table.clear();
    for (const SnmpChannelSummary& summary : summaries) {
        ChannelRow row;
        row.channelId = summary.runtimeChannelId;
        table.push_back(row);
    }
    // Returns a pointer into table, which stays valid because no rows are added after the loop
    // above.
    auto rowOf = [&](int32_t channelId) -> ChannelRow* {
        for (ChannelRow& row : table)
            if (row.channelId == channelId)
                return &row;
        return nullptr;
    };
    auto recordOf = [](ChannelRow& row, int32_t category) -> CategoryInfo* {
        for (CategoryInfo& info : row.categories)
            if (info.category == category)
                return &info;
        return nullptr;
    };

    const auto analysis = services.Console().GetAnalysis();
    // Without an analysis the caller still gets its rows, each with an empty category list.
    if (!analysis)
        return;
    std::vector<SnmpInterferer> interferers;
    if (auto buffer = analysis->OpenInterferers()) {
        const int n = buffer->Count();
        if (n > 0)
            interferers = buffer->Copy(n);
    }
    for (const SnmpInterferer& interferer : interferers) {
        const int channels = Channels(interferer);
        // Status 0 is what the snapshot treats as not up; such a device puts no load on a channel.
        if (interferer.status == 0 || channels == 0)
            continue;
        for (int i = 0; i < channels; ++i) {
            // A device counts on each listed channel that has a row, so one spread over three such
            // channels raises three counts.
            ChannelRow* row = rowOf(interferer.channels[static_cast<std::size_t>(i)]);
            if (!row)
                continue;
            if (CategoryInfo* info = recordOf(*row, interferer.categoryId)) {
                ++info->count;
                // Duty cycles are not summed. The record keeps that of the busiest device, so 10
                // and 25 give 25, and a device without a value changes nothing.
                if (interferer.dutyCycle && *interferer.dutyCycle > info->dutyCycle)
                    info->dutyCycle = *interferer.dutyCycle;
                if (interferer.avgPower > static_cast<float>(info->maxRssi))
                    info->maxRssi = LocpNearestInt(interferer.avgPower);
                if (interferer.severity > info->severity)
                    info->severity = interferer.severity;
            } else {
                CategoryInfo added;
                added.channelId = row->channelId;
                added.category = interferer.categoryId;
                added.dutyCycle = interferer.dutyCycle ? *interferer.dutyCycle : 0.0f;
                added.count = 1;
                added.severity = interferer.severity;
                added.maxRssi = LocpNearestInt(interferer.avgPower);
                row->categories.push_back(added);
            }
        }
    }

    std::vector<SnmpChannelCategory> statistics;
    if (auto buffer = analysis->OpenChannelSummaries()) {
        const int n = buffer->CategoryCount();
        if (n > 0)
            statistics = buffer->CopyCategories(n);
    }
    for (const SnmpChannelCategory& stat : statistics) {
        if (stat.categoryId <= 0)
            continue;
        ChannelRow* row = rowOf(stat.channelId);
        if (!row)
            continue;
        if (CategoryInfo* info = recordOf(*row, stat.categoryId)) {
            // The statistics replace the figures even when they are lower: a count of 3 and a duty
            // cycle of 25 from the first pass become 2 and 18 if the library says so. Severity and
            // maxRssi stay.
            info->count = stat.deviceCount;
            info->dutyCycle = stat.dutyCycle;
        } else {
            CategoryInfo added;
            added.channelId = stat.channelId;
            added.category = stat.categoryId;
            added.dutyCycle = stat.dutyCycle;
            added.count = stat.deviceCount;
            // No device from the first pass supplied a severity or power here, so low placeholders
            // are used; severity 0 sorts the record behind those with a higher one.
            added.severity = 0;
            added.maxRssi = -100;
            row->categories.push_back(added);
        }
    }
    trace.Printf("Locp - Finished building table of channel-category impact data for %d entries\n",
                 static_cast<int>(table.size()));
}

// Works inside the filter callback. Each path through the callback adds the count element, so an
// empty or unavailable interferer list still yields one, followed by no entries.
void BLocpMsgReqSpecMsmt::AddInterfererSnapshot(LocpServices& services, BLocpMessage& response)
{
    LocpTrace& trace = services.Trace();
    services.WithFilter([&](BFilterInterferers& filter) {
        auto count = std::make_shared<BLocpMsgElmtEntryCount>();
        const auto analysis = services.Console().GetAnalysis();
        auto buffer = analysis ? analysis->OpenInterferers() : nullptr;
        if (!buffer) {
            response.AddElement(count);
            trace.Write("BLocp: No interferer buffer available when interferer list was requested.\n");
            return;
        }
        const int n = buffer->Count();
        if (n <= 0) {
            response.AddElement(count);
            trace.Write("BLocp: Normal zero count of interferers when interferer list was requested.\n");
            return;
        }
        const std::vector<SnmpInterferer> interferers = buffer->Copy(n);
        // The count must precede the entries in the message, but its value is known only after the
        // loop, which sets it through the same pointer.
        response.AddElement(count);

        // Actions by filter F, up U and reported R: 1 new, 2 update, others left out.
        static constexpr int kAction[2][2][2] = {{{5, 6}, {4, 2}}, {{5, 6}, {1, 2}}};
        LocpInterfererTracker& tracker = services.GetInterfererTracker();
        const BLocpValuePolicies& policies = services.GetValuePolicies();
        const bool useNow = UseNow(services);
        uint8_t sensorMac[6] = {};
        services.CopySensorMac(sensorMac);
        int included = 0;
        for (const SnmpInterferer& interferer : interferers) {
            InterfererAlarmEntry entry;
            entry.uniqueId = interferer.uniqueId;
            const int f = filter.Passes(entry, interferer) ? 1 : 0;
            const int u = interferer.status != 0 ? 1 : 0;
            // Only a device that passes the filter and is up goes through CheckAndTouch; the
            // others are merely looked up. The result indexes kAction, so it has to be 0 or 1.
            const int r = (f && u) ? tracker.CheckAndTouch(&interferer) : tracker.IsTracked(&interferer);
            // A device that passes, is up and is not yet tracked reads kAction[1][1][0], which is
            // 1; once tracked it reads 2. One that fails the filter but is up and tracked also
            // reads 2 and is still sent. Devices that are not up read 5 or 6 and are left out.
            const int action = kAction[f][u][r];
            trace.Printf("Locp Interf Snapshot: for Device=%llx F=%d U=%d R=%d Action=%d\n",
                         static_cast<unsigned long long>(interferer.uniqueId), f, u, r, action);
            if (action != 1 && action != 2)
                continue;
            ++included;
            uint8_t address[6];
            policies.MakeLocpDeviceAddressFromInitTime(&interferer, address);
            LocpInterfererEntry::Add(response, policies, interferer, address,
                                     action == 1 ? BLocpMsgElmtDevUpdateState::kNew
                                                 : BLocpMsgElmtDevUpdateState::kUpdated,
                                     policies.GetAgeMs(&interferer, useNow), sensorMac);
        }
        // Counts the entries sent, not the devices examined: 3 selected out of 7 gives 3.
        count->SetCount(static_cast<uint16_t>(included));
        trace.Printf("Locp total interferers inserted in response: %d\n", included);
    });
}
