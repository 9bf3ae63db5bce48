#include "sensor/src/smc/tests/ChipEngineFixture.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/SmcStack.h"

#include <cstdlib>

namespace {

// The chip layer's hooks are plain functions: where they log and which card they advance.
std::vector<std::string>* logSink;
platform::SimulatedCard* testCard;

}  // namespace

smcEngineIf_t ChipEngineFixture::engineInterface() {
    smcEngineIf_t engine;
    engine.sched.bufBusy = hals0buf_NeedsBlocks;
    engine.sched1.tableAlloc = [](uint32_t n) { return std::calloc(1, n); };
    engine.sched1.tableFree = [](void* p) { std::free(p); };
    return engine;
}

void ChipEngineFixture::SetUp() {
    logSink = &log;
    // The daemon's layers under the engine, on a kernel that logs here, throws its fatal errors
    // and sleeps on the card's virtual clock.
    smcStackEnv_t stack;
    stack.kernel.log = [](const char*, int, const std::string& t) { logSink->push_back(t); };
    stack.kernel.fatal = [](const char*, int, const char* text) { throw ChipEngineStop(text); };
    stack.kernel.sleepMs = [](uint32_t ms) { testCard->advance(40000ull * ms); };
    layers = std::make_unique<SmcStack>(stack);
    layers->engineCreate(engineInterface());

    platform::CardOptions o;
    o.virtualClock = true;
    card = std::make_shared<platform::SimulatedCard>(o);
    testCard = card.get();
    card->setScene(std::make_shared<platform::Scene>(platform::SceneParser::load(platform::SceneParser::defaultScenePath())));
    platform::SimulatedZurnDevice::setProcessCard(card);
    zurnBringUp(layers->hal());
    zurnRegs(layers->hal())->write32(0x010, 0);
    zurnRegs(layers->hal())->write32(0x010, 32);
    layers->hal().regs = zurnRegs(layers->hal());
    layers->hal().halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    // Radio control brings both radios up from the card's record and registers them; it
    // tunes the card's radio model and reports the end of settling.
    ASSERT_EQ(radInit(layers->radio()), 0);
    ASSERT_EQ(smc1reg_Count(engine()), 2);
    wrap_Init(layers->hal());
}

void ChipEngineFixture::TearDown() {
    layers->engineEnd();
    if (sched.Tables)
        std::free(sched.Tables);
    zurnClose(layers->hal());
    platform::SimulatedZurnDevice::setProcessCard(nullptr);
    layers.reset();
}

void ChipEngineFixture::processDwell(smc0dwell_t* d) {
    if (d->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD))
        hals1rer_Process(layers->hal(), layers->dwell().rer, &d->Rer);
    if (d->Flags & smc1sched_flag_Stats) {
        hals1st_Process(layers->hal(), layers->dwell().st, &d->St);
        ++processed;
    }
    if (d->sch) {
        const uint8_t events =
            0x20 | ((d->Flags & smc1dwell_flag_First) ? 0x80 : 0) | ((d->Flags & smc1dwell_flag_Last) ? 0x40 : 0);
        smc2eod_Run(d->sch->sch, d, events);
    }
}

void ChipEngineFixture::run(uint64_t ticks) {
    const uint64_t end = hals0tmr_Now(layers->hal()) + ticks;
    while (hals0tmr_Now(layers->hal()) < end) {
        card->advance(2000);
        int sr = wrap_Lock(layers->hal(), "wrap_irqThread");
        hals0misc_Isr(layers->hal());
        wrap_Unlock(layers->hal(), sr);
        while (smc0dwell_t* d = smc0sched_DoneHead(engine())) {
            if (firstCF == 0)
                firstCF = d->CF;
            processDwell(d);
            smc1sched_DwellFree(d);
        }
        // Cancelled schedules without references are released, oldest first.
        while (engine().smcCB.Cancelled && engine().smcCB.Cancelled->refCnt == 0) {
            smc1sched_t* c = engine().smcCB.Cancelled;
            engine().smcCB.Cancelled = c->next;
            smc1sched_Release(engine(), c);
            if (c->Release)
                c->Release(engine(), c);
        }
    }
}
