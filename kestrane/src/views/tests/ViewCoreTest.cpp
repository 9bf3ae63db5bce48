/*
 * Checks the calculations and decisions behind the spectrum view with plain values: grid geometry,
 * graph list order, name and clipboard text, colour ranges and scroll steps. Most tests walk a
 * table of inputs with worked results, and none of them opens a view window. The last group writes
 * small files below the console environment's root and reads them back through the view file
 * reader. There a file is either accepted whole or refused with a reason and no graphs. Numbers
 * repeated here, such as margins, command ids and message ids, are the contract with the callers,
 * so a changed rule must be changed here too.
 */
#include "kestrane/src/views/ClipboardRecord.h"
#include "kestrane/src/views/EdgeScroll.h"
#include "kestrane/src/views/GraphGrid.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/GraphListModel.h"
#include "kestrane/src/views/SoftwarePlotLimits.h"
#include "kestrane/src/views/SpectrogramRange.h"
#include "kestrane/src/views/ViewFileReader.h"
#include "kestrane/src/views/ViewNames.h"
#include "kestrane/src/views/ViewStrings.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <set>

namespace views {
namespace {

// Each row gives the graph count, the expected columns and rows, and one cell per graph in list
// order.
TEST(GraphGridTest, ArrangementsForOneToNineGraphs) {
    struct Case {
        int n, cols, rows;
        std::vector<GridCell> cells;
    };
    // A cell is row, column, column span, row span. With three graphs the first is {0, 0, 2, 1}:
    // top left, two columns wide, one row high. The shorter entries from seven graphs on leave
    // both spans to GridCell's defaults.
    const Case cases[] = {
        {1, 1, 1, {{0, 0, 1, 1}}},
        {2, 1, 2, {{0, 0, 1, 1}, {1, 0, 1, 1}}},
        {3, 2, 2, {{0, 0, 2, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}},
        {4, 2, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}},
        {5, 3, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}},
        {7, 3, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}},
        {8, 3, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}}},
        {9, 3, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(GraphGrid::Columns(c.n), c.cols);
        EXPECT_EQ(GraphGrid::Rows(c.n), c.rows);
        // The index is not bounds checked, so a new table row needs exactly as many cells as its
        // graph count.
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(GraphGrid::Cell(c.n, i), c.cells[static_cast<std::size_t>(i)]) << "graph " << i;
    }
    // Counts outside one to nine give zero columns, so a caller must not divide by the result
    // without checking the count first.
    EXPECT_EQ(GraphGrid::Columns(0), 0);
    EXPECT_EQ(GraphGrid::Columns(10), 0);
}

TEST(GraphGridTest, CellsFillTheClientWithMarginsAndThreeGraphsSpanTheTopRow) {
    // The minimum cell comes from a reference area less three margins (two outer, one gap), halved
    // for a 2 x 2 grid. The second argument is taken off the height alone: (735 - 30) / 2 = 352
    // and (496 - 30 - 17) / 2 = 224, both rounded down.
    const GraphGrid::Metrics m = GraphGrid::MetricsFor(false, 17);
    EXPECT_EQ(m.margin, 10);
    EXPECT_EQ(m.minCell, (GridSize{(735 - 30) / 2, (496 - 30 - 17) / 2}));
    // The flag selects the compact layout with half the margin: (592 - 15) / 2 = 288 and (464 - 15
    // - 17) / 2 = 216.
    const GraphGrid::Metrics small = GraphGrid::MetricsFor(true, 17);
    EXPECT_EQ(small.margin, 5);
    EXPECT_EQ(small.minCell, (GridSize{(592 - 15) / 2, (464 - 15 - 17) / 2}));

    const GridSize client{1010, 610};
    // Three graphs: cells of (1010 - 30) / 2 = 490 by (610 - 30) / 2 = 290; the first spans both.
    EXPECT_EQ(GraphGrid::Place(3, 0, m, client, false, false, 0, 0), (GridRect{10, 10, 1000, 300}));
    // Rectangles are left, top, right, bottom, and the far edges lie one past the last pixel: 10 +
    // 490 = 500 across, and 10 + 290 + 10 = 310 down to 600.
    EXPECT_EQ(GraphGrid::Place(3, 1, m, client, false, false, 0, 0), (GridRect{10, 310, 500, 600}));
    EXPECT_EQ(GraphGrid::Place(3, 2, m, client, false, false, 0, 0), (GridRect{510, 310, 1000, 600}));
    // With scroll bars the cells keep their minimum and move with the scroll position.
    EXPECT_EQ(GraphGrid::Place(4, 1, m, client, true, true, 100, 20),
              (GridRect{10 + m.minCell.width + 10 - 100, 10 - 20, 10 + 2 * m.minCell.width + 10 - 100,
                        10 - 20 + m.minCell.height}));

    // An empty view still has a minimum size, so its content never shrinks to nothing.
    EXPECT_EQ(GraphGrid::MinContentSize(0, m), (GridSize{555, 180}));
    // Three cells and four margins each way: 3 * 352 + 40 = 1096 wide and 3 * 224 + 40 = 712 high.
    EXPECT_EQ(GraphGrid::MinContentSize(9, m), (GridSize{20 + 3 * m.minCell.width + 20, 20 + 3 * m.minCell.height + 20}));
    // A narrow client grows to the minimum width and loses the scroll bar's height.
    const GridSize min4 = GraphGrid::MinContentSize(4, m);
    // The last two arguments are the horizontal bar's height and the vertical bar's width. Too
    // narrow a client needs the horizontal bar, which costs 17 pixels of height: 2000 - 17 = 1983.
    EXPECT_EQ(GraphGrid::ContentSize(4, m, {400, 2000}, 17, 15), (GridSize{min4.width, 2000 - 17}));
    // The mirrored case: too low a client gets the vertical bar and keeps 2000 - 15 = 1985 pixels
    // of width.
    EXPECT_EQ(GraphGrid::ContentSize(4, m, {2000, 300}, 17, 15), (GridSize{2000 - 15, min4.height}));
    // A client large enough both ways needs no bars and is used in full.
    EXPECT_EQ(GraphGrid::ContentSize(4, m, {2000, 2000}, 17, 15), (GridSize{2000, 2000}));
}

TEST(GraphGridTest, DropTargetsForATableOfDragPositions) {
    const GraphGrid::Metrics m = GraphGrid::MetricsFor(false, 17);
    const GridSize client{1010, 940};
    const GridRect clientRect{0, 0, client.width, client.height};
    // Lays out n unscrolled graphs in list order. The order matters because HitTest reports its
    // target as an index into this vector.
    auto rects = [&](int n) {
        std::vector<GridRect> r;
        for (int i = 0; i < n; ++i)
            r.push_back(GraphGrid::Place(n, i, m, client, false, false, 0, 0));
        return r;
    };
    // Seven graphs: cells 323 x 300 from (10, 10), (343, 10), (676, 10); rows at 10, 320, 630.
    const std::vector<GridRect> seven = rects(7);
    // Fixes the geometry the table below relies on: (1010 - 40) / 3 = 323 wide, (940 - 40) / 3 =
    // 300 high, and the third row starts at 10 + 2 * 310 = 630.
    ASSERT_EQ(seven[6], (GridRect{10, 630, 333, 930}));
    struct Case {
        int x, y, target;
        bool before;
    };
    // Gaps are split at their middle. Graph 0 ends at 333 and graph 1 starts at 343, so x = 336
    // goes left and 338 goes right. Likewise the rows part at 315, between y = 313 and 318. A
    // target of -1 means no graph takes the drop.
    const Case cases[] = {
        {20, 20, 0, true},     // inside the first, left half
        {300, 20, 0, false},   // right half
        {2, 2, 0, true},       // in the outer margin
        {336, 100, 0, false},  // half the gap right of graph 0 is still graph 0 ...
        {338, 100, 1, true},   // ... the other half belongs to graph 1
        {1005, 100, 2, false}, // the outer margin right of a row's last graph
        {100, 313, 0, true},   // half a gap below the first row is still the first row
        {100, 318, 3, true},
        {340, 935, 6, false},  // the seventh graph's full margin on its right and below
        {344, 700, -1, false}, // beyond it: the empty cell (2, 1)
        {800, 800, -1, false}, // the empty cell (2, 2)
        {-1, 100, -1, false},  // outside the client
    };
    for (const Case& c : cases) {
        const DropTarget t = GraphGrid::HitTest(c.x, c.y, seven, clientRect, m.margin);
        EXPECT_EQ(t.target, c.target) << c.x << "," << c.y;
        // Without a target there is no graph to stand before or after, so the side is compared
        // only for a hit.
        if (c.target >= 0) {
            EXPECT_EQ(t.before, c.before) << c.x << "," << c.y;
        }
    }
    // Three graphs: the wide first one splits at its own middle.
    const std::vector<GridRect> three = rects(3);
    // The wide graph reaches from 10 to 1000 and so splits at 505, which lies between the two
    // probes.
    EXPECT_EQ(GraphGrid::HitTest(504, 100, three, clientRect, m.margin).before, true);
    EXPECT_EQ(GraphGrid::HitTest(506, 100, three, clientRect, m.margin).before, false);

    // The insertion bar stands in the gap, inside the client.
    EXPECT_EQ(GraphGrid::InsertionBarX(seven[1], true, clientRect, m.margin), 343 - 5 - 1);
    // Graph 1 ends at 343 + 323 = 666. Half the gap further, less one pixel, is 670.
    EXPECT_EQ(GraphGrid::InsertionBarX(seven[1], false, clientRect, m.margin), 666 + 5 - 1);
    // At the left edge the bar uses the outer margin: 10 - 5 - 1 = 4.
    EXPECT_EQ(GraphGrid::InsertionBarX(seven[0], true, clientRect, m.margin), 4);
    // Unclamped the bar would stand at 1009 + 5 - 1 = 1013, beyond the client's right edge of
    // 1010. It is pulled back to 1008.
    EXPECT_EQ(GraphGrid::InsertionBarX(GridRect{10, 0, 1009, 10}, false, clientRect, m.margin), 1008);
}

TEST(GraphKindRegistryTest, TwelveKindsMatchedByExactElementName) {
    const auto& kinds = GraphKindRegistry::Kinds();
    // The lookups below return indexes into this table, so its order matters as well as its size.
    ASSERT_EQ(kinds.size(), 12u);
    // Sets drop duplicates, so a size of twelve after the loop proves that no two kinds share a
    // command or an element name.
    std::set<int> commands;
    std::set<std::string> elements;
    for (const GraphKind& k : kinds) {
        commands.insert(k.command);
        elements.insert(k.element);
    }
    EXPECT_EQ(commands.size(), 12u);
    EXPECT_EQ(elements.size(), 12u);
    EXPECT_EQ(GraphKindRegistry::FindByElementName(L"RealTimeFFTGraphSettings"), 0);
    // The element's spelling is what saved view files contain. Correcting it would leave existing
    // files without a matching kind.
    EXPECT_EQ(GraphKindRegistry::FindByElementName(L"SweptSpectogramSettings"), 2);
    EXPECT_EQ(GraphKindRegistry::FindByElementName(L"SoftwarePvFGraphSettings"), 4);
    EXPECT_EQ(GraphKindRegistry::FindByElementName(L"SNRGraphSettings"), 11);
    // Matching is case sensitive, and -1 means that no kind takes the element.
    EXPECT_EQ(GraphKindRegistry::FindByElementName(L"softwarepvfgraphsettings"), -1);
    EXPECT_EQ(GraphKindRegistry::FindByCommand(32785), 2);
    EXPECT_EQ(GraphKindRegistry::FindByCommand(32788), 3);
    // The command numbers have gaps, so an index cannot be worked out from a command by
    // subtraction.
    EXPECT_EQ(GraphKindRegistry::FindByCommand(32786), -1);
    // The window class leads to the same index as the element name SoftwarePvFGraphSettings.
    EXPECT_EQ(GraphKindRegistry::FindByWindowClass("CPlotWndPvF"), 4);
}

TEST(SoftwarePlotLimitsTest, ThreePowerVsFrequencyAndOnePowerVsTime) {
    SoftwarePlotLimits limits;
    for (int i = 0; i < 3; ++i) {
        // CanOpen just answers the question and reserves nothing. The count moves through Adjust,
        // which must follow each opened or closed stream.
        EXPECT_TRUE(limits.CanOpen(SoftwarePlotLimits::kPvfCommand)) << i;
        limits.Adjust(SoftwarePlotLimits::kPvfCommand, 1);
    }
    // Refusal returns the id of the message to show. The two limited kinds have separate counts
    // and separate messages.
    EXPECT_EQ(limits.Refusal(SoftwarePlotLimits::kPvfCommand), 698u);
    EXPECT_TRUE(limits.CanOpen(SoftwarePlotLimits::kPvtCommand));
    limits.Adjust(SoftwarePlotLimits::kPvtCommand, 1);
    EXPECT_EQ(limits.Refusal(SoftwarePlotLimits::kPvtCommand), 699u);
    // Giving back one of three streams makes room again at once.
    limits.Adjust(SoftwarePlotLimits::kPvfCommand, -1);
    EXPECT_TRUE(limits.CanOpen(SoftwarePlotLimits::kPvfCommand));
    limits.Adjust(32783, 5); // no limit for other kinds
    EXPECT_TRUE(limits.CanOpen(32783));
    // Adjustments for a kind without a limit are not recorded, so its count stays zero even after
    // adding five.
    EXPECT_EQ(limits.Count(32783), 0);
}

TEST(ClipboardRecordTest, EncodesMarkerBandAndPathAsTerminatedUtf16) {
    const std::vector<std::uint8_t> block = ClipboardRecord::Encode(1, L"/opt/k/Xfer.xml");
    // The record is a marker, the band type's name, an equals sign and the transfer file's path.
    const std::wstring text = L"TELLUM|WIFI=/opt/k/Xfer.xml";
    // Two bytes for each character and two for the terminator: 27 characters give 56 bytes.
    ASSERT_EQ(block.size(), 2 * text.size() + 2);
    // The low byte comes first, so an ASCII letter is followed by a zero byte.
    EXPECT_EQ(block[0], 'T');
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[block.size() - 2], 0);
    EXPECT_EQ(block.back(), 0);
    // Decode removes the marker but leaves the band type in place, because PathFor needs it to
    // refuse a record copied under the other type.
    EXPECT_EQ(ClipboardRecord::Decode(block), L"WIFI=/opt/k/Xfer.xml");
    EXPECT_EQ(ClipboardRecord::PathFor(L"WIFI=/opt/k/Xfer.xml", 1), L"/opt/k/Xfer.xml");
    EXPECT_EQ(ClipboardRecord::PathFor(L"WIFI=/opt/k/Xfer.xml", 2), L"") << "copied under the other band type";
    // Encode and PathFor number the band types from 1, whereas ViewNames::BandTypeName counts from
    // 0.
    EXPECT_EQ(ClipboardRecord::PathFor(ClipboardRecord::Decode(ClipboardRecord::Encode(2, L"/x")), 2), L"/x");

    // Blocks of 16 bytes or less, foreign blocks and odd tails.
    std::vector<std::uint8_t> shortBlock(block.begin(), block.begin() + 16);
    // Sixteen bytes hold the complete marker and one more character, yet the block is refused for
    // its length.
    EXPECT_EQ(ClipboardRecord::Decode(shortBlock), L"");
    std::vector<std::uint8_t> foreign = block;
    foreign[0] = 'X';
    EXPECT_EQ(ClipboardRecord::Decode(foreign), L"");
    // Dropping three bytes removes the terminator and half of the final letter. The leftover
    // single byte is ignored, and the text ends at the last complete character.
    std::vector<std::uint8_t> unterminated(block.begin(), block.end() - 3);
    EXPECT_EQ(ClipboardRecord::Decode(unterminated), L"WIFI=/opt/k/Xfer.xm");
    EXPECT_EQ(ClipboardRecord::Decode({}), L"");
}

TEST(ViewNamesTest, TitlesTemporaryFilesAndExtensions) {
    // Instances count from zero. The first view carries no number, and the second is shown as (2).
    EXPECT_EQ(ViewNames::Title(L"Spectrum", 0, L""), L"Spectrum");
    EXPECT_EQ(ViewNames::Title(L"Spectrum", 1, L""), L"Spectrum (2)");
    EXPECT_EQ(ViewNames::Title(L"Spectrum", 0, L"/home/a/views/Lab bench.svc"), L"Spectrum 'Lab bench'");
    // Both endings are removed, so a doubled extension does not show up in the title.
    EXPECT_EQ(ViewNames::Title(L"Spectrum", 1, L"/v/old.dsv.svc"), L"Spectrum (2) 'old'");
    EXPECT_EQ(ViewNames::TempFileName(0, L""), L"__unnamed1__.svc");
    EXPECT_EQ(ViewNames::TempFileName(1, L""), L"__unnamed2__.svc");
    // A view with a file keeps that file's name in the temporary folder. The numbered placeholder
    // is for unnamed views.
    EXPECT_EQ(ViewNames::TempFileName(1, L"/v/Mine.svc"), L"Mine.svc");
    EXPECT_TRUE(ViewNames::IsOwnTempFile(L"/tmp/__unnamed1__.svc", 0));
    // The placeholder name must belong to the same instance; the second view does not accept the
    // first one's file as its own.
    EXPECT_FALSE(ViewNames::IsOwnTempFile(L"/tmp/__unnamed1__.svc", 1));
    EXPECT_FALSE(ViewNames::IsOwnTempFile(L"/tmp/Mine.svc", 0));
    // A dot in a folder name is no extension, so the ending is still added. An ending already
    // present, even a different one, is left alone.
    EXPECT_EQ(ViewNames::WithViewExtension(L"/v.d/name"), L"/v.d/name.svc");
    EXPECT_EQ(ViewNames::WithViewExtension(L"/v/name.xml"), L"/v/name.xml");
    EXPECT_STREQ(ViewNames::BandTypeName(0), "WIFI");
    EXPECT_STREQ(ViewNames::BandTypeName(1), "RFID");
}

TEST(GraphListModelTest, SelectionMaximizeAndClosing) {
    GraphListModel<int> m;
    for (int g = 1; g <= 5; ++g)
        m.Append(g);
    // The second argument selects a graph alone. Without it the call toggles that graph and leaves
    // the rest of the selection as it was.
    m.Select(2, true);
    m.Select(4, false);
    EXPECT_EQ(m.Selection(), (std::vector<int>{2, 4}));
    m.Select(2, false); // toggles out
    EXPECT_EQ(m.Selection(), (std::vector<int>{4}));
    // Selecting alone does not toggle: the graph stays selected when it already was the only one.
    m.Select(4, true);
    EXPECT_EQ(m.Selection(), (std::vector<int>{4}));

    // Maximize refusals.
    m.SelectAll();
    EXPECT_EQ(m.MaximizeRefusal(), 705) << "five selected";
    GraphListModel<int> three;
    for (int g = 1; g <= 3; ++g)
        three.Append(g);
    three.SelectAll();
    // The refusal is a message id that depends on the case: five of five give 705, three of three
    // 704, and a lone graph 513.
    EXPECT_EQ(three.MaximizeRefusal(), 704);
    GraphListModel<int> one;
    one.Append(1);
    one.Select(1, true);
    EXPECT_EQ(one.MaximizeRefusal(), 513);
    EXPECT_FALSE(one.ToggleMaximize());

    // Two of five maximized: the first of them is the selection, the others are not shown.
    m.DeselectAll();
    // The graphs are picked in the order 4, 2 so that the check below can tell list order from
    // click order.
    m.Select(4, false);
    m.Select(2, false);
    ASSERT_TRUE(m.ToggleMaximize());
    EXPECT_EQ(m.Shown(), (std::vector<int>{2, 4})) << "list order";
    EXPECT_EQ(m.Selection(), (std::vector<int>{2}));
    // The same call restores the grid when the list is maximized.
    ASSERT_TRUE(m.ToggleMaximize());
    EXPECT_FALSE(m.IsMaximized());

    // Closing the first of several selects the second; closing another selects the one before.
    m.Select(1, true);
    // CloseSelection removes the graphs from the list and returns them, which lets the caller
    // destroy the matching windows.
    EXPECT_EQ(m.CloseSelection(), (std::vector<int>{1}));
    EXPECT_EQ(m.Selection(), (std::vector<int>{2}));
    // The list is now 2, 3, 4, 5, so closing 4 moves the selection back to 3.
    m.Select(4, true);
    m.CloseSelection();
    EXPECT_EQ(m.Selection(), (std::vector<int>{3}));
    m.Select(2, true);
    m.Select(5, false);
    EXPECT_EQ(m.CloseSelection(), (std::vector<int>{2, 5}));
    EXPECT_TRUE(m.Selection().empty()) << "several closed: nothing selected";
    EXPECT_EQ(m.Graphs(), (std::vector<int>{3}));
}

TEST(GraphListModelTest, KeyboardNeighboursAndMoves) {
    GraphListModel<int> m;
    for (int g = 1; g <= 4; ++g)
        m.Append(g);
    m.Select(1, true);
    // False steps backwards and true forwards, and both wrap round at the ends of the list.
    m.SelectNeighbour(false);
    EXPECT_EQ(m.Selection(), (std::vector<int>{4})) << "Shift+Left on the first selects the last";
    m.SelectNeighbour(true);
    EXPECT_EQ(m.Selection(), (std::vector<int>{1}));

    EXPECT_FALSE(m.Move(2, 2, true)) << "onto itself";
    // Puts 1 directly after 3. The target position is found by graph and not by index, so removing
    // the moved graph first does not shift it.
    EXPECT_TRUE(m.Move(1, 3, false));
    EXPECT_EQ(m.Graphs(), (std::vector<int>{2, 3, 1, 4}));
    EXPECT_TRUE(m.Move(4, 2, true));
    EXPECT_EQ(m.Graphs(), (std::vector<int>{4, 2, 3, 1}));
    // Insert uses the same before or after rule, for a graph that is not in the list yet.
    m.Insert(9, 3, true);
    EXPECT_EQ(m.Graphs(), (std::vector<int>{4, 2, 9, 3, 1}));
}

TEST(SpectrogramRangeTest, FitsWholeLevelsAndWidensEmptyRanges) {
    struct Case {
        float min, max;
        bool percent;
        int bottom, top;
    };
    // For the first row -98.3 + 0.5 = -97.8 truncates to -97, and -41.6 + 0.5 = -41.1 to -41.
    // Equal levels are widened by one so that the range is never empty; the side depends on the
    // upper limit, which is 6 for levels and 100 for percent.
    const Case cases[] = {
        {-98.3f, -41.6f, false, -97, -41}, // x + 0.5 truncated toward zero
        {10.f, 10.f, false, 9, 10},         // 10 is not below 6: widened downwards
        {-80.f, -80.f, false, -79, -78},    // -79.5 truncates to -79; widened upwards
        {5.f, 5.f, false, 5, 6},
        {50.f, 50.f, true, 50, 51},         // a percent marker trace widens up to 100
        {100.f, 100.f, true, 99, 100},
    };
    for (const Case& c : cases) {
        const auto r = SpectrogramRange::Fit(c.min, c.max, c.percent);
        // Must stop the test here, because the next line dereferences the result.
        ASSERT_TRUE(r.has_value()) << c.min;
        EXPECT_EQ(*r, (LevelRange{c.bottom, c.top})) << c.min << " " << c.max;
    }
    // A minimum or maximum still at its start value means that no level was seen. Then there is no
    // range, and the caller keeps its old one.
    EXPECT_FALSE(SpectrogramRange::Fit(SpectrogramRange::kNoMinimum, -3.f, false).has_value());
    EXPECT_FALSE(SpectrogramRange::Fit(-3.f, SpectrogramRange::kNoMaximum, false).has_value());
    // Not-a-number is refused as well, since it cannot be turned into a whole level.
    EXPECT_FALSE(SpectrogramRange::Fit(std::nanf(""), 1.f, false).has_value());
}

TEST(EdgeScrollTest, DirectionsNearTheEdgesAndStepsWithinTheRange) {
    // The scroll zone is ten pixels deep inside each edge: x = 109 scrolls left and 110 does not,
    // 590 scrolls right and 589 does not. Right and bottom are exclusive, so y = 450 is already
    // outside.
    const GridRect client{100, 50, 600, 450}; // the visible part, in canvas coordinates
    struct Case {
        int x, y, directions;
    };
    const Case cases[] = {
        {300, 200, 0},
        {100, 200, EdgeScroll::kLeft},
        {109, 200, EdgeScroll::kLeft},
        {110, 200, 0},
        {590, 200, EdgeScroll::kRight},
        {589, 200, 0},
        {300, 50, EdgeScroll::kUp},
        {300, 449, EdgeScroll::kDown},
        {105, 445, EdgeScroll::kLeft | EdgeScroll::kDown},
        {99, 200, 0},  // outside the client: no scrolling
        {300, 450, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EdgeScroll::Directions(c.x, c.y, client), c.directions) << c.x << "," << c.y;

    // The fields are x, its maximum, y and its maximum.
    const EdgeScroll::Position top{0, 300, 0, 40};
    EXPECT_FALSE(EdgeScroll::CanScroll(EdgeScroll::kLeft | EdgeScroll::kUp, top)) << "already at the start";
    // One direction that can still move is enough, although left is blocked here.
    EXPECT_TRUE(EdgeScroll::CanScroll(EdgeScroll::kLeft | EdgeScroll::kDown, top));
    EdgeScroll::Position p = top;
    for (int tick = 0; tick < 4; ++tick)
        p = EdgeScroll::Step(EdgeScroll::kDown | EdgeScroll::kRight, p);
    EXPECT_EQ(p.y, 40) << "stops at the maximum";
    // Four ticks of ten pixels each. In the same ticks y reaches its maximum of 40.
    EXPECT_EQ(p.x, 40);
    EXPECT_FALSE(EdgeScroll::CanScroll(EdgeScroll::kDown, p));
    // A full step from 5 would give -5, so the position is held at zero.
    p = EdgeScroll::Step(EdgeScroll::kLeft, {5, 300, 0, 40});
    EXPECT_EQ(p.x, 0);
}

class ViewFileReaderTest : public ::testing::Test {
protected:
    // Writes in binary so that the bytes reach the reader unchanged. The stream is a temporary
    // that closes at the end of its statement, so the file is complete before its path is
    // returned.
    std::wstring Write(const std::string& name, const std::string& text) {
        const auto path = console.root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return common::TextCodec::fromUtf8(path.string());
    }
    ConsoleEnvironment console;
};

TEST_F(ViewFileReaderTest, OffersTheDirectChildrenOfTheGraphListOnly) {
    const std::wstring path = Write("nested.svc",
                                    "<?xml version=\"1.0\"?>\n<ViduvudaViewSettings><OpenPlots>"
                                    "<SoftwarePvFGraphSettings><RefLevel>-20</RefLevel></SoftwarePvFGraphSettings>"
                                    "<!-- a comment --><Unknown><SoftwarePvFGraphSettings/></Unknown>"
                                    "<RealTimeFFTGraphSettings/></OpenPlots>"
                                    "<SoftwarePvFGraphSettings/></ViduvudaViewSettings>");
    ViewFileReader reader;
    ASSERT_TRUE(reader.Open(path, "OpenPlots"));
    // The comment is skipped, and neither the element nested in Unknown nor the one after the list
    // counts.
    ASSERT_EQ(reader.Graphs().size(), 3u);
    EXPECT_EQ(reader.Graphs()[0].GetName(), L"SoftwarePvFGraphSettings");
    EXPECT_EQ(reader.Graphs()[1].GetName(), L"Unknown");
    // The reader does not judge kinds. Unknown is offered like the others, and the registry turns
    // it down.
    EXPECT_EQ(GraphKindRegistry::FindByElement(reader.Graphs()[1]), -1);
    EXPECT_EQ(GraphKindRegistry::FindByElement(reader.Graphs()[2]), 0);
}

TEST_F(ViewFileReaderTest, RefusesWhatIsNoViewFileWithAReason) {
    ASSERT_TRUE(console.moduleLoaded());
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t reason;
    };
    // The large file holds nothing but spaces, so its reason also shows that the size is judged
    // before the content.
    const Case cases[] = {
        {"text.svc", "this is not XML at all", ids::kReasonNotXml},
        {"cut.svc", "<ViduvudaViewSettings><OpenPlots><SoftwarePvF", ids::kReasonNotXml},
        {"empty.svc", "", ids::kReasonNotXml},
        {"doctype.svc",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><ViduvudaViewSettings><OpenPlots/>"
         "</ViduvudaViewSettings>",
         ids::kReasonNotXml},
        {"nolist.svc", "<ViduvudaViewSettings><Plots/></ViduvudaViewSettings>", ids::kReasonNoGraphList},
        {"huge.svc", std::string(ViewFileReader::kMaxBytes + 1, ' '), ids::kReasonTooLarge},
        // Nested past the reader's bound, in a file of a view's size: refused at once.
        {"deep.svc",
         [] {
             // About 700 KB of text, which stays below the size limit, so the refusal comes from
             // the nesting depth.
             std::string t = "<ViduvudaViewSettings><OpenPlots>";
             for (int i = 0; i < 100'000; ++i) t += "<a>";
             for (int i = 0; i < 100'000; ++i) t += "</a>";
             return t + "</OpenPlots></ViduvudaViewSettings>";
         }(),
         ids::kReasonNotXml},
    };
    for (const Case& c : cases) {
        ViewFileReader reader;
        const std::wstring path = Write(c.name, c.text);
        // Taken after the file is written, so that the two seconds cover the reading alone.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(reader.Open(path, "OpenPlots")) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_EQ(reader.Reason(), c.reason) << c.name;
        EXPECT_TRUE(reader.Graphs().empty());
        const std::wstring error = reader.ErrorText(path);
        EXPECT_NE(error.find(path), std::wstring::npos) << c.name;
        // Thirty characters beyond the path leave room for an explanation, without tying the test
        // to its wording.
        EXPECT_GT(error.size(), path.size() + 30) << "says why: " << c.name;
    }
    ViewFileReader reader;
    EXPECT_FALSE(reader.Open(common::TextCodec::fromUtf8((console.root() / "absent.svc").string()), "OpenPlots"));
    // A file that is not there has its own reason, separate from one that cannot be parsed.
    EXPECT_EQ(reader.Reason(), ids::kReasonMissing);
    EXPECT_TRUE(console.messages.boxes.empty()) << "the reader itself shows nothing";
}

TEST_F(ViewFileReaderTest, CutOrDamagedFilesAreRefusedWholeAndNeverHalfRead) {
    const std::string valid = "<?xml version=\"1.0\"?>\n<ViduvudaViewSettings>\n  <OpenPlots>\n"
                              "    <RealTimeFFTGraphSettings>\n      <RefLevel>-20</RefLevel>\n"
                              "    </RealTimeFFTGraphSettings>\n    <SweptSpectogramSettings/>\n"
                              "  </OpenPlots>\n</ViduvudaViewSettings>\n";
    // Ends right after the last closing bracket. Cutting just the final newline would leave a
    // complete document, which is rightly accepted.
    const std::size_t end = valid.rfind('>') + 1;
    for (std::size_t cut = 0; cut < end; ++cut) {
        ViewFileReader reader;
        EXPECT_FALSE(reader.Open(Write("cut.svc", valid.substr(0, cut)), "OpenPlots")) << "cut at " << cut;
    }
    ViewFileReader whole;
    ASSERT_TRUE(whole.Open(Write("whole.svc", valid), "OpenPlots"));
    EXPECT_EQ(whole.Graphs().size(), 2u);

    // Bytes flipped at fixed pseudo-random places: read whole or refused, never a crash.
    std::uint32_t seed = 12345;
    // A small generator with a fixed seed, so a failing round can be repeated. It yields the bits
    // from 16 upwards, a value from 0 to 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        std::string damaged = valid;
        // Places may coincide or receive the byte they already had, so a round changes at most
        // three bytes.
        for (int k = 0; k < 3; ++k)
            damaged[next() % damaged.size()] = static_cast<char>(next() & 0xFF);
        ViewFileReader reader;
        // Either outcome is allowed, but an accepted file cannot offer more graphs than the
        // undamaged one, and a refusal must carry a reason.
        if (reader.Open(Write("damaged.svc", damaged), "OpenPlots")) {
            EXPECT_LE(reader.Graphs().size(), 2u);
        } else {
            EXPECT_NE(reader.Reason(), 0u);
        }
    }
    // Deep nesting inside a graph element: read up to the XML reader's bound, refused past it.
    for (const int levels : {BXmlDocument::kMaxDepth - 3, 5000}) {
        std::string deep = "<ViduvudaViewSettings><OpenPlots><RealTimeFFTGraphSettings>";
        for (int i = 0; i < levels; ++i)
            deep += "<a>";
        for (int i = 0; i < levels; ++i)
            deep += "</a>";
        deep += "</RealTimeFFTGraphSettings></OpenPlots></ViduvudaViewSettings>";
        ViewFileReader nested;
        // Three elements enclose the innermost run, so kMaxDepth - 3 levels land exactly on the
        // bound, which is still accepted.
        const bool within = levels + 3 <= BXmlDocument::kMaxDepth;
        EXPECT_EQ(nested.Open(Write("deep.svc", deep), "OpenPlots"), within) << levels;
        // A refusal leaves the graph list empty, even though the graph element itself opened
        // correctly.
        EXPECT_EQ(nested.Graphs().size(), within ? 1u : 0u) << levels;
    }
}

} // namespace
} // namespace views
