// The pulse detector in the daemon's dwell pass on the default scene: the scheduler runs fixed
// schedules on the chip layer of a virtual-clock card, each finished dwell goes through its
// receiver events, statistics and the engine's pulse-detector plug-in, and the pulses come out
// at the scene's timing; every dwell's pdRaw dump replays to the same pulses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <cmath>
#include <set>
#include <vector>

#include "platform/card/SceneParser.h"
#include "platform/card/SimulatedCard.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/pid/src/pd_engine.h"
#include "sensor/pid/src/pd_internal.h"
#include "sensor/pid/src/pd_rawfile.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/SmcStack.h"
#include "sensor/src/smc/smc1_reg.h"

namespace {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;

struct Stop : std::runtime_error {
    using std::runtime_error::runtime_error;
};
SimulatedCard* testCard;
std::vector<std::string> logLines;

// One detected dwell: its number and pulses (copied before the dwell is released).
struct Detected {
    uint32_t nr;
    uint64_t start;
    std::vector<pdPulse_t> pulses;
};

class PdDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pid_daemon_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        // The daemon's layers under the engine, on a kernel that throws its fatal errors and
        // sleeps on the card's virtual clock.
        smcStackEnv_t stack;
        stack.kernel.fatal = [](const char*, int, const char* text) { throw Stop(text); };
        stack.kernel.sleepMs = [](uint32_t ms) { testCard->advance(40000ull * ms); };
        layers = std::make_unique<SmcStack>(stack);
        // The engine with the detector as its plug-in; each dwell is also dumped for the replay.
        pdEngineIf_t detector;
        detector.hal = &layers->hal();
        pd = pdEngineCreate(detector);
        pd->ctx->env.folder = folder.c_str();
        pd->ctx->env.sbTestTrigger = [](void*, smc0dwell_t*) { return 1; };
        pd->ctx->env.logOn = [](void*, int level) { return level <= PD_LOG_STATS; };
        pd->ctx->env.log = [](void*, int, const char* text) { logLines.push_back(text); };
        smcEngineIf_t engine;
        engine.plugins.pd = pdEnginePlugin(pd);
        engine.sched.bufBusy = hals0buf_NeedsBlocks;
        engine.sched1.tableAlloc = [](uint32_t n) { return std::calloc(1, n); };
        engine.sched1.tableFree = [](void* p) { std::free(p); };
        layers->engineCreate(engine);

        CardOptions o;
        o.virtualClock = true;
        card = std::make_shared<SimulatedCard>(o);
        testCard = card.get();
        card->setScene(std::make_shared<platform::Scene>(platform::SceneParser::load(platform::SceneParser::defaultScenePath())));
        SimulatedZurnDevice::setProcessCard(card);
        zurnBringUp(layers->hal());
        zurnRegs(layers->hal())->write32(0x010, 0);
        zurnRegs(layers->hal())->write32(0x010, 32);
        layers->hal().regs = zurnRegs(layers->hal());
        layers->hal().halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        ASSERT_EQ(radInit(layers->radio()), 0);
        wrap_Init(layers->hal());
    }
    void TearDown() override {
        layers->engineEnd();
        if (sched.Tables)
            std::free(sched.Tables);
        zurnClose(layers->hal());
        SimulatedZurnDevice::setProcessCard(nullptr);
        layers.reset();
        pdEngineDestroy(pd);
        logLines.clear();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A fixed schedule at `centre` with the statistics, receiver-event and pulse-detector blocks.
    void monitor(int radio, uint32_t centreKhz, uint8_t dec, uint32_t dwellUs) {
        sched.sch = &sched;
        sched.radio = smc1reg_Get(layers->engine(), radio);
        ASSERT_NE(sched.radio, nullptr);
        sched.Flags = smc1sched_flag_Stats | smc1sched_flag_RER | smc1sched_flag_PD | smc1sched_flag_Fixed;
        sched.LBE = centreKhz;
        sched.RBE = centreKhz;
        sched.DecRate = dec;
        sched.BW = 255;
        sched.Bps = 10;
        sched.DwellTime = hals0tmr_UsToTicks(layers->hal(), dwellUs);
        sched.ShortDwellTime = sched.DwellTime;
        sched.MinSweep = dwellUs;
        sched.MaxSweep = 4 * dwellUs;
        sched.RefLevel = sched.ManGain = sched.RerThresh = SMC_LEVEL_NOT_SET;
        const int sr = wrap_Lock(layers->hal(), "test");
        ASSERT_EQ(smc1sched_Add(layers->engine(), &sched), 0);
        wrap_Unlock(layers->hal(), sr);
    }

    // The interrupt thread and SMC L2's dwell pass until `dwells` dwells were detected.
    void run(size_t dwells) {
        const uint64_t limit = hals0tmr_Now(layers->hal()) + 400 * 40000ull * dwells;
        const smcPulseDetector_t& plugin = layers->engine().If.plugins.pd;
        while (detected.size() < dwells && hals0tmr_Now(layers->hal()) < limit) {
            card->advance(2000);
            int sr = wrap_Lock(layers->hal(), "wrap_irqThread");
            hals0misc_Isr(layers->hal());
            wrap_Unlock(layers->hal(), sr);
            while (smc0dwell_t* d = smc0sched_DoneHead(layers->engine())) {
                if (d->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD))
                    hals1rer_Process(layers->hal(), layers->dwell().rer, &d->Rer);
                if (d->Flags & smc1sched_flag_Stats)
                    hals1st_Process(layers->hal(), layers->dwell().st, &d->St);
                if (d->Flags & smc1sched_flag_PD) {
                    plugin.process(plugin.self, d);
                    Detected x{d->Nr, d->Rer.nEvents ? d->Rer.BaseTime : d->Start, {}};
                    if (d->Pulses)
                        x.pulses.assign(d->Pulses, d->Pulses + d->nPulses);
                    for (const std::string& l : logLines)  // the card's records are all taken
                        EXPECT_TRUE(l.find("OFLO") == std::string::npos && l.find("WHACKED") == std::string::npos &&
                                    l.find("NOBUF") == std::string::npos)
                            << l;
                    logLines.clear();
                    detected.push_back(std::move(x));
                }
                smc1sched_DwellFree(d);
            }
        }
    }

    // Pulses of all dwells whose centre lies within `halfBw` kHz of `cf` and that are of `type`.
    std::vector<pdPulse_t> near(int32_t cf, int32_t halfBw, int type) const {
        std::vector<pdPulse_t> out;
        for (const Detected& x : detected)
            for (const pdPulse_t& p : x.pulses)
                if (std::abs(p.CF - cf) <= halfBw && p.Type == type)
                    out.push_back(p);
        return out;
    }

    // Every dwell's dump, replayed on a detector of its own, gives that dwell's pulses.
    void expectReplays() {
        pdEnv_t env{};
        env.pull = pdRawPull;
        env.alloc = [](void*, uint32_t bytes, void** block) {
            *block = std::calloc(1, bytes);
            return *block;
        };
        env.release = [](void*, void* block) { std::free(block); };
        env.folder = "/nonexistent-pid-replay";
        pdCtx_t* ctx = pdCreate(env);
        int replayed = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            pdRawFile_t file;
            std::string error;
            ASSERT_TRUE(pdRawLoad(f.path().string(), &file, &error)) << error;
            const auto live = std::find_if(detected.begin(), detected.end(), [&](const Detected& x) { return x.nr == file.Nr; });
            ASSERT_NE(live, detected.end());
            pdRawSource source;
            pdDwell_t d;
            pdRawDwell(file, &source, &d);
            pdProcess(ctx, &d);
            ASSERT_EQ(static_cast<size_t>(d.nPulses), live->pulses.size()) << f.path();
            for (int32_t i = 0; i < d.nPulses; ++i) {
                const pdPulse_t& a = live->pulses[i];
                const pdPulse_t& r = d.Pulses[i];
                EXPECT_TRUE(a.Tstmp == r.Tstmp && a.Dur == r.Dur && a.CF == r.CF && a.BW == r.BW && a.PwrPk == r.PwrPk &&
                            a.PwrAvg == r.PwrAvg && a.Energy == r.Energy && a.Snr == r.Snr && a.Type == r.Type && a.Flags == r.Flags)
                    << f.path() << " pulse " << i;
            }
            pdFree(ctx, &d);
            ++replayed;
        }
        pdDestroy(ctx);
        EXPECT_EQ(replayed, static_cast<int>(detected.size()));
    }

    void twoLinks(uint8_t dec);

    std::unique_ptr<SmcStack> layers;  // the daemon's layers and engine
    std::shared_ptr<SimulatedCard> card;
    std::string folder;
    pdEngine_t* pd = nullptr;
    smc1sched_t sched{};
    std::vector<Detected> detected;
};

TEST_F(PdDaemonTest, RadarPulsesComeOutAtTheirPeriodAndWidth) {
    monitor(1, 5500000, 1, 20000);
    ASSERT_NO_FATAL_FAILURE(run(4));
    ASSERT_GE(detected.size(), 4u);
    const std::vector<pdPulse_t> radar = near(5500000, 1000, 0);
    ASSERT_GE(radar.size(), 40u);
    int periods = 0;
    for (size_t i = 1; i < radar.size(); ++i) {
        const int64_t gap = int64_t(radar[i].Tstmp - radar[i - 1].Tstmp);
        if (gap > 60000)
            continue;  // a dwell boundary
        EXPECT_NEAR(double(gap), 40000.0, 64.0);  // 1 ms, within a start unit
        ++periods;
    }
    EXPECT_GE(periods, 30);
    for (const pdPulse_t& p : radar) {
        EXPECT_LE(p.Dur, 256u);  // 1 us: within one duration unit
        // Its peak region is the pulse's own spectrum, not the scene's bw=2000: a 1 us
        // rectangular pulse stands within 6 dB of its peak over about 1.2 MHz.
        EXPECT_NEAR(p.BW, 1200, 2 * 156);
        EXPECT_NEAR(p.PwrPk / 128.0, -50.0, 0.5);  // the radio's drift is what the band tables correct
        EXPECT_TRUE(p.Flags & 0x08);  // short
    }
    expectReplays();
}

// The share of `values` within `tol` of `target`.
double within(const std::vector<double>& values, double target, double tol) {
    return values.empty() ? 0.0
                          : double(std::count_if(values.begin(), values.end(), [&](double v) { return std::abs(v - target) <= tol; })) /
                                double(values.size());
}

// An oven's magnetron conducts for the middle 80 % of each 10 ms mains half-cycle: a narrow
// carrier that sweeps a few megahertz as the anode current rises and falls. The detector sees
// its narrow pieces and joins them into one chirp per half-cycle.
TEST_F(PdDaemonTest, OvenBurstsComeOutAsOneSweptChirpPerMainsCycle) {
    monitor(0, 2452000, 2, 60000);  // 20 MHz: the oven between Wi-Fi channels 6 and 11
    ASSERT_NO_FATAL_FAILURE(run(6));
    // Whole chirps, clear of the dwell's edges.
    std::vector<double> durs, periods, spans;
    for (const Detected& x : detected) {
        const pdPulse_t* last = nullptr;
        for (const pdPulse_t& p : x.pulses) {
            if (std::abs(p.CF - 2452000) > 1500 || !(p.Type & 1) || (p.Flags & 0x30))
                continue;
            durs.push_back(p.Dur);
            spans.push_back(p.FreqHi - p.FreqLo);
            if (last)
                periods.push_back(double(p.Tstmp - last->Tstmp));
            last = &p;
            // Instantaneously narrow: its first piece is a bin or two wide and holds the
            // carrier's whole power (a noise-like burst of the scene's 12 MHz would read ~19 dB
            // less a bin).
            EXPECT_LT(p.ChirpF1 - p.ChirpF0, 400) << p.Tstmp;
            EXPECT_NEAR(p.PwrPk / 128.0, -40.0, 3.0) << p.Tstmp;
        }
    }
    ASSERT_GE(durs.size(), 6u);
    ASSERT_GE(periods.size(), 3u);
    // 80 % of 10 ms, every 20 ms, within a duration unit; over a course a third of the
    // scene's width (the sweep swing), within two bins.
    EXPECT_GE(within(durs, 320000, 256), 2.0 / 3) << durs.size();
    EXPECT_GE(within(periods, 800000, 128), 0.6) << periods.size();
    EXPECT_GE(within(spans, 4000, 2 * 78), 2.0 / 3) << spans.size();
    std::nth_element(durs.begin(), durs.begin() + durs.size() / 2, durs.end());
    EXPECT_NEAR(durs[durs.size() / 2], 320000, 256);
    expectReplays();
}

// A 20 MHz dwell keeps the radio's 802.11 detectors on its -+10 MHz halves: the channel-1 access
// point sits on the lower one when the dwell is centred on 2422 MHz.
TEST_F(PdDaemonTest, WifiBurstsComeOutWithTheirBandwidth) {
    monitor(0, 2422000, 2, 20000);
    ASSERT_NO_FATAL_FAILURE(run(3));
    std::vector<double> durs, periods;
    for (const Detected& x : detected) {
        const pdPulse_t* last = nullptr;
        for (const pdPulse_t& p : x.pulses) {
            if (p.Type != 2)
                continue;
            EXPECT_EQ(p.CF, 2422000);  // a 20 MHz span names the dwell's centre
            EXPECT_EQ(p.BW, 19844);
            EXPECT_EQ(p.ChirpF1, -1);  // OFDM
            if (p.Flags & 0x30)
                continue;
            durs.push_back(p.Dur);
            if (last)
                periods.push_back(double(p.Tstmp - last->Tstmp));
            last = &p;
        }
        // The raw pulses of the packets are taken by them.
        for (const pdPulse_t& p : x.pulses)
            EXPECT_FALSE(p.Type == 0 && p.CF < 2419000 && p.BW > 6000 && !(p.Flags & 0x30)) << p.Tstmp;
    }
    ASSERT_GE(durs.size(), 15u);
    // 35 % of 2048 us, with the detector's 4 us lag at either end; every 2048 us give or take
    // the difference of two back-offs of 0..15 slots of 20 us (800 ticks), which does vary.
    EXPECT_EQ(within(durs, 28672 + 320, 256), 1.0);
    std::set<long> slotSteps;
    for (double p : periods) {
        const long n = std::lround((p - 81920) / 800);
        EXPECT_LE(std::abs(n), 15) << p;
        EXPECT_NEAR(p, 81920 + 800.0 * n, 64);
        slotSteps.insert(n);
    }
    EXPECT_GE(slotSteps.size(), 4u);
    expectReplays();
}

// A phone beside the sensor and a headset across the room, each on its own link: every slot the
// phone's packet is followed, 300 us into it, by the headset's, 33 dB weaker and on another hop.
// Each comes out as its own packet, at its own hop, length and level.
void PdDaemonTest::twoLinks(uint8_t dec) {
    const platform::Scene scene = platform::SceneParser::parse(
        "seed 5120\nnoise -166\n"
        "emitter bluetooth name=phone freq=2402 bw=1000 power=-33 duty=58 period=625 hops=2402:1:79\n"
        "emitter bluetooth name=headset freq=2402 bw=1000 power=-66 duty=50 period=625 offset=300 hops=2402:1:79\n",
        "two-links.scene");
    card->setScene(std::make_shared<platform::Scene>(scene));
    monitor(0, 2441000, dec, 20000);
    ASSERT_NO_FATAL_FAILURE(run(3));
    const uint64_t cardTick = hals0tmr_Now(layers->hal()) - card->now();  // the daemon's time of the card's tick 0
    const double onUs[2] = {362.5, 312.5};
    int packets[2] = {0, 0};
    for (const Detected& x : detected)
        for (const pdPulse_t& p : x.pulses) {
            if (p.Flags & 0xF0 || p.PwrPk / 128 < -70)
                continue;  // cut by the dwell or the span; the phone folded in from outside the span
            const int link = p.PwrPk / 128 > -50 ? 0 : 1;
            ++packets[link];
            const double mid = (double(p.Tstmp - cardTick) + p.Dur / 2.0) / 40e6;
            EXPECT_NEAR(p.CF / 1e3, scene.frequencyAt(scene.emitters[link], mid) / 1e6, 0.5) << link << " at " << p.Tstmp;
            EXPECT_NEAR(p.Dur / 40.0, onUs[link], 7.0) << link << " at " << p.Tstmp;
            EXPECT_NEAR(p.PwrPk / 128.0, link ? -66.0 : -33.0, 3.0) << link << " at " << p.Tstmp;
        }
    // Some 15 packets of each link fall whole into the detection span in 3 dwells.
    EXPECT_GE(packets[0], 10);
    EXPECT_GE(packets[1], 10);
}

TEST_F(PdDaemonTest, TwoLinksSendingBackToBackComeOutAsTheirOwnPacketsAt40Megasamples) { twoLinks(1); }
TEST_F(PdDaemonTest, TwoLinksSendingBackToBackComeOutAsTheirOwnPacketsAt20Megasamples) { twoLinks(2); }

}  // namespace
