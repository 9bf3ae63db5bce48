/*
 * Connects the chip layer to the kernel. The install step fills an environment of callbacks into
 * the kernel's logs, fatal path and task watchdog, and hands the two start-up steps to main as
 * card hooks. The radio step brings the card up, sets its clock and takes the chip through soft
 * reset; the chip step initialises the chip layer and starts its interrupt thread. Priority and
 * watchdog registration are held per thread, so a callback acts on its caller's own values.
 */
#include "sensor/src/hal/hal_daemon.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sensor/src/dsp/dsplfatal.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/main.h"

namespace {

const char* const chipLevels[] = {"Always", "Note", "Info", "Detail", "Lock", "Trace", "Stats", nullptr};

// One module log per name the chip layer uses; made on first use and kept for the process.
deLog2Module_t* moduleLog(const char* name) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<deLog2Module_t>> logs;
    // Held over both lookup and creation, so two threads logging first under one name share one
    // record. Entries are not erased, so the returned pointer stays valid after the lock is
    // released.
    std::lock_guard<std::mutex> g(lock);
    auto& slot = logs[name];
    if (!slot) {
        auto* m = new deLog2Module_t{};
        m->name = strdup(name);
        m->levelNames = chipLevels;
        const uint8_t initial[] = {7, 7, 7, 6, 6, 0, 6};
        std::memcpy(m->initial, initial, sizeof initial);
        slot.reset(m);
    }
    return slot.get();
}

thread_local int threadPriority = 0;
thread_local int wdIndex = -1;
thread_local intptr_t wdKey = 0;

// Static, because registration passes the address of a slot here; once the four slots are taken,
// further hooks are ignored.
crashHook_t dumpHooks[4];
int dumpHookCount;

void irqThreadBody(void*) { wrap_irqThread(); }

uint32_t chipTimer() {
    platform::RegisterBus* r = zurnRegs();
    // Reads as 0 while there is no register window.
    return r ? r->read32(ZURN_CLOCK_COUNTER) : 0;
}

// Word indexes of the control block and the radio set-up's values.
constexpr uint32_t CNTRL_1 = 1;
constexpr uint32_t CNTRL_SOFTRESET = 4;
constexpr uint32_t CNTRL_CLK = 11;
constexpr uint32_t CNTRL_PLL = 13;

}  // namespace

void halDaemonInstall() {
    halEnv_t env;
    env.log = [](const char* module, int level, const std::string& text) {
        deLog2Puts(moduleLog(module), level, text.c_str());
    };
    env.fatal = [](const char* source, int line, const char* text) { peFatalError(source, line, 0, text); };
    env.getPriority = [] { return threadPriority; };
    env.setPriority = [](int p) { threadPriority = p; };  // priorities are best effort: kept, not applied
    env.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.taskStart = [](const char* name) {
        kiTaskWdRegister(&wdIndex, &wdKey, name, 1);
        kiTaskWaitStart();
    };
    env.taskKick = [] {
        if (kiStopping())
            wrap_irqStop();  // the kernel is being torn down: let the thread be joined
        // The index stays -1 in a thread that has not registered, and its kick then skips the
        // watchdog.
        if (wdIndex >= 0)
            kiTaskWdKick(wdIndex, wdKey);
        threadPriority = 0;
    };
    env.addDumpHook = [](void (*hook)()) {
        if (dumpHookCount < static_cast<int>(sizeof dumpHooks / sizeof dumpHooks[0])) {
            dumpHooks[dumpHookCount].routine = hook;
            crashHookRegister(&dumpHooks[dumpHookCount++]);
        }
    };
    halSetEnv(std::move(env));
    dspl_SetFatalHook([](const char* source, int32_t line, int32_t code, const char* text) {
        peFatalError(source, line, code, text);
    });
    mainSetCardStateFn(zurnCardState);
    mainSetCardHooks({halDaemonRadioStandIn, halDaemonChipInit});
    kiTaskWdSetChipTimer(chipTimer);
}

int halDaemonRadioStandIn() {
    zurnBringUp();
    platform::RegisterBus& r = *zurnRegs();
    auto cntrl = [&](uint32_t word) { return r.read32(ZURN_WIN_CNTRL + 4 * word); };
    auto setCntrl = [&](uint32_t word, uint32_t v) { r.write32(ZURN_WIN_CNTRL + 4 * word, v); };
    setCntrl(CNTRL_1, 7);
    if (zurnOlderChip) {
        halSleepMs(20);
    } else {
        halSleepMs(10);
        setCntrl(CNTRL_PLL, 0x80066741);
        setCntrl(CNTRL_CLK, 32);
        halSleepMs(1);
        // Drops only bit 31 of the value written above, leaving 0x00066741 in place.
        setCntrl(CNTRL_PLL, cntrl(CNTRL_PLL) & ~0x80000000u);
        halSleepMs(10);
        // Seven bits from bit 21 up must read 0x1F: bits 21 to 25 set, and bits 26 and 27, the
        // sticky unlock bits written below, still clear.
        if (((cntrl(CNTRL_CLK) >> 21) & 0x7F) != 0x1F)
            halFatal("radio2", __LINE__, "reg == (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK)");
        setCntrl(CNTRL_CLK, cntrl(CNTRL_CLK) | 0x0C000000);  // clears the sticky unlock bits
        halSleepMs(10);
    }
    setCntrl(CNTRL_SOFTRESET, 0);
    setCntrl(CNTRL_SOFTRESET, 32);
    hals_regs = zurnRegs();
    if (mainSettings.monDisabled) {
        halLog("Radio", 0, "SMC is disabled!!");
        return 0;
    }
    // What the first radio registration sets: one microsecond is 40 chip ticks.
    halsext.kTmrCvtMul = 4;
    // 160 / 4 gives the 40 ticks, so 1000 us become 1000 * 160 / 4 = 40000 ticks. The two limits
    // keep the multiplication within 31 bits: at most 13421772 us one way and 536870911 ticks the
    // other.
    halsext.kTmrCvtDiv = 160;
    halsext.kMaxUs = 0x7FFFFFFF / halsext.kTmrCvtDiv;
    halsext.kMaxTicks = 0x7FFFFFFF / halsext.kTmrCvtMul;
    return 1;
}

void halDaemonChipInit() {
    wrap_Init();
    kiTaskCreateThread("SMC L0 Task", irqThreadBody, nullptr, 64 * 1024, 0, 16, nullptr);
}
