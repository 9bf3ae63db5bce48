#pragma once

// The engine's schedule side on a virtual-clock card: the 2.4 GHz radio registered, tables
// from the heap, the scheduler reset, and a small interrupt loop that plays the SMC L0 thread.

#include <cstdlib>
#include <memory>
#include <vector>

#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/tests/ChipFixture.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_create.h"
#include "sensor/src/smc/tests/TestRadio.h"

namespace corefixture {

inline std::vector<smc0dwell_t*> done;      // dwells the chip completed, in order
inline std::vector<uint32_t> tuned;         // centre frequencies the radio was asked for, in order
inline std::vector<uint32_t> modes;         // mode bits of each tuning
inline uint32_t tuneOffsetKhz;              // the radio tunes this far above the frequency asked for
inline int tuneGainErr;                     // and answers with this gain error
inline hals0tmr_t tuneTimer;
inline smcEngine_t* tuning;                 // the engine whose dwell is being tuned
inline bool tuneStalled;                    // tuning never reports done
inline std::vector<uint32_t> numbers;       // dwell numbers, in completion order
inline std::vector<std::pair<uint32_t, uint32_t>> lengths;  // centre frequency and dwell time (ticks) of each, likewise
inline std::vector<uint64_t> starts;        // start (ticks) of each, likewise

class CoreFixture : public chipfixture::ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        // The layers the scheduler drives: chip blocks, dwell processing, then the engine with
        // tables from the heap and tuning on a chip timer.
        blocks = hals_BlocksCreate(*hal, {});
        smcEngineIf_t ifs;
        processing = dwell_Create({});
        ifs.dwell = processing.get();
        ifs.sched1.tableAlloc = [](uint32_t n) { return std::calloc(1, n); };
        ifs.sched1.tableFree = [](void* p) { std::free(p); };
        // The radio records each tuning and reports it settled one tuning time later.
        ifs.radio.tune = [this](uint32_t cfKhz, uint32_t mode, radTuneResult_t* result) {
            tuning = &engine();
            tuned.push_back(cfKhz);
            modes.push_back(mode);
            *result = radTuneResult_t{cfKhz + tuneOffsetKhz, tuneGainErr, 0, 70};
            if (tuneStalled)
                return 0;
            tuneTimer.Callback = [](hals0tmr_t*) {
                if (tuneTimer.State != hals0tmr_state_cancel)
                    smc0sched_TuneDone(*tuning, 1, 1);
            };
            hals0tmr_start(*hal, &tuneTimer, static_cast<int32_t>(radio.TuneTime));
            return 0;
        };
        ifs.hal = hal.get();
        ifs.blocks = blocks.get();
        made = smc_Create(ifs);
        done.clear();
        numbers.clear();
        lengths.clear();
        starts.clear();
        tuned.clear();
        modes.clear();
        tuneOffsetKhz = 0;
        tuneGainErr = 0;
        tuneTimer = hals0tmr_t{};
        tuneStalled = false;
        radio = makeRadio(2390000, 2510000, 2400000, 2500000);
        smc1reg_Add(engine(), &radio);
    }
    void TearDown() override {
        int sr = wrap_Lock(*hal, "test");
        if (tuneTimer.State == hals0tmr_state_arm) {
            tuneTimer.Callback = [](hals0tmr_t*) {};
            hals0tmr_cancel(*hal, &tuneTimer);
        }
        wrap_Unlock(*hal, sr);
        made.reset();
        for (smc1sched_t* s : owned)
            if (s->Tables)
                std::free(s->Tables);
        owned.clear();
        processing.reset();
        blocks.reset();
        ChipFixture::TearDown();
    }
    // The chip layer hands finished dwells to the scheduler, noting them on the way.
    halIf_t chipInterface() override {
        halIf_t ifs = ChipFixture::chipInterface();
        ifs.dwellDone = [](hals0bufDwell_t* b) {
            auto* d = static_cast<smc0dwell_t*>(b->Owner);
            done.push_back(d);
            numbers.push_back(d->Nr);
            lengths.emplace_back(d->CF, d->DwellTime);
            starts.push_back(d->Start);
            smc0sched_DwellDone(d);
        };
        return ifs;
    }

    static smc1reg_t makeRadio(uint32_t lbe, uint32_t rbe, uint32_t tlbe, uint32_t trbe) {
        return smctest::makeRadio(lbe, rbe, tlbe, trbe);
    }

    // A schedule over [lbe, rbe] kHz with times in microseconds; not yet admitted.
    smc1sched_t* sched(uint32_t lbe, uint32_t rbe, uint32_t flags = 0, uint32_t dwellUs = 10000,
                       uint32_t minSweepUs = 60000, uint32_t maxSweepUs = 600000, uint32_t resolution = 0) {
        auto* s = new smc1sched_t{};
        store.emplace_back(s);
        owned.push_back(s);
        s->sch = s;
        s->radio = &radio;
        s->Flags = flags;
        s->LBE = lbe;
        s->RBE = rbe;
        s->Resolution = resolution;
        s->DecRate = 1;
        s->BW = 255;
        s->DwellTime = hals0tmr_UsToTicks(*hal, dwellUs);
        s->ShortDwellTime = hals0tmr_UsToTicks(*hal, dwellUs / 4);
        s->MinSweep = minSweepUs;
        s->MaxSweep = maxSweepUs;
        s->RefLevel = s->ManGain = s->RerThresh = SMC_LEVEL_NOT_SET;
        return s;
    }

    // The fatal text of fn; engine-lock levels a stopped check left behind are released.
    template <class F>
    std::string fatalIn(F fn) {
        const int level = wrap_LockLevel(*hal);
        std::string text = fatalOf(fn);
        while (wrap_LockLevel(*hal) > level)
            wrap_Unlock(*hal, wrap_LockLevel(*hal));
        return text;
    }

    int add(smc1sched_t* s) {
        int sr = wrap_Lock(*hal, "test");
        int r = smc1sched_Add(engine(), s);
        wrap_Unlock(*hal, sr);
        return r;
    }

    // Plays the interrupt thread for `ticks` of chip time in steps of `stepTicks`, then lets
    // SMC L2 drop its reference to every finished dwell.
    void run(uint64_t ticks, uint64_t stepTicks = 4000) {
        const uint64_t end = hals0tmr_Now(*hal) + ticks;
        while (hals0tmr_Now(*hal) < end) {
            card->advance(stepTicks);
            int sr = wrap_Lock(*hal, "wrap_irqThread");
            const uint32_t cause = card->read32(chipfixture::reg::kIrqCause);
            if (cause & chipfixture::reg::kIfTimer)
                hals0tmr_Process(*hal);
            if ((cause & chipfixture::reg::kIfDwellEnd) && engine().smcCB.SchedState == smc0sched_state_dwell)
                smc0sched_DwellIrq(engine());
            hals1buf_Complete(*hal);
            wrap_Unlock(*hal, sr);
            releaseDone();
        }
    }
    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void releaseDone() {
        while (smc0dwell_t* d = smc0sched_DoneHead(engine()))
            smc1sched_DwellFree(d);
    }

    smcEngine_t& engine() const { return *made; }

    std::unique_ptr<halsBlocks_t> blocks;  // the chip blocks the engine is given
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing the engine is given
    smcEngineOwner_t made;                 // the engine made for this test
    smc1reg_t radio{};
    std::vector<smc1sched_t*> owned;
    std::vector<std::unique_ptr<smc1sched_t>> store;
};

}  // namespace corefixture
