/*
 * Checks how the card detector reads the chip version and copes with a card upset by electrostatic
 * discharge. A FakeCard plays back the readings, signature and driver failures set in its State,
 * and counts the resets and control writes the detector causes. The last test instead uses the
 * process's own card, chosen through the environment.
 */
#include "serverLib/Qeb/local/CardAccess.h"
#include "serverLib/Qeb/local/ZUrNCardDetector.h"
#include "serverLib/testsupport/FakeCard.h"

#include <gtest/gtest.h>

#include <cstdlib>

using qeb::ZUrNCardDetector;

namespace {

constexpr uint32_t esd = 0xFFFFFFFF;

// The last entry of readings repeats once the list is used up. first is the reading before any
// reset, whereas result is what detection ends with.
struct Case {
    const char* name;
    std::vector<uint32_t> readings;
    uint32_t signature;
    uint32_t result;
    uint32_t first;
    unsigned resets;
};

TEST(CardDetectionTest, ReadingsAndRecovery)
{
    // A reading of all ones triggers a reset and another read, given up after ten resets. A wrong
    // signature ends detection at once, with 0 for both values.
    const Case cases[] = {
        {"valid", {0x00030102}, ZUrNCardDetector::signature, 0x00030102, 0x00030102, 0},
        {"top byte cleared", {0xFF030102}, ZUrNCardDetector::signature, 0x00030102, 0x00030102, 0},
        {"recovers after one discharge", {esd, 0x00030102}, ZUrNCardDetector::signature, 0x00030102, esd, 1},
        {"stays upset", {esd}, ZUrNCardDetector::signature, esd, esd, 10},
        {"byte-swapped block", {0x00030102}, 0x21436587, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<FakeCard::State>();
        state->readings = c.readings;
        state->signature = c.signature;
        FakeCard card(state);
        // A start value no case expects, so an output left unwritten shows.
        uint32_t first = 12345;
        EXPECT_EQ(ZUrNCardDetector::detectZUrNCard(card, nullptr, &first), c.result) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(state->resets.load(), c.resets) << c.name;
    }
}

TEST(CardDetectionTest, WrongSignatureCorrectsTheControlWord)
{
    auto state = std::make_shared<FakeCard::State>();
    state->signature = 0x21436587;
    FakeCard card(state);
    // The version is refused, yet the control word is still written, exactly once.
    EXPECT_EQ(ZUrNCardDetector::checkChipVersion(card, nullptr), 0u);
    EXPECT_EQ(state->controlWrites.load(), 1u);
    EXPECT_EQ(state->lastControl, 0x03000003u);
}

TEST(CardDetectionTest, DriverFailuresGiveZero)
{
    // One failure per round: 0 no card, 1 open, 2 map, 3 reset.
    for (int which = 0; which < 4; ++which) {
        auto state = std::make_shared<FakeCard::State>();
        state->readings = {esd};
        state->present = which != 0;
        state->openFails = which == 1;
        state->mapFails = which == 2;
        state->resetFails = which == 3;
        FakeCard card(state);
        const uint32_t v = ZUrNCardDetector::detectZUrNCard(card, nullptr);
        EXPECT_EQ(v, which == 3 ? esd : 0u) << which; // a failed reset stops at the reading it had
        EXPECT_LE(state->resets.load(), 1u);
    }
}

TEST(CardDetectionTest, EsdStateIsTheFirstReading)
{
    // The second reading is good, yet the answer is still true, because recovery does not count
    // here.
    auto state = std::make_shared<FakeCard::State>();
    state->readings = {esd, 0x00030102};
    FakeCard card(state);
    EXPECT_TRUE(ZUrNCardDetector::isCardInEsd(card, nullptr));
    auto healthy = std::make_shared<FakeCard::State>();
    FakeCard good(healthy);
    EXPECT_FALSE(ZUrNCardDetector::isCardInEsd(good, nullptr));
}

// The machine's card is the simulated one, made once per process from KESTRANE_CARD: each
// selection is checked in a fresh process.
TEST(CardDetectionDeathTest, SystemCardFollowsTheCardSelection)
{
    // This style runs the test binary anew for the child, so the card kept per process is made
    // after the variable is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* selection;
        bool usable;
        uint32_t version;
    };
    for (const Case c : {Case{"sim", true, 0}, Case{"none", false, 0}, Case{"esd", false, esd}}) {
        EXPECT_EXIT(
            {
                ::setenv("KESTRANE_CARD", c.selection, 1);
                auto card = qeb::CardAccess::system();
                const uint32_t v = ZUrNCardDetector::detectZUrNCard(*card, nullptr);
                const bool ok = c.usable ? ZUrNCardDetector::generation(v) >= 3 : v == c.version;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.selection;
    }
}

} // namespace
