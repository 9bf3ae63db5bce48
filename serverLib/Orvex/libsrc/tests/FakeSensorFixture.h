#pragma once

#include "serverLib/Orvex/libsrc/front/OrvexClock.h"
#include "serverLib/Orvex/libsrc/front/SensorLink.h"
#include "serverLib/testsupport/fake/FakeOrvexClock.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeSensorLink.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every instance made in a test talks to a scripted sensor with three radio bands (900 MHz,
// 2.4 GHz, 5 GHz) and runs on a clock the test moves.
class FakeSensorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        link = std::make_shared<FakeSensorLink>();
        link->prepare = [this](FakeQeb& fake) {
            fake.addRadioBand(902'000, 928'000);
            fake.addRadioBand(2'400'000, 2'500'000);
            fake.addRadioBand(4'900'000, 5'900'000);
            if (script) script(fake);
        };
        clock = std::make_shared<FakeOrvexClock>(1'700'000'000);
        SensorLink::install(link);
        OrvexClock::install(clock);
    }
    void TearDown() override
    {
        SensorLink::install(nullptr);
        OrvexClock::install(nullptr);
    }

    std::shared_ptr<FakeSensorLink> link;
    std::shared_ptr<FakeOrvexClock> clock;
    std::function<void(FakeQeb&)> script; // extra scripting of each new fake
};
