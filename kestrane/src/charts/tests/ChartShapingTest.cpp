/*
 * Checks the calculations that turn raw device, network and duty records into chart data, without
 * drawing anything. Small builders make interferers, networks and a channel axis from the fake
 * catalogue; each test passes them to one shaping class and compares series, exports or axis
 * limits with values worked out by hand. Results per channel are indexed by position on the axis,
 * not by channel number, so with channels 1, 6 and 11 index 1 means channel 6. Time traces are the
 * exception: they are built up sample by sample, and the order of the calls matters.
 */
#include "kestrane/src/charts/ChannelAxis.h"
#include "kestrane/src/charts/DeviceChannelCounts.h"
#include "kestrane/src/charts/DevicePie.h"
#include "kestrane/src/charts/DutyByChannel.h"
#include "kestrane/src/charts/InterferencePower.h"
#include "kestrane/src/charts/SnrByChannel.h"
#include "kestrane/src/charts/TimeTrace.h"
#include "kestrane/src/charts/tests/FakeChartSources.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/chart/ChartTypes.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <gtest/gtest.h>

namespace charts {
namespace {

using platform::chart::isNoPoint;

// The channel list is copied into the record's own array, so it must fit there; channelCount tells
// how many entries are meant.
Interferer interferer(int category, float power, std::vector<int> channels, bool active = true) {
    Interferer d;
    d.status = active ? 1 : 0;
    d.categoryId = category;
    d.transmitter.power = power;
    d.channelCount = static_cast<int>(channels.size());
    std::copy(channels.begin(), channels.end(), d.channels);
    return d;
}

// A network whose own channel is the first listed unless given; the library lists the channels it
// reaches around it, its own among them.
Bss network(int category, float rssi, std::vector<int> channels, int freqMHz = 0, bool active = true, int own = -1) {
    Bss b;
    // Without an own channel the list must not be empty, as at(0) would throw. Passing own allows
    // lists such as 2, 3, 4, 1 where the network's channel is not first.
    b.channelId = static_cast<std::uint32_t>(own >= 0 ? own : channels.at(0));
    b.status = active ? 1 : 0;
    b.categoryId = category;
    b.rssi = rssi;
    b.freqMHz = freqMHz;
    b.channelCount = static_cast<int>(channels.size());
    std::copy(channels.begin(), channels.end(), b.channels);
    return b;
}

// The 2.4 GHz channels of the fake catalogue, a subset by channel number.
ChannelAxis axisOf(std::vector<int> numbers) {
    FakeChartSources s;
    std::vector<ChartChannel> out;
    // Adds one entry per number in the order given, so the position in the argument is the index
    // the tests use later. Use only numbers the fake catalogue has, because the lookup result is
    // not checked.
    for (int n : numbers) {
        ChartChannel c;
        s.FindByRuntimeId(n, c);
        out.push_back(c);
    }
    return ChannelAxis(out);
}

class ChartShapingTest : public ::testing::Test {
protected:
    FakeChartSources sources;
    ConsoleEnvironment console;
};

TEST_F(ChartShapingTest, LabelSpacingFollowsThePixelsPerChannel) {
    struct Case {
        // Spacing depends on pixels per channel: 600/30 = 20 labels each channel, 599/30 is just
        // below and labels every second one, 200/30 = 6.7 gives 5 and 149/30 = 4.97 gives 10. No
        // channels gives 1 instead of a division by zero.
        int width, channels, spacing;
    } cases[] = {{300, 30, 2}, {100, 30, 10}, {200, 30, 5}, {149, 30, 10}, {600, 30, 1}, {599, 30, 2}, {500, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ChannelAxis::LabelSpacing(c.width, c.channels), c.spacing) << c.width << "/" << c.channels;
}

TEST_F(ChartShapingTest, DevicesByChannelCountActiveDevicesOnEverySelectedChannelPerCategory) {
    const ChannelAxis axis = axisOf({1, 6, 11});
    const std::vector<Interferer> intf = {
        interferer(1, -50, {1, 6}),       // on both selected channels: once on each
        interferer(1, -50, {2}),          // channel 2 is not selected
        interferer(2, -50, {6}, false),   // down
        interferer(3, -50, {11, 99}),     // an unknown runtime id is skipped
        interferer(77, -50, {11}),        // a category the library does not list draws nothing
    };
    // The third network reaches channels 3 to 9 but its own is 6, so it adds one to channel 6.
    // With the two on channel 1 that makes 2, 1, 0.
    const std::vector<Bss> nets = {network(-3, -40, {1}), network(-3, -40, {1}),
                                   network(-3, -40, {3, 4, 5, 6, 7, 8, 9}, 2437, true, 6)};
    const DeviceChannelCounts c = DeviceChannelCounts::Count(intf, nets, axis, sources.categories);
    // Video sender, oven and other networks remain. Category 2 has only an inactive device and 77
    // is not listed, so neither gets a series. The size has to be right before the series are
    // indexed.
    ASSERT_EQ(c.GetSeries().size(), 3u);
    // Reverse list order: video sender (index 7), oven (5), other networks (3).
    EXPECT_EQ(c.GetSeries()[0].categoryId, 3);
    EXPECT_EQ(c.GetSeries()[1].categoryId, 1);
    EXPECT_EQ(c.GetSeries()[2].categoryId, -3);
    EXPECT_EQ(c.GetSeries()[2].categoryIndex, 3);
    EXPECT_EQ(c.GetSeries()[1].counts, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(c.GetSeries()[2].counts, (std::vector<int>{2, 1, 0})) << "a network counts on its own channel only";
    // Totals are summed over categories per channel: channel 1 has one oven and two networks, 3 in
    // all, against 2 on channel 6 and 1 on channel 11.
    EXPECT_EQ(c.LargestTotal(), 3);
    // The export runs channel by channel with categories in list order, the reverse of the series
    // order, and leaves out zero counts.
    EXPECT_EQ(c.ExportLines(axis), L"2.4 GHz Channel 1,Other networks,2\n2.4 GHz Channel 1,Microwave oven,1\n"
                                   L"2.4 GHz Channel 6,Other networks,1\n2.4 GHz Channel 6,Microwave oven,1\n"
                                   L"2.4 GHz Channel 11,Video sender,1\n");
    EXPECT_TRUE(DeviceChannelCounts::Count({}, {}, axis, sources.categories).GetSeries().empty());
    // The top is the next multiple of ten strictly above the largest total, so 10 gives 20 and the
    // highest bar never touches the top.
    for (auto [largest, top] : {std::pair{0, 10}, {7, 10}, {9, 10}, {10, 20}, {19, 20}})
        EXPECT_EQ(DeviceChannelCounts::AxisTop(largest), top) << largest;
}

TEST_F(ChartShapingTest, ActiveDevicesCountEachDeviceOnceOnItsFirstSelectedChannel) {
    const ChannelAxis axis = axisOf({1, 6, 11});
    const std::vector<Interferer> intf = {
        interferer(1, -50, {1, 6, 11}), // three selected channels: one device
        interferer(2, -50, {2, 6}),     // first unselected, second selected: counted
        interferer(2, -50, {3, 4}),     // none selected
        interferer(2, -50, {6}, false),
    };
    // Networks count by their own channel alone. The one on 11 counts, while those on 5 and 3 do
    // not, although both reach the selected channel 6.
    const std::vector<Bss> nets = {network(-3, -40, {1}), network(-3, -40, {8, 9, 10, 11}, 2462, true, 11),
                                   network(-6, -40, {5, 6}), network(-3, -40, {3, 4, 5, 6}, 2422, true, 3)};
    const DevicePie pie = DevicePie::Count(intf, nets, axis, sources.categories);
    // Expected are two other networks, one oven and one Bluetooth device; the inactive Bluetooth
    // device on channel 6 is left out.
    ASSERT_EQ(pie.Slices().size(), 3u);
    EXPECT_EQ(pie.Slices()[0].categoryId, -3) << "slices in category-list order, not by size";
    EXPECT_EQ(pie.Slices()[0].count, 2);
    EXPECT_EQ(pie.Slices()[1].categoryId, 1);
    EXPECT_EQ(pie.Slices()[2].categoryId, 2);
    EXPECT_EQ(pie.ExportLines(), L"Other networks,2\nMicrowave oven,1\nBluetooth,1\n");
    EXPECT_TRUE(DevicePie::Count({}, {}, axis, sources.categories).Slices().empty());
}

TEST_F(ChartShapingTest, DutyByChannelAddsUpPerTypeOfChart) {
    const ChannelAxis axis = axisOf({1, 6});
    // Each record holds channel, category, duty and device count. Channel 9 is not on the axis, so
    // its 50 must not appear in any sum.
    const std::vector<ChannelCatagorySummary> records = {
        {1, 1, 30.0f, 1}, {1, -3, 10.0f, 0}, {6, 2, 5.0f, 2}, {6, 1, 7.5f, 1}, {9, 1, 50.0f, 1}};
    // Type 0 keeps a series per category including -3, type 1 leaves -3 out, and type 2 adds
    // everything into one series with id 0: 30 + 10 = 40 on channel 1 and 5 + 7.5 = 12.5 on
    // channel 6.
    struct Case {
        int type;
        std::vector<int> seriesIds;
        std::vector<double> firstSeriesDuty;
    } cases[] = {
        {0, {2, 1, -3}, {0, 5}},
        {1, {2, 1}, {0, 5}},
        {2, {0}, {40, 12.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const DutyByChannel d = DutyByChannel::Aggregate(records, axis, c.type, sources.categories, true);
        std::vector<int> got;
        for (const auto& s : d.GetSeries())
            got.push_back(s.categoryId);
        EXPECT_EQ(got, c.seriesIds);
        EXPECT_EQ(d.GetSeries()[0].duty, c.firstSeriesDuty);
    }
    const DutyByChannel total = DutyByChannel::Aggregate(records, axis, 2, sources.categories, true);
    // Device counts add up like the duty: 1 + 0 on channel 1 and 2 + 1 on channel 6.
    EXPECT_EQ(total.GetSeries()[0].counts, (std::vector<int>{1, 3}));
    // The total is exported in whole percent, so 12.5 becomes 13, while the export per category
    // below keeps one decimal.
    EXPECT_EQ(total.ExportLines(axis), L"2.4 GHz Channel 1,40\n2.4 GHz Channel 6,13\n");
    const DutyByChannel per = DutyByChannel::Aggregate(records, axis, 0, sources.categories, false);
    // The newline in front requires an earlier line, and channel 6 must follow directly, so
    // Bluetooth, with no duty on channel 1, gets no line there.
    EXPECT_NE(per.ExportLines(axis).find(L"\n2.4 GHz Channel 1,Microwave oven,30.0\n2.4 GHz Channel 6,"),
              std::wstring::npos);
    EXPECT_NE(per.GetSeries()[2].name, L"Other networks") << "the unexplained share has its own legend text";
}

TEST_F(ChartShapingTest, TimeRowsStepBreakAndTrim) {
    struct Sample {
        std::int64_t t;
        double v;
    };
    struct Case {
        const char* name;
        // The first argument is the sample period, the second the range. A first sample also draws
        // a point one period earlier: at 100 with period 1 the line starts at 99.
        TimeTrace trace;
        std::vector<Sample> samples;
        // A break is a point without a value one second after the last sample, and the line
        // restarts one period before the new one. For devices with period 20, going from 100 to
        // 140 gives a break at 101, then 120 and 140.
        std::vector<TimeTrace::Point> points;
    };
    constexpr double X = platform::chart::kNoPoint;
    const Case cases[] = {
        {"a 2-second pause keeps the line", TimeTrace::ForDuty(1, 600), {{100, 5}, {101, 6}, {103, 7}},
         {{99, 5}, {100, 5}, {101, 6}, {103, 7}}},
        {"the same latest sample read twice adds nothing", TimeTrace::ForDuty(1, 600), {{100, 5}, {101, 6}, {101, 6}, {100, 9}},
         {{99, 5}, {100, 5}, {101, 6}}},
        {"a 5-second pause breaks it", TimeTrace::ForDuty(1, 600), {{100, 5}, {105, 7}},
         {{99, 5}, {100, 5}, {101, X}, {104, 7}, {105, 7}}},
        {"samples before the start draw nothing", TimeTrace::ForDuty(1, 600), {{10, 5}, {11, 6}},
         {{9, X}, {10, X}, {11, 6}}},
        {"devices: 30 s of silence at 20 s keeps the line", TimeTrace::ForDevices(20, 600), {{100, 3}, {130, 4}},
         {{80, 3}, {100, 3}, {130, 4}}},
        {"devices: 40 s breaks it", TimeTrace::ForDevices(20, 600), {{100, 3}, {140, 4}},
         {{80, 3}, {100, 3}, {101, X}, {120, 4}, {140, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Add changes the trace, so the test works on a copy of the constant case.
        TimeTrace t = c.trace;
        for (const Sample& s : c.samples)
            t.Add(s.t, s.v, 11);
        ASSERT_EQ(t.Points().size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(t.Points()[i].x, c.points[i].x) << i;
            // Whether a point is a break is compared first, through isNoPoint, and the values only
            // where there is one; the test then does not depend on how a missing value is stored.
            EXPECT_EQ(isNoPoint(t.Points()[i].y), isNoPoint(c.points[i].y)) << i;
            if (!isNoPoint(c.points[i].y)) {
                EXPECT_EQ(t.Points()[i].y, c.points[i].y) << i;
            }
        }
    }
    // Capacity is twice the number of whole periods in the range: 600/20 = 30 gives 60, and
    // 14401/900 is cut to 16 and gives 32.
    for (auto [range, period, capacity] : {std::tuple{600, 1, 1200}, {600, 20, 60}, {14400, 20, 1440}, {14401, 900, 32}}) {
        TimeTrace t = TimeTrace::ForDuty(period, range);
        EXPECT_EQ(t.Capacity(), capacity);
        // Three times the capacity is added at exactly one period apart, so no breaks take up room
        // and trimming is certain to happen.
        for (int i = 0; i < 3 * capacity; ++i)
            t.Add(1000 + static_cast<std::int64_t>(i) * period, i, 0);
        EXPECT_EQ(static_cast<int>(t.Points().size()), capacity);
        EXPECT_EQ(t.Points().back().y, 3 * capacity - 1) << "the oldest points go first";
    }
    // The switch to the longer period comes just above 14400, the same limit the range settings
    // use.
    EXPECT_EQ(TimeTrace::DevicePeriod(14400), 20);
    EXPECT_EQ(TimeTrace::DevicePeriod(14401), 900);
}

TEST_F(ChartShapingTest, TooltipPicksTheNearerPointAndSkipsBreaks) {
    constexpr double X = platform::chart::kNoPoint;
    // The break at 21 is passed over, so the neighbours of 30 are 20 and 40.
    const std::deque<TimeTrace::Point> points = {{10, 1}, {20, 2}, {21, X}, {40, 4}};
    struct Case {
        // A position at or before the first point finds nothing. Halfway between two points the
        // later one wins: 15 gives 20 and 30 gives 40, while 29 still gives 20. Past the end the
        // last point is used.
        double h;
        bool found;
        double x;
    } cases[] = {{5, false, 0}, {10, false, 0}, {12, true, 10}, {15, true, 20}, {20, true, 20},
                 {29, true, 20}, {31, true, 40}, {30, true, 40}, {99, true, 40}};
    for (const Case& c : cases) {
        TimeTrace::Point p;
        EXPECT_EQ(TimeTrace::PickPoint(points, points.size(), c.h, p), c.found) << c.h;
        if (c.found) {
            EXPECT_EQ(p.x, c.x) << c.h;
        }
    }
    TimeTrace::Point p;
    EXPECT_TRUE(TimeTrace::PickPoint(points, 2, 99, p));
    EXPECT_EQ(p.x, 20) << "only the first n points count";
}

TEST_F(ChartShapingTest, InterferencePowerKeepsTheStrongestPerCategoryAndSplitsOwnNetworks) {
    // Channel 6 is at index 4 here, and channels 1 to 4 are at 0 to 3.
    const ChannelAxis axis = axisOf({1, 2, 3, 4, 6});
    const std::vector<Interferer> intf = {interferer(1, -60, {6}), interferer(1, -70, {6}), interferer(2, -55, {3}),
                                          interferer(2, -40, {3}, false), interferer(3, -101, {6})};
    const std::vector<Bss> nets = {
        network(-6, -50, {1}), network(-6, -65, {1}),
        // Own channel 1, listed after those it reaches: adjacent on 2, 3 and 4 at the power its
        // distance gives.
        network(-3, -45, {2, 3, 4, 1}, 2412, true, 1),
    };
    // Runs with and without co-channel counting; the adjacent values must be the same both times.
    for (bool cci : {true, false}) {
        SCOPED_TRACE(cci);
        const InterferencePower p = InterferencePower::Compute({&intf, &nets, &axis, cci, -1});
        // The entry is dereferenced next, so a missing one has to stop the test here.
        ASSERT_NE(p.Entry(1), nullptr);
        EXPECT_EQ((*p.Entry(1))[4], -60.0f);
        EXPECT_EQ((*p.Entry(InterferencePower::kOwn))[0], -50.0f);
        // The index of the strongest own network in nets: the one at -50 wins, and the one at -65
        // becomes an interferer on the same channel.
        EXPECT_EQ(p.OwnNetwork()[0], 0);
        const std::vector<float>* co = p.Entry(InterferencePower::kCoChannel);
        if (cci) {
            ASSERT_NE(co, nullptr);
            EXPECT_EQ((*co)[0], -45.0f) << "the other network is stronger than the displaced own one";
        } else {
            EXPECT_EQ(co, nullptr);
        }
        // The values start from the -45 of the network on channel 1 and fall with distance: 0, 4
        // and 10 dB less.
        const std::vector<float>& adj = *p.Entry(InterferencePower::kAdjacent);
        EXPECT_EQ(adj[1], -45.0f); // 2417 MHz: 5 MHz away
        EXPECT_EQ(adj[2], -49.0f); // 2422 MHz: 10 MHz away (within 11)
        EXPECT_EQ(adj[3], -55.0f); // 2427 MHz: 15 MHz away (-10 dB)
        const std::vector<float>& all = *p.Entry(InterferencePower::kAll);
        // The strongest source wins: -49 from the adjacent network against -55 from the active
        // device. The device at -40 is inactive and does not count.
        EXPECT_EQ(all[2], -49.0f);
        EXPECT_EQ(all[0], cci ? -45.0f : -100.0f) << "the own signal is not interference";
        std::vector<int> legend;
        for (const auto& l : p.LegendEntries(sources.categories))
            legend.push_back(l.entry);
        // Entry -7 goes together with the co-channel entry. Category 3 is missing in both runs
        // because its -101 is below the -100 that a channel without interference holds.
        EXPECT_EQ(legend, cci ? (std::vector<int>{-7, -2, 1, 2}) : (std::vector<int>{-2, 1, 2}));
    }
    const std::vector<Interferer> wide = {interferer(3, -70, {6}), interferer(3, -65, {2})};
    // The last value names the category to treat as wide band; the runs above passed -1. Its
    // devices are reported through the wide-band getters and get no entry of their own.
    const InterferencePower w = InterferencePower::Compute({&wide, &nets, &axis, false, 3});
    EXPECT_EQ(w.WideBandPower(), -65.0f) << "the last active one";
    EXPECT_EQ(w.WideBandChannel(), 2);
    EXPECT_EQ(w.Entry(3), nullptr);
}

TEST_F(ChartShapingTest, SignalToNoiseRatiosAndTheirAxis) {
    struct Axis {
        // The rows for 70 and 10 give a range 100 wide that ends 20 above the largest ratio. With
        // 95 and -30 it grows to 150 so the smallest still fits. A largest below the smallest, as
        // in -100 and 100, means no ratios and gives -50 to 50.
        double largest, smallest, bottom, top;
    } axes[] = {{25, 5, -50, 50}, {70, 5, -10, 90}, {95, -30, -30, 120}, {-100, 100, -50, 50}, {10, -60, -70, 30}};
    for (const Axis& a : axes) {
        const SnrByChannel::Range r = SnrByChannel::AxisFor(a.largest, a.smallest);
        EXPECT_EQ(r.bottom, a.bottom) << a.largest << " " << a.smallest;
        EXPECT_EQ(r.top, a.top) << a.largest << " " << a.smallest;
    }
    const ChannelAxis axis = axisOf({1, 6, 11});
    const std::vector<Interferer> intf = {interferer(1, -80, {6})};
    const std::vector<Bss> nets = {network(-6, -50, {1}), network(-6, -60, {1}), network(-6, -55, {6}),
                                   network(-6, -95, {11})};
    const SnrByChannel on = SnrByChannel::Compute(intf, nets, axis, true);
    ASSERT_TRUE(on.HasSignal());
    // Signal minus strongest interference: -50 - (-60) = 10 on channel 1, and -55 - (-80) = 25 on
    // channel 6, where the interferer counts.
    EXPECT_EQ(*on.Ratio(0), 10.0) << "the weaker own network interferes";
    EXPECT_EQ(*on.Ratio(1), 25.0);
    EXPECT_FALSE(on.Ratio(2)) << "an own network at the floor is no signal";
    const SnrByChannel off = SnrByChannel::Compute(intf, nets, axis, false);
    // The own network at -60 no longer counts, so -50 is set against the floor of -93, which gives
    // 43. The -95 network on channel 11 is below that floor and so has no ratio.
    EXPECT_EQ(*off.Ratio(0), 43.0) << "without co-channel counting the floor is the interference";
    // Without networks there is no signal to compare, even though an interferer is active.
    EXPECT_FALSE(SnrByChannel::Compute(intf, {}, axis, true).HasSignal());
}

} // namespace
} // namespace charts
