#include "sensor/src/daemon/daemon_card.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dsp/dsplfatal.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dspm_test.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/daemon/main.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"

namespace {

const char* const chipLevels[] = {"Always", "Note", "Info", "Detail", "Lock", "Trace", "Stats", nullptr};

// One module log per name the chip layer uses; made on first use and kept for the process.
deLog2Module_t* moduleLog(const char* name) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<deLog2Module_t>> logs;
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

crashHook_t dumpHooks[4];
int dumpHookCount;

void irqThreadBody(void*) { wrap_irqThread(); }

uint32_t chipTimer() {
    platform::RegisterBus* r = zurnRegs();
    return r ? r->read32(ZURN_CLOCK_COUNTER) : 0;
}

// Radio control's component: takes the factory options of the command line first.
int radCtrlInit(peComponentId_t compId, void* context) {
    const mainSettings_t& settings = static_cast<tarnwickDaemon_t*>(context)->settings;
    radSetFactory(settings.testMode != 0, settings.radioInit);
    radEnv.smcDisabled = settings.monDisabled != 0;
    if (halsext.kTmrCvtDiv == 0) {
        // The radio's set-up waits on the chip clock before any radio is registered: one
        // microsecond is 40 chip ticks, as the registration then confirms.
        halsext.kTmrCvtMul = 4;
        halsext.kTmrCvtDiv = 160;
        halsext.kMaxUs = 0x7FFFFFFF / halsext.kTmrCvtDiv;
        halsext.kMaxTicks = 0x7FFFFFFF / halsext.kTmrCvtMul;
    }
    return compRadCtrlInit(compId, nullptr);
}
const peComponentDef_t radCtrlDef = {radCtrlInit, compRadCtrlMsgRcv, nullptr};
const peComponentDef_t dspmDef = {dspm_CompInit, dspm_CompMsgRcv, dspm_CompTimeout};

int tuneSynthesizer(uint32_t freqKhz, uint32_t mode, uint32_t* tunedKhz, int* gainErr1, int* maxGain) {
    radTuneResult_t r{};
    const int rc = radTuneSynthesizer(freqKhz, mode, &r);
    *tunedKhz = r.freq;
    *gainErr1 = r.gainErr1;
    *maxGain = r.maxGain;
    return rc;
}

}  // namespace

void daemonCardInstall(tarnwickDaemon_t*) {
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
    wrap_hooks.dspmInit = dspm_Init;
    wrap_hooks.memTestSize = [] { return dspm_MemTestSize; };
    wrap_hooks.dspmDump = dspm_Dump;
    wrap_hooks.tuneSynthesizer = tuneSynthesizer;
    dspmtest_Install();  // dwell captures are the call manager's function 0
    dspm_env.deathCapture = dspmtest_DeathCapture;
    dspm_env.startTimer = dspm_StartChipTimer;
    dspm_env.engineStart = dspm_HostEngineStart;
    hals0buf_dmaIn = dspm_DmaIn;
    hals0misc_handlers.engineDeath = dspm_EngineDeathHook;
    hals0misc_handlers.sbIrq = hals0sb_Irq;
    hals0misc_handlers.sbUnits = [] { return halscb.sbBytes32; };
    hals0misc_handlers.fftCount = [] { return halscb.fftCount; };
    hals0misc_handlers.pdHwm = [] { return halscb.pdHwm; };
}

int daemonCardState(void*) { return zurnCardState(); }

int daemonCardRadioInit(tarnwickDaemon_t* d) {
    peComponentRegister(11, &radCtrlDef, PE_TASK_ID_NONE, 3, "RADCTRL", d);
    const std::string sceneError = platform::SimulatedZurnDevice::sceneError();
    if (!sceneError.empty())
        halLog("HAL", 0, "Scene: %s; the card receives noise only", sceneError.c_str());
    // The component's init ran radInit; a second call returns its stored result.
    if (radInit() != 0 || !rad.calValid)
        return 0;
    nsi_Env.cardSerial = radEeprom.SerNr;  // the sensor's MAC is the card's serial number
    if (radEnv.smcDisabled)
        return 0;
    return 2;
}

void daemonCardChipInit(tarnwickDaemon_t*) {
    wrap_Init();
    kiTaskCreateThread("SMC L0 Task", irqThreadBody, nullptr, 64 * 1024, 0, 16, nullptr);
    kiTaskWdSetChipTimer(chipTimer);  // the watchdog's time stamps read the chip from now on
}

void daemonCardDspmInit(tarnwickDaemon_t*) {
    peTaskCreate("DSPM Task", 128 * 1024, 0, 4, 1);
    peComponentRegister(10, &dspmDef, 4, 3, "DSPM", nullptr);
}
