#include "sensor/src/smc/SmcStack.h"

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/nsi/nsi_utils.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"
#include "sensor/src/smc/dspm_show.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

// The engine's hooks reach the engine of this stack, made after the layers that call them.
halIf_t SmcStack::chipLayer(const halEnv_t& kernel) {
    halIf_t hal;
    hal.env = kernel;
    hal.engine.dspmInit = [this] { dspm_Init(*dspm_); };
    hal.engine.schedInit = [this] { smc0sched_Init(*engine_); };
    hal.engine.memTestSize = [this] { return dspm_->dspm_MemTestSize; };
    hal.engine.dspmDump = [this] { dspm_Dump(*dspm_); };
    hal.engine.dspmShowSched = [this](uint64_t now) { dspm_ShowSched(*engine_, now); };
    hal.engine.summary = [this](uint64_t now) { smc2_summary(*engine_, 1, now); };
    // The classifiers' hardware set-up and the pulse detector's dump are the engine's plug-ins.
    hal.engine.radarHwInit = [this] {
        const smcClassifiers_t& cls = engine_->If.plugins.cls;
        if (cls.hwInit)
            cls.hwInit(cls.self);
    };
    hal.engine.pdDeathMarch = [this] {
        const smcPulseDetector_t& pd = engine_->If.plugins.pd;
        if (pd.deathMarch)
            pd.deathMarch(pd.self);
    };
    hal.blocks.dwellIrq = [this] { smc0sched_DwellIrq(*engine_); };
    hal.blocks.engineDeath = [this] { return dspm_EngineDeathHook(*dspm_); };
    hal.dwellDone = [](hals0bufDwell_t* b) { smc0sched_DwellDone(static_cast<smc0dwell_t*>(b->Owner)); };
    hal.dmaIn = [this] { dspm_DmaIn(*dspm_); };
    // The chip clock at every interrupt is stirred into the random pool.
    hal.blocks.randomAdd = [](uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        nsi_RandStir(b, 2);
    };
    return hal;
}

SmcStack::SmcStack(const smcStackEnv_t& env) {
    hal_ = hal_Create(chipLayer(env.kernel));

    halsBlocksEnv_t blocks;
    blocks.endDwell = [this] { smc0sched_DwellIrq(*engine_); };
    blocks_ = hals_BlocksCreate(*hal_, blocks);
    // The chip layer's interrupts and statistics line reach the blocks made on it.
    hals0miscIf_t& irq = hal_->If.blocks;
    halsBlocks_t* b = blocks_.get();
    irq.sbIrq = [b] { hals0sb_Irq(*b); };
    irq.sbUnits = [b] { return b->halscb.sbBytes32; };
    irq.fftCount = [b] { return b->halscb.fftCount; };
    irq.pdHwm = [b] { return b->halscb.pdHwm; };

    // Dwell processing: busy marking and air quality's per-bin figures go to the engine; the
    // captures to the capture service.
    dwellIf_t dwell;
    dwell.st.makeBusy = smc1sched_StBusy;
    dwell.st.channels = smc2aq_Channels;
    dwell.st.randomAdd = [](const uint8_t* bytes, int n) { nsi_RandStir(bytes, n); };
    dwell.st.reportPeak = smcReportStPeak;
    dwell.test = env.captures;
    dwell.hal = hal_.get();
    dwell_ = dwell_Create(dwell);

    // The DSP call manager: pools of the chip layer, pulse-list entries of the engine and the
    // captures' engine-death capture; its batches go to the card's engine.
    dspm_env_t dspm;
    dspm.alloc = [this](uint32_t bytes, int pri, bool host) { return dspm_PoolAlloc(*dspm_, bytes, pri, host); };
    dspm.free = [this](dspm_blk_t* blk) { dspm_PoolFree(*dspm_, blk); };
    dspm.freeCall = env.freeCall ? env.freeCall : [](dspm_call_t* c) { delete c; };
    smc2plist_DspmEnv(&dspm);
    dspm.wakeL2 = [this] { smc0sched_WakeL2(*engine_); };
    dspm.startTimer = [this] { dspm_StartChipTimer(*dspm_); };
    dspm.deathCapture = [this](dspm_call_t* call) { return dspmtest_DeathCapture(dwell_->test, call); };
    dspm_ = dspm_Create(dspm, *hal_);
    dspmtest_Install(*dspm_);  // dwell captures are the call manager's function 0

    // Radio control registers its tuning ranges with the engine and reports their settling.
    radEnv_t radio;
    radio.regAdd = [this](radDesc_t* rad) { smc1reg_AddRad(*engine_, rad); };
    radio.tuneDone = [this](int lockA, int lockB) { smc0sched_TuneDone(*engine_, lockA, lockB); };
    radio.testDwell = [this](uint32_t freqKhz, int radio, int gainIndex, void (*done)(void*, const int32_t*),
                             void* self) {
        return smc1sched_TestDwell(*engine_, freqKhz, radio, gainIndex, done, self);
    };
    radio.spurs = [this](const int32_t (**list)[2]) { return smc1reg_RadSpurs(*engine_, list); };
    radio_ = rad_Create(radio, *hal_, *dspm_);
}

smcEngine_t& SmcStack::engineCreate(smcEngineIf_t engine) {
    engine.hal = hal_.get();
    engine.blocks = blocks_.get();
    engine.dwell = dwell_.get();
    engine.dspm = dspm_;
    // The scheduler tunes the radio made here.
    radCtx_t* radio = radio_.get();
    engine.radio.tune = [radio](uint32_t cfKhz, uint32_t mode, radTuneResult_t* result) {
        return radTuneSynthesizer(*radio, cfKhz, mode, result);
    };
    engine_ = smc_Create(engine);
    return *engine_;
}

void SmcStack::engineEnd() {
    engine_.reset();
}

SmcStack::~SmcStack() {
    engineEnd();
    radio_.reset();
    dspm_Destroy();
    dwell_.reset();
    // The chip layer outlives its blocks: its hooks into them go with them.
    hal_->If.blocks.sbIrq = nullptr;
    hal_->If.blocks.sbUnits = nullptr;
    hal_->If.blocks.fftCount = nullptr;
    hal_->If.blocks.pdHwm = nullptr;
    blocks_.reset();
    hal_.reset();
}
