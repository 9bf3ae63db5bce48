/*
 * Drives the chart settings classes through real XML files: a test feeds a hand-written or
 * previously saved file to Load, checks the getters, and usually saves again to compare the
 * result. The fixture holds what the tests share: fake chart sources, a temporary folder, a
 * counter of notices and a single reader with the latest opened document. The by-channel settings
 * run through one table of factories and matchers, while the over-time settings have their own
 * tests for range and traces. As there is one reader, an element has to be used before the next
 * file is opened.
 */
#include "kestrane/src/charts/CChartSettingsDCvCh.h"
#include "kestrane/src/charts/CChartSettingsDCvT.h"
#include "kestrane/src/charts/CChartSettingsDevices.h"
#include "kestrane/src/charts/CChartSettingsDvCh.h"
#include "kestrane/src/charts/CChartSettingsDvT.h"
#include "kestrane/src/charts/CChartSettingsPvCh.h"
#include "kestrane/src/charts/CChartSettingsSNR.h"
#include "kestrane/src/charts/tests/FakeChartSources.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

namespace charts {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p) { return common::TextCodec::fromUtf8(p.string()); }
// Binary mode keeps line endings as they are on disk, so two saves can be compared byte for byte.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document without the writer's indentation, to compare element order.
std::string compact(std::string text) {
    // Newlines go, and so do the spaces that follow one; spaces later in a line stay. A newline,
    // two spaces and <Range> become just <Range>, so a test can search for neighbouring elements
    // as one string.
    std::string out;
    bool inTag = false, lineStart = false;
    for (char c : text) {
        if (c == '\n') {
            lineStart = true;
            continue;
        }
        if (lineStart && c == ' ')
            continue;
        lineStart = false;
        inTag = c == '<' ? true : c == '>' ? false : inTag;
        out += c;
    }
    return out;
}

std::vector<std::wstring> ids(const std::vector<ChartChannel>& channels) {
    std::vector<std::wstring> out;
    for (const ChartChannel& c : channels)
        out.push_back(c.id);
    return out;
}

// Settings made in a test body hold a pointer to sources and a callback into this fixture. Both
// stay valid, because locals of the body are destroyed before the fixture is.
class ChartSettingsTest : public ::testing::Test {
protected:
    // Each context counts into the same notices member, so a test with several settings objects
    // sees their sum unless it resets the counter.
    plots::GraphSettingsContext context() { return {nullptr, [this] { ++notices; }}; }

    fs::path save(const plots::CGraphSettings& s) {
        BXmlDocument doc("Graphs");
        s.Save(doc);
        // The running number gives each saved or parsed file its own name, so an earlier file can
        // still be read after later saves.
        const fs::path file = dir / ("out" + std::to_string(files++) + ".xml");
        EXPECT_TRUE(doc.Save(wide(file)));
        return file;
    }
    BXmlElement open(const fs::path& file, const char* element) {
        // Replaces the previous document. The new one stays in the fixture rather than in this
        // function, so it still exists while the caller works with the returned element.
        reader.emplace(nullptr);
        return reader->Load(wide(file)).GetChild(element);
    }
    BXmlElement parse(const std::string& body, const char* element) {
        const fs::path file = dir / ("in" + std::to_string(files++) + ".xml");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before open() reads the file. A named stream would still be open at that point.
        std::ofstream(file, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Graphs><" << element << ">" << body << "</" << element
            << "></Graphs>";
        return open(file, element);
    }

    FakeChartSources sources;
    int notices = 0;
    TempFolder dir{"kestrane-charts"};
    ConsoleEnvironment console;
    std::optional<BXmlDocument> reader;
    int files = 0;
};

using ChannelFactory = std::function<std::unique_ptr<CChannelChartSettings>(plots::GraphSettingsContext,
                                                                            const ChartSources*)>;
// Hides the concrete settings type behind one signature, so a single loop can build the different
// kinds.
template <typename T> ChannelFactory make() {
    return [](plots::GraphSettingsContext c, const ChartSources* s) { return std::make_unique<T>(std::move(c), s); };
}

struct ChannelKind {
    const char* element;
    ChannelFactory create;
    bool (*matches)(const BXmlElement&);
};

const std::vector<ChannelKind>& channelKinds() {
    // Static, so repeated calls return the same elements. The round-trip test compares addresses
    // of entries from two calls, which would not work with a fresh vector each time.
    static const std::vector<ChannelKind> k = {
        {"DutyCycleVsChannelGraphSettings", make<CChartSettingsDCvCh>(), &CChartSettingsDCvCh::MatchesElement},
        {"ActiveDevicesGraphSettings", make<CChartSettingsDevices>(), &CChartSettingsDevices::MatchesElement},
        {"DevicesVsChannelGraphSettings", make<CChartSettingsDvCh>(), &CChartSettingsDvCh::MatchesElement},
        {"InterferencePowerGraphSettings", make<CChartSettingsPvCh>(), &CChartSettingsPvCh::MatchesElement},
        {"SNRGraphSettings", make<CChartSettingsSNR>(), &CChartSettingsSNR::MatchesElement},
    };
    return k;
}

TEST_F(ChartSettingsTest, ByChannelKindsSelectEveryMonitoredChannelAndRoundTripTheirChannelSet) {
    for (const ChannelKind& kind : channelKinds()) {
        SCOPED_TRACE(kind.element);
        auto s = kind.create(context(), &sources);
        EXPECT_FALSE(s->GetChannelIdentifierOn());
        EXPECT_EQ(s->GetTraceCount(), 0);
        // With nothing loaded, the selection is the 13 monitored channels, from ch1 to ch40.
        EXPECT_EQ(s->Channels().GetSelectedChannelCount(), 13);
        EXPECT_EQ(s->Channels().Resolve().front().id, L"ch1");
        EXPECT_EQ(s->Channels().Resolve().back().id, L"ch40");

        // A hand-made selection: 6, 11 and 36, the 5 GHz band partial; an unknown channel is dropped.
        const BXmlElement in = parse("<FullBands><BandId>band-24</BandId></FullBands>"
                                     "<PartialBands><BandId>band-5</BandId><BandId>nowhere</BandId></PartialBands>"
                                     "<SelectedChannels><ChannelId>ch36</ChannelId><ChannelId>ch6</ChannelId>"
                                     "<ChannelId>bogus</ChannelId><ChannelId>ch11</ChannelId></SelectedChannels>",
                                     kind.element);
        ASSERT_TRUE(kind.matches(in));
        s->Load(in);
        // The file lists 36, 6, bogus, 11, yet the result is 6, 11, 36: the stored order does not
        // matter. Marking band-24 as full adds no channels either, since ch1 is not in the result.
        EXPECT_EQ(ids(s->Channels().Resolve()), (std::vector<std::wstring>{L"ch6", L"ch11", L"ch36"}));
        // Band states follow the stored band lists, not a recount of the selected channels. A band
        // id the sources do not know reads as no band, even though the file lists it as partial.
        EXPECT_EQ(s->Channels().GetBandState(L"band-24"), CChannelSetSettings::kWholeBand);
        EXPECT_EQ(s->Channels().GetBandState(L"band-5"), CChannelSetSettings::kPartBand);
        EXPECT_EQ(s->Channels().GetBandState(L"nowhere"), CChannelSetSettings::kNoBand);

        const fs::path first = save(*s);
        auto again = kind.create(context(), &sources);
        // Goes through a new object, so whatever the second file contains must have come from the
        // first file and not from state left in s.
        again->Load(open(first, kind.element));
        EXPECT_EQ(readFile(save(*again)), readFile(first)) << "a second save writes the same bytes";
        EXPECT_EQ(ids(again->Channels().Resolve()), ids(s->Channels().Resolve()));
        // The saved element must be claimed by its own kind and refused by the others; comparing
        // addresses tells which table entry is the right one.
        for (const ChannelKind& other : channelKinds())
            EXPECT_EQ(other.matches(open(first, kind.element)), &other == &kind) << other.element;
    }
    // Dropping the unknown channel and band is silent, unlike the over-time charts, where a lost
    // channel raises a notice.
    EXPECT_EQ(notices, 0);
}

TEST_F(ChartSettingsTest, DutyTypeIsKeptAsStoredButOnlyCountsInWifiBandMode) {
    CChartSettingsDCvCh s(context(), &sources);
    EXPECT_EQ(s.GetTypeDutyCycle(), 0);
    s.Load(parse("<TypeDutyCycle>1</TypeDutyCycle>", CChartSettingsDCvCh::kElement));
    // The stored type 1 is used for band mode 1 only; mode 2 gives type 2 whatever is stored.
    EXPECT_EQ(s.EffectiveType(1), 1);
    EXPECT_EQ(s.EffectiveType(2), 2) << "outside Wi-Fi the total";
    const std::string text = compact(readFile(save(s)));
    // Also fixes the element order: the type comes before the channel set, and a band list without
    // entries is still written, as an empty element.
    EXPECT_NE(text.find("<DutyCycleVsChannelGraphSettings><TypeDutyCycle>1</TypeDutyCycle><FullBands/>"),
              std::string::npos)
        << text;
}

TEST_F(ChartSettingsTest, DutyOverTimeTracesLoadUpToFourAndFallBackToTheEmptyChannel) {
    CChartSettingsDCvT s(context(), &sources);
    EXPECT_EQ(s.GetRange(), 600);
    EXPECT_FALSE(s.IsAggregateRange());
    EXPECT_FALSE(s.GetRangeText().empty());
    // The fixed default channels are not in this catalogue: every trace is off on the empty channel.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(s.Trace(i)->IsOn());
        EXPECT_EQ(s.Trace(i)->GetChannelId(), L"empty");
    }
    // The on flag is passed as text because it goes into the XML unchanged.
    auto trace = [](const char* on, int type, const char* channel) {
        return std::string("<DutyCyclevsTimeTrace><IsOn>") + on + "</IsOn><TraceType>" + std::to_string(type) +
               "</TraceType><ChannelId>" + channel + "</ChannelId></DutyCyclevsTimeTrace>";
    };
    // One load: the traces and range to write, then the channel expected in each of the four slots
    // and the number of notices. Slots do not move up: with ch165 lost, ch6 stays in the second.
    struct Case {
        const char* name;
        std::string traces;
        int range;
        std::vector<std::wstring> channels; // per trace after loading
        int notices;
    };
    const std::vector<Case> cases = {
        {"three children leave the fourth", trace("true", 1, "ch1") + trace("true", 0, "ch6") + trace("false", 2, "ch11"),
         7200, {L"ch1", L"ch6", L"ch11", L"empty"}, 0},
        {"six children use the first four",
         trace("true", 0, "ch1") + trace("true", 0, "ch2") + trace("true", 0, "ch3") + trace("true", 0, "ch4") +
             trace("true", 0, "ch5") + trace("true", 0, "ch7"),
         86400, {L"ch1", L"ch2", L"ch3", L"ch4"}, 0},
        {"an unmonitored channel becomes the empty one", trace("true", 0, "ch165") + trace("true", 0, "ch6"), 600,
         {L"empty", L"ch6", L"empty", L"empty"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before the object is built, so the count covers construction too: default channels
        // falling back to the empty one raise no notice, a loaded channel that is lost raises one.
        notices = 0;
        CChartSettingsDCvT t(context(), &sources);
        t.Load(parse("<Range>" + std::to_string(c.range) + "</Range><TraceSettings>" + c.traces + "</TraceSettings>",
                     CChartSettingsDCvT::kElement));
        EXPECT_EQ(t.GetRange(), c.range) << "any integer is kept";
        // Of the ranges used here only 86400 lies above the limit of 14400; 600 and 7200 do not.
        EXPECT_EQ(t.IsAggregateRange(), c.range > 14400);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.Trace(i)->GetChannelId(), c.channels[static_cast<std::size_t>(i)]) << i;
        // Checked before the reload below, which shares the counter and could add to it.
        EXPECT_EQ(notices, c.notices);
        const fs::path first = save(t);
        CChartSettingsDCvT again(context(), &sources);
        again.Load(open(first, CChartSettingsDCvT::kElement));
        EXPECT_EQ(readFile(save(again)), readFile(first));
    }
}

TEST_F(ChartSettingsTest, DevicesOverTimeKeepsItsChannelCategoriesAndRange) {
    CChartSettingsDvT s(context(), &sources);
    // The defaults are the empty channel, and traces that are off with category -100.
    EXPECT_EQ(s.GetChannelId(), L"empty");
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(s.Trace(i)->IsOn());
        EXPECT_EQ(s.Trace(i)->GetCategoryId(), -100);
    }
    s.Load(parse("<Range>28800</Range><ChannelId>band-24</ChannelId><TraceSettings>"
                 "<DevicesvsTimeTrace><IsOn>true</IsOn><TraceType>2</TraceType><CategoryId>3</CategoryId>"
                 "</DevicesvsTimeTrace><DevicesvsTimeTrace><IsOn>true</IsOn><TraceType>0</TraceType>"
                 "<CategoryId>-6</CategoryId></DevicesvsTimeTrace></TraceSettings>",
                 CChartSettingsDvT::kElement));
    EXPECT_EQ(s.GetRange(), 28800);
    // A band id is accepted where a channel id is expected, and its name is then the band's.
    EXPECT_EQ(s.GetChannelId(), L"band-24");
    EXPECT_EQ(s.GetChannelName(), L"2.4 GHz");
    EXPECT_EQ(s.Trace(0)->GetCategoryId(), 3);
    EXPECT_EQ(s.Trace(0)->GetTraceType(), 2);
    EXPECT_EQ(s.Trace(1)->GetCategoryId(), -6);
    // Only two traces are in the file, so the third keeps its default.
    EXPECT_FALSE(s.Trace(2)->IsOn());
    EXPECT_EQ(notices, 0);
    const std::string text = compact(readFile(save(s)));
    EXPECT_NE(text.find("<DevicesVsTimeGraphSettings><Range>28800</Range><ChannelId>band-24</ChannelId>"
                        "<TraceSettings><DevicesvsTimeTrace><IsOn>true</IsOn><TraceType>2</TraceType>"
                        "<CategoryId>3</CategoryId></DevicesvsTimeTrace>"),
              std::string::npos)
        << text;

    CChartSettingsDvT gone(context(), &sources);
    gone.Load(parse("<ChannelId>ch165</ChannelId>", CChartSettingsDvT::kElement));
    EXPECT_EQ(gone.GetChannelId(), L"empty");
    // The counter was still 0 after the first load, so this one notice comes from replacing ch165
    // with the empty channel.
    EXPECT_EQ(notices, 1);
}

} // namespace
} // namespace charts
