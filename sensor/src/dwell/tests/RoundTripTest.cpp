// A dwell through the whole path: the daemon programs the statistics block, the card renders
// the scene into its data buffers, the buffers are collected and copied to the host, and the
// daemon's processing reads the scene's levels and events back.

#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/dwell/hals_st.h"

#include "platform/card/SceneCard.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_dma.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/smc0_poolv.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"

#include "sensor/src/dwell/tests/DwellTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace platform;

namespace {

using dwelltest::Fatal;

class RoundTripTest : public ::testing::Test {
protected:
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the test
    void SetUp() override {
        halEnv_t env;
        env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        halIf_t ifs{env};
        ifs.dwellDone = [](hals0bufDwell_t*) {};
        hal = hal_Create(ifs);
        processing = dwell_Create({});  // statistics and events from the chip data buffers

        CardOptions o;
        o.virtualClock = true;
        card = std::make_shared<SimulatedCard>(o);
        SimulatedZurnDevice::setProcessCard(card);
        zurnBringUp(*hal);
        zurnRegs(*hal)->write32(0x010, 0);
        zurnRegs(*hal)->write32(0x010, 32);
        hal->regs = zurnRegs(*hal);
        hal->halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_Init(*hal);
        for (int k = 0; k < HALS0BUF_N; ++k)
            ASSERT_EQ(hals0buf_Refill(*hal, k), 0);
    }
    void TearDown() override {
        zurnClose(*hal);
        SimulatedZurnDevice::setProcessCard(nullptr);
        processing.reset();
        hal.reset();
    }
    void service() {
        const int sr = wrap_Lock(*hal, "wrap_irqThread");
        hals0misc_Isr(*hal);
        wrap_Unlock(*hal, sr);
    }
    halOwner_t hal;           // the chip layer made for the test
    std::shared_ptr<SimulatedCard> card;
};

TEST_F(RoundTripTest, SceneLevelsAndEventsComeBackThroughTheDataBuffers) {
    Scene scene = SceneParser::parse("seed 4\nnoise -166\nemitter tone freq=2434.8125 power=-50\n"
                                     "emitter burst freq=2441 bw=1000 power=-60 duty=30 period=1000 offset=100\n",
                                     "roundtrip.scene");
    SceneCard sc(*card, scene);

    hals0bufDwell_t bd{};
    bd.Flags = 0x04 | 0x20;
    for (auto& x : bd.Data)
        x = {HALS0BUF_NONE, 0, nullptr};
    static dwelltest::ScheduleBins bins;
    halsStResult_t* const result = bins.result;
    halsStDwell_t st{};
    st.Sched = &bins.sched;
    st.Flags = 0x04;
    st.SaLevel = 155 * 32;
    st.StData = &bd.Data[0];
    st.Tstamp = 1;

    hals0st_Setup(*hal, &st);
    SceneDwell d;  // 10 ms at 2437 MHz, 20 MHz
    SceneCard::Produced p = sc.renderDwell(d);
    const uint64_t start = p.startTick;
    ASSERT_EQ(p.statisticsWords, 2u * 466);
    service();
    int sr = wrap_Lock(*hal, "test");
    hals0st_End(*hal, processing->st, &st, 1);
    hals0buf_Collect(*hal, 1, &bd.Data[1]);
    hals0buf_Queue(*hal, &bd);
    hals0buf_Poll(*hal);
    wrap_Unlock(*hal, sr);
    for (int k = 0; k < 200 && hals0dma_Busy(*hal, 3); ++k) {
        card->advance(4000);
        service();
    }
    ASSERT_FALSE(hals0dma_Busy(*hal, 3));
    sr = wrap_Lock(*hal, "test");
    hals0buf_Poll(*hal);
    wrap_Unlock(*hal, sr);
    ASSERT_EQ(hals0buf_Pending(*hal), 0);

    EXPECT_EQ(st.statNumFFT, 781u);
    hals1st_Process(*hal, processing->st, &st);
    EXPECT_NEAR(result[100].Level / 128.0, -50.0, 1.0);
    EXPECT_NEAR(result[180].Duty / 256.0, 30.0, 2.0);
    EXPECT_NEAR(processing->st.hals1st_Noise[0] / 128.0, -166 + 10 * std::log10(20e6 / 256), 1.0);
    EXPECT_EQ(bd.Data[0].Host, nullptr);  // freed by the second pull

    halsRerDwell_t rer{};
    rer.Flags = hals_rer_flag_RER;
    rer.BaseTime = start;
    rer.DwellTime = static_cast<int32_t>(d.ticks);
    rer.RateNum = 1;
    rer.RateDen = 2;
    rer.RerData = &bd.Data[1];
    hals1rer_Process(*hal, processing->rer, &rer);
    // The tone keeps receiver A's detector on from the dwell's start to its end.
    ASSERT_EQ(rer.nEvents, 2);
    EXPECT_EQ(rer.BaseTime, start);
    EXPECT_EQ(rer.DwellTime, static_cast<int32_t>(d.ticks));
    EXPECT_EQ(rer.Events[1].countA, 200000);  // 10 ms of 20 MHz samples
    int changed = 0;
    EXPECT_EQ(hals1rer_OffTime(&rer, 0, rer.DwellTime, &changed), 0);
    hals1rer_Free(&rer);
}

}  // namespace
