#include "sensor/src/daemon/daemon_engine.h"

#include "sensor/pid/src/pd_engine.h"
#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/jam/src/jam.h"
#include "sensor/pwa/canopy/src/canopy.h"
#include "sensor/pwa/gc/src/gc.h"
#include "sensor/pwa/gpff/src/gpff.h"
#include "sensor/pwa/wimax/src/wimax.h"
#include "sensor/pwa/kfh/src/kfh.h"
#include "sensor/pwa/wifi/src/wifi.h"
#include "sensor/pwa/radar/src/radar.h"
#include "sensor/src/daemon/daemon_capture.h"
#include "sensor/src/daemon/main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/nsi/nsi_utils.h"
#include "sensor/src/pv/pelmo2.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc_create.h"

#include <atomic>

namespace {

// The engine's plug-ins. The pulse detector (sensor/pid), the classifiers (sensor/pwa) and the
// PvT/PvF streams (sensor/src/pv) are created here and hand their interfaces to the engine.
// The detector learns the fixed-band transmitters of a dwell from the classification framework.
// A classifier kind joins by filling its slot of the framework's kinds here.
classKinds_t classifierKinds()
{
    classKinds_t k;
    k.kfh = kfhKind(kfhCreate());
    k.wifi = wifiKind(wifiCreate());
    k.radar = radarKind(radarCreate());
    k.jam = jamKind(jamCreate());
    k.gc = gcKind(gcCreate());
    k.gpff = gpffKind(gpffCreate());
    k.wimax = wimaxKind(wimaxCreate());
    k.canopy = canopyKind(canopyCreate());
    return k;
}

smcPlugins_t plugins(tarnwickDaemon_t* d)
{
    smcPlugins_t p{};
    if (!d->classifiers)
        d->classifiers = classCreate(classifierKinds());
    p.cls = classPlugin(d->classifiers);
    if (!d->pulseDetector) {
        pdEngineIf_t pd;
        pd.self = d->classifiers;
        pd.hal = &d->stack->hal();
        pd.knownXmits = classKnownXmits;
        pd.log = pdEngineLog();
        d->pulseDetector = pdEngineCreate(pd);
    }
    p.pd = pdEnginePlugin(d->pulseDetector);
    if (!d->pvStreams) {
        // The snapshot samples' level is the gain the receiver events report (RSSI0 0).
        d->pvStreams = pelmo2Create(pelmo2Env_t{});
    }
    PE_ASSERT_T(d->pvStreams != nullptr, "pvStreams != 0");
    p.pv = pelmo2Plugin(d->pvStreams);
    return p;
}

}  // namespace

void daemonEngineInstall(tarnwickDaemon_t* d)
{
    smcEngineIf_t ifs = smc_EngineOwnParts();
    ifs.plugins = plugins(d);
    ifs.sched.rand16 = nsi_Rand16;
    ifs.sched.rand32 = nsi_Rand32;
    ifs.sched.seedFile = [] { nsi_RandSeedFile(1, nullptr); };
    ifs.sched.bufBusy = hals0buf_NeedsBlocks;
    ifs.demux.setLoad = [d](uint8_t load) { d->schedLoad = load; };
    daemonCaptureRequests(&ifs.mon);
    d->engine = &d->stack->engineCreate(ifs);
    d->nsiEnv.schedFree = [d] {
        const uint8_t load = d->schedLoad.load();
        return static_cast<uint8_t>(100 - (load > 100 ? 100 : load));
    };
    const halCtx_t* hal = &d->stack->hal();
    d->nsiEnv.lostDwells = [hal] {
        const uint64_t n = hals0buf_Overruns(*hal);
        return static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n);
    };
}

void daemonEngineSysInit(tarnwickDaemon_t* d)
{
    // The engine and its streams are made before the server (its settings take the schedule's
    // load); they speak through it from here on, before any of their components runs.
    d->engine->If.nsi = d->nsi;
    d->pvStreams->env.nsi = d->nsi;
    peComponentRegister(7, smc2demux_L0Def, PE_TASK_ID_NONE, 3, "SMC L0", d->engine);
    // Twice the stack of the other tasks: sanitizer builds need the room for the dwell pass.
    peTaskCreate("SMC L2 Task", 128 * 1024, 10, 3, 0);
    peComponentRegister(9, smc2demux_L2Def, 3, 3, "SMC L2", d->engine);
}
