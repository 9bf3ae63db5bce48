#include "sensor/src/daemon/daemon_engine.h"

#include "platform/card/SceneRenderer.h"
#include "sensor/pid/src/pd_engine.h"
#include "sensor/src/daemon/main.h"
#include "sensor/src/pv/pelmo2.h"

#include "sensor/src/smc/dspm_show.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"

#include <atomic>

namespace {

std::atomic<uint8_t> schedLoad{0};  // percent of the chip's time in dwells, from the summary

// The engine's plug-ins. The pulse detector (sensor/pid), the classifiers (sensor/pwa) and the
// PvT/PvF streams (sensor/src/pv) are created here and hand their interfaces to the engine.
// Until the classification framework exists the detector knows no fixed-band transmitters.
smcPlugins_t plugins(tarnwickDaemon_t* d)
{
    smcPlugins_t p{};
    if (!d->pulseDetector)
        d->pulseDetector = pdEngineCreate(pdEngineIf_t{});
    p.pd = pdEnginePlugin(d->pulseDetector);
    if (!d->pvStreams) {
        // The simulated card's snapshot samples have one scale: a full-scale sine is its
        // snapshot level, whatever gain the receiver reports.
        pelmo2Env_t env;
        env.rssi0 = static_cast<int16_t>(-platform::SceneDwell{}.iqFullScaleDbm * 128);
        env.fixedSampleScale = true;
        d->pvStreams = pelmo2Create(env);
    }
    PE_ASSERT_T(d->pvStreams != nullptr, "pvStreams != 0");
    p.pv = pelmo2Plugin(d->pvStreams);
    return p;
}

}  // namespace

void daemonEngineInstall(tarnwickDaemon_t* d)
{
    smcEngineIf_t ifs{};
    ifs.plugins = plugins(d);
    smc_Create(ifs);
    // The chip layer's start-up and fatal dump reach the plug-ins through the engine.
    wrap_hooks.radarHwInit = [] {
        const smcClassifiers_t& cls = smc_Engine().If.plugins.cls;
        if (cls.hwInit)
            cls.hwInit(cls.self);
    };
    wrap_hooks.pdDeathMarch = [] {
        const smcPulseDetector_t& pd = smc_Engine().If.plugins.pd;
        if (pd.deathMarch)
            pd.deathMarch(pd.self);
    };
    smc0sched_Install();
    wrap_hooks.summary = [](uint64_t now) { smc2_summary(1, now); };
    smc1sched_hooks.testCapture = smcSbTestCapture;
    smc1sched_hooks.plistDwellFree = smc2plist_DwellFree;
    wrap_hooks.dspmShowSched = dspm_ShowSched;
    smc2demux_hooks.cmdRegister = smc2cmd_Register;
    smc2demux_hooks.cmdDispatch = smc2cmd_Dispatch;
    smc2plist_InstallDspmHooks();
    smc2demux_hooks.setLoad = [](uint8_t load) { schedLoad = load; };
    nsi_Env.schedFree = [] { return static_cast<uint8_t>(100 - (schedLoad > 100 ? 100 : schedLoad.load())); };
}

void daemonEngineSysInit(tarnwickDaemon_t*)
{
    peComponentRegister(7, smc2demux_L0Def, PE_TASK_ID_NONE, 3, "SMC L0", nullptr);
    // Twice the stack of the other tasks: sanitizer builds need the room for the dwell pass.
    peTaskCreate("SMC L2 Task", 128 * 1024, 10, 3, 0);
    peComponentRegister(9, smc2demux_L2Def, 3, 3, "SMC L2", nullptr);
}
