/*
 * Builds the NSI server from the daemon's settings and live load figures, then registers its core,
 * its platform module and 802.11 scanning. The environment is filled before nsi_Create takes it;
 * the server it returns then goes to the components, the crash dump, the stop wake and the
 * scanner.
 */
#include "sensor/src/daemon/daemon_nsi.h"

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/daemon/main.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/prt/prt.h"

#include <cstdlib>

// The daemon's destructor calls this again to name the hook it removes, so both calls must give
// the same routine and pointer.
crashHook_t daemonNsiDump(nsiCtx_t* nsi)
{
    return {[](void* x) { nsi_DumpConnections(*static_cast<nsiCtx_t*>(x)); }, nsi};
}

void daemonNsiSysInit(tarnwickDaemon_t* d)
{
    const mainSettings_t& settings = d->settings;
    nsiEnv_t& env = d->nsiEnv;  // the card's serial and the schedule's load are in already
    env.loopbackOnly = settings.loopbackOnly;
    env.authMode = settings.authMode;
    env.cfgDir = settings.cfgDir;
    env.dumpDir = settings.dumpDir;
    if (settings.eventSet)
        env.eventName = settings.eventName;
    env.nsiClient = std::getenv("nsiClient");
    // Force 1 refreshes the percentage but leaves the two-minute window and its peak running;
    // within 100 ms of the last sample the CPU figure stays as it was.
    env.cpuSample = [d] { mainCpuLoad(d, 1); };
    env.cpuLoad = [d] { return d->load.cpuPercent.load(); };
    env.memLoad = [d] { return d->load.memPercent.load(); };
    env.hostDescription = d->hostDescriptionSet ? d->hostDescription.c_str() : nullptr;
    env.debugFlags = settings.debugFlags;
    d->nsi = nsi_Create(env);
    nsiPlt_Version(*d->nsi);
    d->hwVersion = NSI_HW_VERSION;

    static const peComponentDef_t nsiDef = {nsi_CompInit, nsi_MsgRcv, nullptr};
    static const peComponentDef_t pltDef = {nsiPlt_Init, nsiPlt_MsgRcv, nullptr};
    peComponentRegister(NSI_COMP_ID, &nsiDef, PE_TASK_ID_NONE, 3, "NSI-NonTask", d->nsi);
    nsi_Init(*d->nsi);
    crashHookRegister(daemonNsiDump(d->nsi));
    kiAddStopWake({[](void* nsi) { nsi_WakeThreads(*static_cast<nsiCtx_t*>(nsi)); }, d->nsi});
    peComponentRegister(NSI_PLT_COMP_ID, &pltDef, PE_TASK_ID_NONE, 3, "NSI_PLT", d->nsi);

    // 802.11 scanning: the simulated card's scene supplies the access points unless
    // KESTRANE_WLAN chooses the host's adapters (or none).
    platform::WlanApi::SceneSource scene;
    std::shared_ptr<platform::SimulatedCard> card = platform::SimulatedZurnDevice::processCard();
    // Without a present card the source stays empty; otherwise the lambda's shared pointer keeps
    // the card alive.
    if (card && card->options().presence == platform::CardOptions::Presence::Present)
        scene = [card] { return card->scene(); };
    if (!d->wlanScan) {
        prtEnv_t prtEnv;
        // The scanner uses this server, so the destructor ends the scanner first.
        prtEnv.nsi = d->nsi;
        d->wlanScan = prtCreate(platform::WlanApi::fromEnvironment(scene), prtEnv);
    }
    PE_ASSERT_T(d->wlanScan != nullptr, "wlanScan != 0");
    prtRegister(d->wlanScan);
}
