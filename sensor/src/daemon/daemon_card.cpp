#include "sensor/src/daemon/daemon_card.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/daemon/daemon_capture.h"
#include "sensor/src/daemon/main.h"
#include "sensor/src/dsp/dsplfatal.h"
#include "sensor/src/dspm/dspm_comp.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"
#include "sensor/src/smc/SmcStack.h"

namespace {

const char* const chipLevels[] = {"Always", "Note", "Info", "Detail", "Lock", "Trace", "Stats", nullptr};

// What a chip-layer thread keeps of its own.
struct ChipThread {
    int priority = 0;    // as last set; best effort, not applied
    int wdIndex = -1;    // its watchdog entry, -1 before it registered
    intptr_t wdKey = 0;  // that entry's key
};
thread_local ChipThread chipThread;

void irqThreadBody(void* chip) { wrap_irqThread(*static_cast<halCtx_t*>(chip)); }

uint32_t chipTimer(void* self) {
    platform::RegisterBus* r = zurnRegs(*static_cast<halCtx_t*>(self));
    return r ? r->read32(ZURN_CLOCK_COUNTER) : 0;
}

const peComponentDef_t radCtrlDef = {compRadCtrlInit, compRadCtrlMsgRcv, nullptr};
const peComponentDef_t dspmDef = {dspm_CompInit, dspm_CompMsgRcv, dspm_CompTimeout};

// The chip layer's environment on the kernel.
halEnv_t kernelEnv(tarnwickDaemon_t* d) {
    halEnv_t env;
    env.log = [](const char* module, int level, const std::string& text) {
        // "Detail" and "Lock" come with every tuning and lock: a busy band would roll the log files over
        // within a minute, so they stay off unless LOG_<name> or "logset" asks for them.
        deLog2Puts(deLog2Named(module, chipLevels, {7, 7, 7, 0, 0, 0, 6}), level, text.c_str());
    };
    env.fatal = [](const char* source, int line, const char* text) { peFatalError(source, line, 0, text); };
    env.getPriority = [] { return chipThread.priority; };
    env.setPriority = [](int p) { chipThread.priority = p; };  // priorities are best effort: kept, not applied
    env.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.taskStart = [](const char* name) {
        // Watched as a thread of its priority (the card's interrupt thread runs at 16).
        kiTaskWdRegister(&chipThread.wdIndex, &chipThread.wdKey, name, 16);
        kiTaskWaitStart();
    };
    env.taskKick = [d] {
        if (kiStopping())
            wrap_irqStop(d->stack->hal());  // the kernel is being torn down: let the thread be joined
        if (chipThread.wdIndex >= 0)
            kiTaskWdKick(chipThread.wdIndex, chipThread.wdKey);
        chipThread.priority = 0;
    };
    env.addDumpHook = [](void (*routine)(void*), void* self) { crashHookRegister({routine, self}); };
    return env;
}

}  // namespace

void daemonCardInstall(tarnwickDaemon_t* d) {
    dspl_SetFatalHook([](const char* source, int32_t line, int32_t code, const char* text) {
        peFatalError(source, line, code, text);
    });
    // The layers under the engine on the kernel, with the capture service; the classifiers'
    // calls go back to their own pool.
    smcStackEnv_t stack;
    stack.kernel = kernelEnv(d);
    stack.captures = daemonCaptureEnv();
    stack.freeCall = [d](dspm_call_t* c) {
        if (class_CallOwned(d->classifiers, c))
            class_CallFree(*d->classifiers, c);  // the classifiers' calls come from L2_CALLS
        else
            delete c;
    };
    d->stack = std::make_unique<SmcStack>(stack);
}

int daemonCardState(void* self) {
    const tarnwickDaemon_t* d = static_cast<const tarnwickDaemon_t*>(self);
    return zurnCardState(d->stack ? &d->stack->hal() : nullptr);
}

int daemonCardRadioInit(tarnwickDaemon_t* d) {
    // Radio control takes the factory options of the command line before its component starts.
    radCtx_t& radio = d->stack->radio();
    halCtx_t& hal = d->stack->hal();
    radSetFactory(radio, d->settings.testMode != 0, d->settings.radioInit);
    radio.radEnv.smcDisabled = d->settings.monDisabled != 0;
    if (hal.halsext.kTmrCvtDiv == 0) {
        // The radio's set-up waits on the chip clock before any radio is registered: one
        // microsecond is 40 chip ticks, as the registration then confirms.
        hal.halsext.kTmrCvtMul = 4;
        hal.halsext.kTmrCvtDiv = 160;
        hal.halsext.kMaxUs = 0x7FFFFFFF / hal.halsext.kTmrCvtDiv;
        hal.halsext.kMaxTicks = 0x7FFFFFFF / hal.halsext.kTmrCvtMul;
    }
    peComponentRegister(11, &radCtrlDef, PE_TASK_ID_NONE, 3, "RADCTRL", &radio);
    const std::string sceneError = platform::SimulatedZurnDevice::sceneError();
    if (!sceneError.empty())
        halLog(hal, "HAL", 0, "Scene: %s; the card receives noise only", sceneError.c_str());
    daemonCardPublishSceneError(hal, sceneError);
    // The component's init ran radInit; a second call returns its stored result.
    if (radInit(radio) != 0 || !radio.rad.calValid)
        return 0;
    d->nsiEnv.cardSerial = radio.radEeprom.SerNr;  // the sensor's MAC is the card's serial number
    d->nsiEnv.driverVersion = hal.zurn.driverVersion;  // as the card's driver reported it
    if (radio.radEnv.smcDisabled)
        return 0;
    return 2;
}

void daemonCardPublishSceneError(const halCtx_t& hal, const std::string& error) {
    // Beside the logs, where the program that started the daemon can read it and show it.
    if (error.empty()) {
        ::unlink(DAEMON_SCENE_ERROR_FILE);
        return;
    }
    const std::string tmp = std::string(DAEMON_SCENE_ERROR_FILE) + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        const bool ok = std::fprintf(f, "%s\n", error.c_str()) > 0;
        if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), DAEMON_SCENE_ERROR_FILE) == 0)
            return;
    }
    ::unlink(tmp.c_str());
    halLog(hal, "HAL", 0, "Scene: cannot write %s", DAEMON_SCENE_ERROR_FILE);
}

void daemonCardLogHeader(const tarnwickDaemon_t* d) {
    halLog(d->stack->hal(), "HAL", 0, "ZUrN VER = %08X", d->stack->hal().halsext.ZUrN_Ver);
    const radCal_t& e = d->stack->radio().radEeprom;
    halLog(d->stack->hal(), "Radio", 0, "CAL: SerNr=%02X:%02X:%02X:%02X:%02X:%02X Ver=%02X Radio=%d PCB=%d Date=%d", e.SerNr[0],
           e.SerNr[1], e.SerNr[2], e.SerNr[3], e.SerNr[4], e.SerNr[5], e.Cal_Ver, e.Radio_Type, e.PcbType, e.Date);
}

void daemonCardChipInit(tarnwickDaemon_t* d) {
    halCtx_t& hal = d->stack->hal();
    wrap_Init(hal);
    kiTaskCreateThread("SMC L0 Task", irqThreadBody, &hal, 64 * 1024, 0, 16, nullptr);
    d->chipClock = {chipTimer, &hal};
    kiTaskWdSetChipTimer(&d->chipClock);  // the watchdog's time stamps read the chip from now on
}

void daemonCardDspmInit(tarnwickDaemon_t* d) {
    peTaskCreate("DSPM Task", 128 * 1024, 0, 4, 1);
    peComponentRegister(10, &dspmDef, 4, 3, "DSPM", &d->stack->dspm());
}
