#include "sensor/src/smc/tests/ReqMonFixture.h"

#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/tests/TestRadio.h"

#include <cstdlib>
#include <set>

namespace {

std::set<void*> live;

void* trackedAlloc(uint32_t n)
{
    void* p = std::calloc(1, n);
    live.insert(p);
    return p;
}

void trackedFree(void* p)
{
    live.erase(p);
    std::free(p);
}

void makeRadio(smc1reg_t& r, uint32_t lbe, uint32_t rbe, uint32_t tlbe, uint32_t trbe, uint8_t pcb)
{
    r = smctest::makeRadio(lbe, rbe, tlbe, trbe);
    r.HwBytes[0] = pcb;
    for (int i = 0; i < 6; i++)
        r.SerNr[i] = static_cast<uint8_t>(0x10 + i);
}

}  // namespace

void ReqMonFixture::SetUp()
{
    L2Fixture::SetUp();
    smc1reg_ResetForTest();
    smc0sched_ResetForTest();
    smc2strm_Reset();
    smc2plist_ResetForTest();
    smc2mon_ResetForTest();
    smc2demux_ResetForTest();
    smc2_Cnt = smc2cnt_t{};
    smc2demux_hooks.dspmCommit = nullptr;
    smc2demux_hooks.dspmCanDwell = nullptr;
    smc1sched_hooks = smc1schedHooks_t{};
    smc1sched_hooks.tableAlloc = trackedAlloc;
    smc1sched_hooks.tableFree = trackedFree;
    smc2mon_hooks = smc2monHooks_t{};
    smc2mon_hooks.alloc = trackedAlloc;
    smc2mon_hooks.free = trackedFree;
    makeRadio(radios[0], 2390000, 2510000, 2400000, 2500000, 11);
    makeRadio(radios[1], 4890000, 5910000, 4900000, 5900000, 11);
    smc1reg_Add(&radios[0]);
    smc1reg_Add(&radios[1]);
}

void ReqMonFixture::TearDown()
{
    smc2strm_Reset();
    smc2mon_ResetForTest();
    smc2plist_ResetForTest();
    smc0sched_ResetForTest();
    smc1reg_ResetForTest();
    for (void* p : live)
        std::free(p);
    live.clear();
    smc2mon_hooks = smc2monHooks_t{};
    smc1sched_hooks = smc1schedHooks_t{};
    L2Fixture::TearDown();
}

std::vector<L2Sent> ReqMonFixture::call(void (*handler)(uint32_t), uint16_t type, const std::vector<uint8_t>& body,
                                        uint32_t conn)
{
    return run(handler, request(conn, type, body));
}

void ReqMonFixture::pass()
{
    smc2demux_Process();
}

smc1sched_t* ReqMonFixture::newest()
{
    int sr = wrap_Lock("test");
    smc1sched_t* s = smcCB.Active;
    wrap_Unlock(sr);
    return s;
}

int ReqMonFixture::liveRecords() { return static_cast<int>(live.size()); }

std::vector<uint8_t> ReqMonFixture::monitorBody(int32_t id, uint32_t centre, uint32_t span, uint32_t sbw,
                                                uint32_t dwellUs, uint8_t flags, uint32_t maxSweepUs,
                                                uint32_t minSweepUs)
{
    std::vector<uint8_t> b;
    putBe32(b, static_cast<uint32_t>(id));
    putBe32(b, centre);
    putBe32(b, span);
    putBe32(b, sbw);
    putBe32(b, 0);  // resolution
    putBe32(b, maxSweepUs);
    putBe32(b, dwellUs);
    b.push_back(48);  // reference level 0 dB
    b.push_back(flags);
    b.push_back(0);  // antenna
    b.push_back(0);  // window
    putBe32(b, minSweepUs);
    putBe32(b, dwellUs / 4);
    return b;
}
