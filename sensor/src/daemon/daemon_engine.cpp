#include "sensor/src/smc/smc_daemon.h"

#include "sensor/src/dspm/dspm_show.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/main.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_aqmath.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_plist.h"

#include <atomic>

namespace {

std::atomic<uint8_t> schedLoad{0};  // percent of the chip's time in dwells, from the summary

}  // namespace

void smcDaemonInstall()
{
    smc0sched_Install();
    wrap_hooks.msbTableInit = smc2aq_MsbTableInit;
    wrap_hooks.summary = [](uint64_t now) { smc2_summary(1, now); };
    smc1sched_hooks.testCapture = smcSbTestCapture;
    smc1sched_hooks.plistDwellFree = smc2plist_DwellFree;
    wrap_hooks.dspmShowSched = dspm_ShowSched;
    smc2demux_hooks.cmdRegister = smc2cmd_Register;
    smc2demux_hooks.cmdDispatch = smc2cmd_Dispatch;
    smc2plist_InstallDspmHooks();
    smc2demux_hooks.setLoad = [](uint8_t load) { schedLoad = load; };
    nsi_Env.schedFree = [] { return static_cast<uint8_t>(100 - (schedLoad > 100 ? 100 : schedLoad.load())); };
    mainSetSmcComponents(smc2demux_L0Def, smc2demux_L2Def);
}
