#pragma once

#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/testsupport/RecordingNotification.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/testsupport/TestRequests.h"
#include "serverLib/testsupport/fake/FakeQebStream.h"

#include <gtest/gtest.h>

#include <memory>

// An open fake sensor monitoring 2,400,000 - 2,500,000 kHz at 100 points, and the console's
// callback behind an instance relay.
class HwFftFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        radio = sensor->addRadioBand(2400000, 2600000);
        radio->points = 100;
        bool master = false;
        ASSERT_EQ(sensor->openSensor(&master, nullptr, nullptr, 0, nullptr, false), qeb::OPEN_OK);
        TestMonBandRequest request(qeb::ANTENNA_DEFAULT, 2400000, 2500000, 1000, 25);
        band = radio->beginMonitoring(&request);
        ASSERT_NE(band, nullptr);
    }

    std::unique_ptr<HardwareFftRequestImpl> makeRequest(int fftType, int bandId = 0)
    {
        return std::make_unique<HardwareFftRequestImpl>(bandId, band, &relay, fftType);
    }

    std::unique_ptr<FakeQeb> sensor = std::make_unique<FakeQeb>(nullptr);           // outlives the requests
    FakeRadioBand* radio = nullptr;                                                 // owned by the sensor
    MonitoredBand* band = nullptr;                                                  // owned by the sensor
    std::shared_ptr<RecordingNotification> console = std::make_shared<RecordingNotification>(); // the instance's callback
    NotificationRelay relay{console};                                               // the instance's relay
};
