/*
 * Drives a whole OrvexImpl against a fake sensor and checks its return codes, statuses and log
 * lines. A test may set a script to shape the fake, then calls make(), start() and, for most band
 * features, monitorThree(), in that order. The library status follows these steps: 2 before a
 * start, 3 once the sensor is open, 5 while bands are monitored and 2 again after stopSensor. What
 * reached the sensor is read from link->current(), which is null once the link has been shut down.
 */
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/NetworkCategory.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/classifiers/Classifier.h"
#include "serverLib/testsupport/LogCapture.h"

#include <functional>

using namespace std::chrono_literals;

namespace {

class OrvexImplTest : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        callback = std::make_shared<RecordingNotification>();
    }
    // The instance goes before the base fixture is torn down, so it does not outlive what the
    // fixture set up. The null check covers a test that ends before make().
    void TearDown() override
    {
        if (impl != nullptr) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    // The fixture keeps ownership; the returned pointer is good until the next make() or TearDown.
    OrvexImpl* make()
    {
        impl = std::make_unique<OrvexImpl>(callback, nullptr, false);
        return impl.get();
    }
    // Returns the code of startSensor, 0 for success. Without an argument the master flag lands in
    // a local and is dropped. It needs make() first.
    int start(bool* master = nullptr)
    {
        bool flag = false;
        return impl->startSensor(master != nullptr ? master : &flag, nullptr, nullptr, 0, nullptr);
    }
    // Needs a started sensor. The three bands get the ids -2, -1 and 0, which other tests use to
    // look them up.
    bool monitorThree()
    {
        orvex::RfRange ranges[3] = {{2'400'000'000LL, 2'483'500'000LL, L"a"},
                                    {5'150'000'000LL, 5'850'000'000LL, L"b"},
                                    {902'000'000LL, 928'000'000LL, L"c"}};
        return impl->monitorBands(ranges, 3);
    }

    std::shared_ptr<RecordingNotification> callback;
    std::unique_ptr<OrvexImpl> impl;
};

TEST_F(OrvexImplTest, SecondStartReturns32WithTheStoredMasterFlagAndLeavesTheSensorAlone)
{
    script = [](FakeQeb& fake) { fake.setOpenResult(qeb::OPEN_OK, false, L"10.0.0.1"); };
    make();
    EXPECT_EQ(impl->getLibStatus(), 2);
    // Preset to the opposite of the scripted answer, so a false afterwards proves that the start
    // wrote it. The same is done before the second start.
    bool master = true;
    ASSERT_EQ(start(&master), 0);
    EXPECT_FALSE(master);
    EXPECT_EQ(impl->getLibStatus(), 3);
    EXPECT_GT(impl->getClassifierCount(), 0) << "classifier table from the installed archive";

    master = true;
    EXPECT_EQ(start(&master), 32);
    EXPECT_FALSE(master);
    // Still one open call: the second start was answered without going to the sensor.
    EXPECT_EQ(link->current()->openCalls().size(), 1u);
    EXPECT_EQ(impl->getLibStatus(), 3);
}

// A newer sensor's waveform and DECT devices arrive as classifiers 256 and 512: the installed
// archive names them as it names templates 25 and 26, in the same categories.
TEST_F(OrvexImplTest, TheInstalledArchiveNamesTheClassifiersANewerSensorReportsForWaveformAndDect)
{
    script = [](FakeQeb& fake) { fake.setOpenResult(qeb::OPEN_OK, true, L"10.0.0.1"); };
    make();
    ASSERT_EQ(start(), 0);
    // Each pair is a template id and the id that must look the same: 25 with 256, 26 with 512.
    for (auto [templateId, shown] : {std::pair{25, 256}, {26, 512}}) {
        const std::shared_ptr<Classifier> t = impl->getClassifier(templateId);
        const std::shared_ptr<Classifier> s = impl->getClassifier(shown);
        ASSERT_TRUE(t && s) << shown;
        EXPECT_EQ(s->name, t->name) << shown;
        EXPECT_EQ(s->category, t->category) << shown;
        // Without this, two empty names would pass as equal.
        EXPECT_FALSE(s->name.empty());
    }
}

TEST_F(OrvexImplTest, FailedOpenKeepsStatus2AndTheLinkOpenUntilStop)
{
    script = [](FakeQeb& fake) { fake.setOpenResult(qeb::OPEN_NO_PROBE_ANSWER); };
    make();
    LogCapture log("bv.orvex");
    // The result of the open is handed back unchanged and also appears as a number in the log
    // line.
    EXPECT_EQ(start(), qeb::OPEN_NO_PROBE_ANSWER);
    EXPECT_TRUE(log.contains("Unable to start sensor: 4"));
    EXPECT_EQ(impl->getLibStatus(), 2);
    EXPECT_EQ(link->shutdowns(), 0);
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    EXPECT_FALSE(impl->monitorBands(&band, 1));
    // A stop after a failed start still has work to do: it is what shuts the link down, exactly
    // once.
    impl->stopSensor();
    EXPECT_EQ(link->shutdowns(), 1);
    EXPECT_EQ(impl->getRadioBandCount(), 0);
}

// Each case pairs a log line with a call that returns true when the operation was refused. The
// sensor is started but monitorBands is not called, so every refusal comes from the missing bands
// and not from a missing sensor.
TEST_F(OrvexImplTest, EveryGatedOperationRefusesWithItsLineBeforeBandsAreMonitored)
{
    make();
    ASSERT_EQ(start(), 0);
    struct Case {
        const char* line;
        std::function<bool()> refused;
    };
    const Case cases[] = {
        {"No bands monitored, request to create SMC stream denied.",
         [&] { return impl->createSmcPlotBuffer(0, 0, 3, callback) == nullptr; }},
        {"No bands monitored, request to create HW FFT stream denied.",
         [&] { return impl->createRtFftPlotBuffer(0, 0, 0, 1, callback) == nullptr; }},
        {"No bands monitored, request to create PVF plot denied.",
         [&] { return impl->createPvfPlotBuffer(nullptr, callback) == nullptr; }},
        {"No bands monitored, request to create PVT plot denied.",
         [&] { return impl->createPvtPlotBuffer(nullptr, callback) == nullptr; }},
        {"No bands monitored, request to create interferer stream denied.",
         [&] { return impl->createInterfererBuffer(callback) == nullptr; }},
        {"No bands monitored, request to create channel summary buffer denied.",
         [&] { return impl->createChannelSummaryBuffer(callback) == nullptr; }},
        {"No bands monitored, request to create device finder stream denied.",
         [&] { return impl->createDeviceFinderBuffer(nullptr, 0, 1) == nullptr; }},
        {"No bands monitored, request to create Bss stream denied.",
         [&] { return impl->createBssBuffer(callback) == nullptr; }},
        {"ServerLib is not monitoring bands.", [&] { return impl->getMonitoredBandCount() == 0; }},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so the count of 1 covers that call alone.
        LogCapture log("bv.orvex");
        EXPECT_TRUE(c.refused()) << c.line;
        EXPECT_EQ(log.count(c.line), 1) << c.line;
    }
    LogCapture log("bv.orvex");
    orvex::MonitoredBand out[2];
    EXPECT_EQ(impl->getMonitoredBands(out, 2), 0);
    EXPECT_TRUE(log.contains("ServerLib is not monitoring bands."));
    EXPECT_FALSE(impl->setAntenna(1)) << "antenna needs monitored bands";
    // The refusal came before the sensor was asked.
    EXPECT_TRUE(link->current()->antennaCalls().empty());
}

TEST_F(OrvexImplTest, SensorInfoNeedsAStartedSensor)
{
    make();
    LogCapture log("bv.orvex");
    EXPECT_EQ(impl->getSensorInfo(), nullptr);
    EXPECT_TRUE(log.contains("Not connected to sensor; cannot return sensor info."));
    // The classifier table is filled by a start, so before one the count is 0 and a lookup gives
    // null.
    EXPECT_EQ(impl->getClassifierCount(), 0);
    EXPECT_EQ(impl->getClassifier(1), nullptr);
}

TEST_F(OrvexImplTest, MonitoringWalksTheStatusesAndStopSensorUndoesThem)
{
    make();
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    EXPECT_FALSE(impl->monitorBands(&band, 1)) << "refused before the sensor starts";
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(monitorThree());
    EXPECT_EQ(impl->getLibStatus(), 5);
    EXPECT_EQ(impl->getMonitoredBandCount(), 3);
    // One slot more than there are bands: the return value is the number filled, not the capacity.
    orvex::MonitoredBand out[4];
    ASSERT_EQ(impl->getMonitoredBands(out, 4), 3);
    EXPECT_EQ(out[0].getId(), -2);
    EXPECT_EQ(out[1].getId(), -1);
    EXPECT_EQ(out[2].getId(), 0);
    EXPECT_NE(impl->getMonitoredBand(-1), nullptr);
    // -3 lies just below the lowest id in use, so it must find nothing.
    EXPECT_EQ(impl->getMonitoredBand(-3), nullptr);
    int64_t hz = 0;
    EXPECT_TRUE(impl->getBandMaxResolutionHz(0, &hz));
    EXPECT_EQ(hz, 500);
    EXPECT_FALSE(impl->getBandResBWHz(-5, &hz));
    EXPECT_EQ(impl->getRadioResolutionUnit(), 1);

    // Monitoring again from status 5 restarts every band.
    ASSERT_TRUE(monitorThree());
    // The three bands of the first call were stopped and three new ones are live, so nothing is
    // left running twice.
    EXPECT_EQ(link->current()->stoppedBands(), 3);
    EXPECT_EQ(link->current()->liveBands().size(), 3u);

    FakeQeb* fake = link->current();
    impl->stopSensor();
    EXPECT_EQ(impl->getLibStatus(), 2);
    EXPECT_EQ(link->shutdowns(), 1);
    EXPECT_EQ(link->current(), nullptr) << "the fake went with the link's shutdown";
    (void)fake;
    // What the sensor reported is forgotten with it: radio bands, Wi-Fi capability and channels
    // all read as empty.
    EXPECT_EQ(impl->getRadioBandCount(), 0);
    EXPECT_FALSE(impl->isWifiCapable());
    EXPECT_EQ(impl->getChannelCount(), 0);
}

// A sensor that refuses the hardware FFT still gives the device and network lists and air
// quality: only the spectrum is missing (its requests stay, as the table counts them).
TEST_F(OrvexImplTest, ARefusedHardwareFftLeavesTheOtherStreamsOpen)
{
    // The refusal is scripted before the start, so it is in force when monitoring opens its
    // streams.
    script = [](FakeQeb& fake) {
        fake.refuseStreams(qeb::REQ_HW_FFT);
        fake.setWifiNicCount(1);
    };
    make();
    ASSERT_EQ(start(), 0);
    monitorThree();
    FakeQeb* fake = link->current();
    EXPECT_TRUE(fake->openStreams(qeb::REQ_HW_FFT).empty());
    EXPECT_FALSE(fake->openStreams(qeb::REQ_INTERFERER).empty());
    EXPECT_FALSE(fake->openStreams(qeb::REQ_WIFI802).empty());
    EXPECT_FALSE(fake->openStreams(qeb::REQ_AQ).empty());
    // Creating these needs monitored bands, so a non-null result also shows that the refused
    // stream did not undo the monitoring.
    InterfererBuffer* devices = impl->createInterfererBuffer(callback);
    BssBuffer* networks = impl->createBssBuffer(callback);
    EXPECT_NE(devices, nullptr);
    EXPECT_NE(networks, nullptr);
    if (devices) devices->close();
    if (networks) networks->close();
}

TEST_F(OrvexImplTest, RadioBandsAreReportedInHz)
{
    make();
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(impl->getRadioBandCount(), 3);
    orvex::RfRange out[2];
    // There are three radio bands but room for two, so the call fills two and returns 2.
    ASSERT_EQ(impl->getRadioBands(out, 2), 2);
    EXPECT_EQ(out[0].low, 902'000'000LL);
    EXPECT_EQ(out[1].high, 2'500'000'000LL);
    EXPECT_TRUE(impl->isWifiCapable()) << "from the radio bands before monitoring";
}

TEST_F(OrvexImplTest, AntennaNeedsAMasterWithMonitoredBandsAndIsUsedByTheNextMonitoring)
{
    make();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(monitorThree());
    EXPECT_TRUE(impl->setAntenna(1));
    EXPECT_EQ(link->current()->antennaCalls(), std::vector<qeb::AntennaSelect>{qeb::ANTENNA_EXTERNAL});
    ASSERT_TRUE(monitorThree());
    // The list keeps the requests of both monitorings: 0 to 2 were sent before the antenna was
    // chosen and carry the default, 3 to 5 after it and carry the external one. Bands already
    // running are not changed by setAntenna.
    const auto requests = link->current()->monitorRequests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].antenna, qeb::ANTENNA_DEFAULT);
    EXPECT_EQ(requests[5].antenna, qeb::ANTENNA_EXTERNAL);

    // With a master and monitored bands in place, a refusal by the sensor itself is still passed
    // on as false.
    link->current()->setAntennaResult(false);
    EXPECT_FALSE(impl->setAntenna(0));
}

TEST_F(OrvexImplTest, SlaveCannotChooseTheAntenna)
{
    // The false makes this client a slave. Bands are monitored too, so the role is the only reason
    // left for the refusal.
    script = [](FakeQeb& fake) { fake.setOpenResult(qeb::OPEN_OK, false); };
    make();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(monitorThree());
    EXPECT_FALSE(impl->setAntenna(1));
    EXPECT_TRUE(link->current()->antennaCalls().empty());
}

// The table works without a started sensor. An id that is not in it gets -6, or -3 once unknown
// access points are the default.
TEST_F(OrvexImplTest, NetworkCategoriesFallBackToTheDefaultSetting)
{
    make();
    EXPECT_EQ(impl->getNetworkCategory(42), -6);
    impl->setDefaultToUnknownAP(true);
    EXPECT_EQ(impl->getNetworkCategory(42), -3);
    // Id 42 appears twice, with 7 and then 9, so the table must end with 9.
    NetworkCategory items[] = {{42, 7}, {43, 8}, {42, 9}};
    impl->setNetworkCategories(items, 3);
    EXPECT_EQ(impl->getNetworkCategory(42), 9) << "a later item wins";
    NetworkCategory more[] = {{44, 1}};
    impl->setNetworkCategories(more, 1);
    EXPECT_EQ(impl->getNetworkCategory(43), -3) << "set empties the table first";
    // Adding keeps what is there, so 44 stays. The count of 1 takes only the first item, so 42
    // becomes 7 and the later 9 is not read.
    impl->addNetworkCategories(items, 1);
    EXPECT_EQ(impl->getNetworkCategory(44), 1);
    EXPECT_EQ(impl->getNetworkCategory(42), 7);
    EXPECT_FALSE(impl->findBss(nullptr, 0x00FFFFFFFFFFFFFFull));
    EXPECT_FALSE(impl->findInterferer(nullptr, 0x0100000000000000ull));
}

TEST_F(OrvexImplTest, HighResolutionFftNeedsANewerSensor)
{
    script = [](FakeQeb& fake) { fake.setNsiVersion(0x01000001); };
    make();
    EXPECT_FALSE(impl->isHdRtfftSupported()) << "no sensor status before the start";
    ASSERT_EQ(start(), 0);
    EXPECT_FALSE(impl->isHdRtfftSupported());
    // The version changes on the open sensor without a new start, so the answer has to follow the
    // sensor's current status and not a value kept from the open.
    link->current()->setNsiVersion(0x01010000);
    EXPECT_TRUE(impl->isHdRtfftSupported());
    EXPECT_EQ(impl->getSensorVersion(), 0x01010000u);
}

// Aggregation runs on the maintenance thread's tick at 900 s of the instance's clock, not before.
TEST_F(OrvexImplTest, AggregationComesAt900SecondsOfTheInstanceClock)
{
    make();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(monitorThree());
    // The thread must be waiting on the clock before the first tick, or the count of 59 ticks to
    // 885 s would not be certain.
    ASSERT_TRUE(clock->waitForWaiter());
    const time_t opened = impl->getInitTime();
    EXPECT_EQ(opened, clock->now());
    LogCapture log("bv.orvex");
    for (int tick = 1; tick <= 59; ++tick) ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(log.count("Aggregate SMC at time " + std::to_string(opened + 885)), 0);
    // rfind from position 0 matches only at the start of a line, so this rules out an aggregation
    // at any time, while the count above rules out only the one at 885 s.
    for (const std::string& line : log.messages()) EXPECT_EQ(line.rfind("Aggregate SMC", 0), std::string::npos);
    ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(log.count("Aggregate SMC at time " + std::to_string(opened + 900)), 1);

    // Stopping does not wait out the 15 s tick (the clock is not moved).
    impl->stopSensor();
    EXPECT_TRUE(log.contains("ORVEX maintenance thread exits."));
}

} // namespace
