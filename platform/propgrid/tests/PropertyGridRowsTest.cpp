/*
 * Checks how a tree of items is flattened into numbered rows, and the pixel and keyboard
 * arithmetic done on those numbers. Tree builds the items and Captions turns the visible rows into
 * one string to compare. The tests call Rebuild after changing which items are expanded and before
 * asking for rows, heights or moves.
 */
#include "platform/propgrid/PropertyGridItem.h"
#include "platform/propgrid/PropertyGridRows.h"

#include <gtest/gtest.h>

namespace platform::propgrid {
namespace {

// Two categories of three items; the second item of the first category has two children.
struct Tree {
    std::vector<std::unique_ptr<PropertyGridItem>> top;
    PropertyGridItem* a;
    PropertyGridItem* b;
    PropertyGridItem* a2;

    Tree() {
        top.push_back(std::make_unique<PropertyGridItem>(L"A"));
        top.push_back(std::make_unique<PropertyGridItem>(L"B"));
        // The vector owns the items; a, b and a2 only point to them, so they last as long as the
        // Tree does.
        a = top[0].get();
        b = top[1].get();
        a->AddChildItem(std::make_unique<PropertyGridItem>(L"a1"));
        a2 = a->AddChildItem(std::make_unique<PropertyGridItem>(L"a2"));
        a->AddChildItem(std::make_unique<PropertyGridItem>(L"a3"));
        a2->AddChildItem(std::make_unique<PropertyGridItem>(L"a2x"));
        a2->AddChildItem(std::make_unique<PropertyGridItem>(L"a2y"));
        for (int i = 1; i <= 3; ++i) b->AddChildItem(std::make_unique<PropertyGridItem>(L"b" + std::to_wstring(i)));
    }
};

std::wstring Captions(const PropertyGridRows& rows) {
    std::wstring out;
    for (int i = 0; i < rows.Count(); ++i) out += (i ? L"," : L"") + rows.At(i)->GetCaption();
    return out;
}

TEST(PropertyGridRows, ShowChildrenOnlyBelowExpandedItems) {
    Tree t;
    PropertyGridRows rows;
    rows.Rebuild(t.top);
    EXPECT_EQ(Captions(rows), L"A,B");
    t.a->Expand();
    t.b->Expand();
    rows.Rebuild(t.top);
    EXPECT_EQ(Captions(rows), L"A,a1,a2,a3,B,b1,b2,b3");
    t.a2->Expand();
    rows.Rebuild(t.top);
    EXPECT_EQ(Captions(rows), L"A,a1,a2,a2x,a2y,a3,B,b1,b2,b3");
    // a2x lies two levels below the top: A, then a2, then a2x.
    EXPECT_EQ(t.a2->GetChildren()[0]->GetIndent(), 2);
    // a2 stays expanded, yet it and its children leave the rows because their parent is closed.
    t.a->Collapse();
    rows.Rebuild(t.top);
    EXPECT_EQ(Captions(rows), L"A,B,b1,b2,b3");
    EXPECT_EQ(rows.IndexOf(t.a2), -1);
    EXPECT_EQ(rows.IndexOf(t.b), 1);
    // Five rows are left, so 4 is the last index and 5 is one past it.
    EXPECT_EQ(rows.At(5), nullptr);
    EXPECT_EQ(rows.At(-1), nullptr);
}

TEST(PropertyGridRows, GeometryAndScrolling) {
    Tree t;
    t.a->Expand();
    t.b->Expand();
    PropertyGridRows rows;
    rows.SetRowHeight(20);
    rows.Rebuild(t.top); // 8 rows, 160 pixels
    EXPECT_EQ(rows.ContentHeight(), 160);
    // 160 - 100 = 60; a view taller than the content gives 0, not a negative offset.
    EXPECT_EQ(rows.MaxOffset(100), 60);
    EXPECT_EQ(rows.MaxOffset(400), 0);
    // Row 3 starts at 3 * 20 = 60 in the content, less the offset of 30.
    EXPECT_EQ(rows.RowTop(3, 30), 30);
    EXPECT_EQ(rows.RowAt(0, 0), 0);
    EXPECT_EQ(rows.RowAt(19, 0), 0);
    EXPECT_EQ(rows.RowAt(20, 0), 1);
    // (5 + 30) / 20 gives row 1.
    EXPECT_EQ(rows.RowAt(5, 30), 1);
    EXPECT_EQ(rows.RowAt(159, 0), 7);
    EXPECT_EQ(rows.RowAt(160, 0), -1);
    EXPECT_EQ(rows.RowAt(-1, 0), -1);

    // Bringing a row into a 100-pixel view moves as little as possible.
    EXPECT_EQ(rows.OffsetToShow(7, 0, 100), 60); // below: its bottom at the view's bottom
    EXPECT_EQ(rows.OffsetToShow(1, 60, 100), 20); // above: its top at the view's top
    EXPECT_EQ(rows.OffsetToShow(3, 20, 100), 20); // already shown
    // Lining up the bottom would give 60 - 10 = 50 and cut off the row's top.
    EXPECT_EQ(rows.OffsetToShow(2, 0, 10), 40);   // a view lower than a row shows its top

    int first = 0, last = 0;
    // The view covers content from 30 to 129, which touches rows 1 to 6.
    rows.RowsIn(0, 99, 30, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 6);
    rows.RowsIn(0, 400, 0, first, last);
    EXPECT_EQ(last, 7);
}

TEST(PropertyGridRows, KeyboardMovesStopAtTheEnds) {
    Tree t;
    t.a->Expand();
    t.b->Expand();
    PropertyGridRows rows;
    rows.SetRowHeight(20);
    rows.Rebuild(t.top);
    // -1 stands for no row, and a move from there lands on row 0.
    EXPECT_EQ(rows.Next(-1), 0);
    EXPECT_EQ(rows.Next(3), 4);
    EXPECT_EQ(rows.Next(7), 7);
    EXPECT_EQ(rows.Previous(0), 0);
    EXPECT_EQ(rows.Previous(-1), 0);
    EXPECT_EQ(rows.PageDown(0, 100), 4); // a page is the rows in view less one
    EXPECT_EQ(rows.PageDown(6, 100), 7);
    EXPECT_EQ(rows.PageUp(6, 100), 2);
    EXPECT_EQ(rows.PageUp(1, 100), 0);
    EXPECT_EQ(rows.PageDown(0, 5), 1);   // at least one row
    EXPECT_EQ(rows.Last(), 7);

    // Without rows there is nowhere to land, so the moves answer -1.
    PropertyGridRows none;
    EXPECT_EQ(none.Next(-1), -1);
    EXPECT_EQ(none.First(), -1);
    EXPECT_EQ(none.PageDown(-1, 100), -1);
}

} // namespace
} // namespace platform::propgrid
