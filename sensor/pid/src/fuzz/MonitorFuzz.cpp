// libFuzzer target: band monitoring as a MonitorBand asks for it, over the default scene. Each
// input sets up monitor schedules (radio, centre, span, dwell from 0 us up, decimation) and the
// known fixed-band transmitters the classifiers would hand the pulse detector, then the scheduler
// runs their dwells on a virtual-clock card: every finished dwell goes through its receiver events,
// statistics and the pulse detector, as in the daemon. Any fatal error is a finding: a peer's
// request and what the air brings must be measured or refused, never end the daemon.

#include "platform/card/SceneParser.h"
#include "platform/card/SimulatedCard.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/pid/src/pd_engine.h"
#include "sensor/pid/src/pd_internal.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/smc/SmcStack.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;

[[noreturn]] void trap(const char* text)
{
    std::fprintf(stderr, "fatal error reached: %s\n", text);
    std::abort();
}

SimulatedCard* theCard = nullptr;
std::vector<pdFbb_t> knownEntries;  // the input's known transmitters, for every dwell

// Reads the input a field at a time; zeros once it is used up.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t get(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (n ? *p : 0);
            if (n) {
                ++p;
                --n;
            }
        }
        return v;
    }
};

class MonitorFuzz {
public:
    MonitorFuzz()
    {
        smcStackEnv_t stack;
        stack.kernel.fatal = [](const char*, int, const char* text) { trap(text); };
        stack.kernel.sleepMs = [](uint32_t ms) { theCard->advance(40000ull * ms); };
        layers_ = std::make_unique<SmcStack>(stack);
        pdEngineIf_t detector;
        detector.hal = &layers_->hal();
        detector.knownXmits = [](void*, smc0dwell_t*, pdFbb_t* items) {
            std::copy(knownEntries.begin(), knownEntries.end(), items);
            return static_cast<int>(knownEntries.size());
        };
        pd_ = pdEngineCreate(detector);
        pd_->ctx->env.folder = "/nonexistent-monitor-fuzz";  // no dumps written
        smcEngineIf_t engine;
        engine.plugins.pd = pdEnginePlugin(pd_);
        engine.sched.bufBusy = hals0buf_NeedsBlocks;
        engine.sched1.tableAlloc = [](uint32_t n) { return std::calloc(1, n); };
        engine.sched1.tableFree = [](void* p) { std::free(p); };
        layers_->engineCreate(engine);
        CardOptions o;
        o.virtualClock = true;
        card_ = std::make_shared<SimulatedCard>(o);
        theCard = card_.get();
        card_->setScene(std::make_shared<platform::Scene>(platform::SceneParser::load(platform::SceneParser::defaultScenePath())));
        SimulatedZurnDevice::setProcessCard(card_);
        zurnBringUp(layers_->hal());
        zurnRegs(layers_->hal())->write32(0x010, 0);
        zurnRegs(layers_->hal())->write32(0x010, 32);
        layers_->hal().regs = zurnRegs(layers_->hal());
        layers_->hal().halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        if (radInit(layers_->radio()) != 0)
            trap("no radio");
        wrap_Init(layers_->hal());
    }

    // One input: up to two monitor schedules and up to four known transmitters, then a few
    // dwells of each.
    void run(const uint8_t* data, size_t size)
    {
        Reader in{data, size};
        knownEntries.clear();
        const int entries = static_cast<int>(in.get(1) % 5);
        for (int i = 0; i < entries; ++i) {
            pdFbb_t e{};
            e.type = (in.get(1) & 1) ? 5 : 3;
            e.lpe = static_cast<int16_t>(in.get(2));
            e.rpe = static_cast<int16_t>(in.get(2));
            e.lpeP = static_cast<int16_t>(in.get(2));
            e.rpeP = static_cast<int16_t>(in.get(2));
            e.pwrPk = static_cast<int16_t>(in.get(2));
            knownEntries.push_back(e);
        }
        std::vector<std::unique_ptr<smc1sched_t>> scheds;
        const int count = 1 + static_cast<int>(in.get(1) % 2);
        uint32_t longest = 0;
        for (int k = 0; k < count; ++k) {
            auto s = std::make_unique<smc1sched_t>();
            const int radio = in.get(1) & 1;
            s->sch = s.get();
            s->radio = smc1reg_Get(layers_->engine(), radio);
            if (!s->radio)
                continue;
            // The band as MonitorBand gives it: a centre and a span (0 = one position).
            const uint32_t lo = radio ? 4900000 : 2400000, hi = radio ? 5900000 : 2500000;
            const uint32_t centre = lo + in.get(3) % (hi - lo);
            const uint32_t span = in.get(2) % 120 * 1000;
            s->Flags = smc1sched_flag_Stats | smc1sched_flag_RER | smc1sched_flag_PD |
                       (span == 0 ? smc1sched_flag_Fixed : 0);
            s->LBE = centre - span / 2;
            s->RBE = span == 0 ? centre : centre + span / 2;
            s->DecRate = static_cast<uint8_t>(1 + in.get(1) % 2);
            s->BW = 255;
            s->Bps = 10;
            const uint32_t dwellUs = in.get(2) % 2048;  // from 0 up, the short dwells first among them
            s->DwellTime = hals0tmr_UsToTicks(layers_->hal(), dwellUs);
            s->ShortDwellTime = s->DwellTime;
            s->MinSweep = std::max<uint32_t>(dwellUs, 1) * 4;
            s->MaxSweep = 16 * std::max<uint32_t>(dwellUs, 1000);
            s->RefLevel = s->ManGain = s->RerThresh = SMC_LEVEL_NOT_SET;
            // What the engine cannot measure it refuses, as MonitorBand answers with a status.
            if (smc1sched_Check(layers_->hal(), &layers_->blocks(), s.get()))
                continue;
            const int sr = wrap_Lock(layers_->hal(), "fuzz");
            const int added = smc1sched_Add(layers_->engine(), s.get());
            wrap_Unlock(layers_->hal(), sr);
            if (added != 0)
                continue;
            longest = std::max(longest, dwellUs);
            scheds.push_back(std::move(s));
        }
        if (!scheds.empty())
            dwells(8, 40000ull * (std::max<uint32_t>(longest, 1000) + 2000) * 16);
        for (auto& s : scheds) {
            const int sr = wrap_Lock(layers_->hal(), "fuzz");
            smc1sched_Cancel(layers_->engine(), s.get());
            wrap_Unlock(layers_->hal(), sr);
        }
        dwells(0, 40000ull * 50);  // the cancelled schedules' last dwells
        // Released as SMC L2 releases them once their last dwell has gone; one still held stays
        // for a later input's pass.
        smcCB_t& cb = layers_->engine().smcCB;
        while (smc1sched_t* s = cb.Cancelled) {
            if (s->refCnt != 0)
                break;
            cb.Cancelled = s->next;
            s->next = nullptr;
            smc1sched_Release(layers_->engine(), s);
        }
        for (auto& s : scheds) {
            bool held = false;
            for (smc1sched_t* c = cb.Cancelled; c; c = c->next)
                held = held || c == s.get();
            if (held)
                held_.push_back(std::move(s));
        }
    }

private:
    // The interrupt thread and SMC L2's dwell pass for `want` detected dwells, at most `limit`
    // ticks of chip time.
    void dwells(int want, uint64_t limit)
    {
        const uint64_t end = hals0tmr_Now(layers_->hal()) + limit;
        const smcPulseDetector_t& plugin = layers_->engine().If.plugins.pd;
        int seen = 0;
        while ((want == 0 || seen < want) && hals0tmr_Now(layers_->hal()) < end) {
            card_->advance(2000);
            int sr = wrap_Lock(layers_->hal(), "wrap_irqThread");
            hals0misc_Isr(layers_->hal());
            wrap_Unlock(layers_->hal(), sr);
            while (smc0dwell_t* d = smc0sched_DoneHead(layers_->engine())) {
                if (d->Flags & (smc1sched_flag_RER | smc1sched_flag_TDPD))
                    hals1rer_Process(layers_->hal(), layers_->dwell().rer, &d->Rer);
                if (d->Flags & smc1sched_flag_Stats)
                    hals1st_Process(layers_->hal(), layers_->dwell().st, &d->St);
                if (d->Flags & smc1sched_flag_PD) {
                    plugin.process(plugin.self, d);
                    ++seen;
                }
                smc1sched_DwellFree(d);
            }
        }
    }

    std::unique_ptr<SmcStack> layers_;
    std::shared_ptr<SimulatedCard> card_;
    pdEngine_t* pd_ = nullptr;
    std::vector<std::unique_ptr<smc1sched_t>> held_;  // cancelled, still referenced by a dwell
};

}  // namespace

// Input: [entries][entry: type, lpe, rpe, lpeP, rpeP, power]... [schedules][schedule: radio,
// centre (3 bytes), span (2), decimation (1), dwell us (2)]...; missing bytes read as 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MonitorFuzz fuzz;
    fuzz.run(data, size);
    return 0;
}
