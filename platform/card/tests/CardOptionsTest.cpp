#include "platform/card/CardOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::CardOptions;

TEST(CardOptionsTest, BadCellListsKeepOnlyAddressesInsideTheMemory) {
    struct Case {
        const char* text;
        std::vector<uint32_t> cells;
    } cases[] = {
        {"", {}},
        {"0x100", {0x100}},
        {"256, 0x1FFFFFC ,7", {256, 0x1FFFFFC, 4}},  // a word's cell: the address rounded down
        {"0x2000000,0x1FFFFFF", {0x1FFFFFC}},        // past the end; the last word's last byte
        {"12x,,-,0x40", {0x40}},
        {"99999999999999999999,8", {8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardOptions::parseBadCells(c.text, 0x2000000), c.cells) << c.text;
}

}  // namespace
