/*
 * Checks two rules of the device finder: the state of the find command for a given permission,
 * record and classifier, and which finder is published as the current one. The first test calls a
 * static function and needs no finder. The second creates nested finders and watches GetCurrent as
 * they come and go.
 */
#include "kestrane/src/devices/DeviceFinder.h"

#include "serverLib/Orvex/libsrc/Interferer.h"

#include <gtest/gtest.h>

namespace {

// Publishes itself on construction and stubs the rest. It has no destructor of its own, so
// withdrawal is left to the base class.
struct TestFinder : DeviceFinder {
    TestFinder() { Publish(); }
    void StartFinding(const QObject*, const std::wstring&, int, const NetworkDevice&) override {}
    const QObject* GetOwnerWnd() const override { return nullptr; }
    std::uint64_t GetDeviceId() const override { return kNoDevice; }
    void SetTargetName(const std::wstring&) override {}
};

TEST(DeviceFinderTest, TheFindCommandIsAbsentWhenNotAllowedAndGreyedForAnInactiveOrUnfindableDevice) {
    struct Case {
        bool allowed;
        int status;
        bool findable;
        DeviceFinder::Command expected;
    };
    using C = DeviceFinder::Command;
    // Missing permission wins over everything else; after that, only status 1 on a findable device
    // enables the command. Status 2 is greyed just like 0.
    for (const Case& c : {Case{false, 1, true, C::Absent}, Case{true, 1, true, C::Enabled}, Case{true, 0, true, C::Greyed},
                          Case{true, 1, false, C::Greyed}, Case{true, 2, true, C::Greyed}}) {
        Interferer record;
        record.status = c.status;
        EXPECT_EQ(DeviceFinder::CommandState(c.allowed, record, c.findable), c.expected)
            << c.allowed << " " << c.status << " " << c.findable;
    }
}

TEST(DeviceFinderTest, TheFirstFinderPublishesItselfUntilItGoes) {
    // Needs a clean start: a finder still alive from elsewhere in the process would fail here.
    EXPECT_EQ(DeviceFinder::GetCurrent(), nullptr);
    {
        TestFinder first;
        EXPECT_EQ(DeviceFinder::GetCurrent(), &first);
        {
            TestFinder second;
            EXPECT_EQ(DeviceFinder::GetCurrent(), &first) << "the first stays published";
        }
        EXPECT_EQ(DeviceFinder::GetCurrent(), &first);
    }
    EXPECT_EQ(DeviceFinder::GetCurrent(), nullptr);
}

} // namespace
