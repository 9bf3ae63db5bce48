/*
 * Prepares an engine with two registered radios, one per band, for tests of monitor requests and
 * console commands. Table and record memory goes through tracking functions, so a test can count
 * what is still held and teardown can release the rest. Tests send a request with call(), let the
 * engine catch up with pass(), and look at the schedule through newest().
 */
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

// Allocations not yet freed, shared by all tests of the program; TearDown empties it.
std::set<void*> live;

void* trackedAlloc(uint32_t n)
{
    // The memory is handed out zeroed.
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

smcEngineIf_t ReqMonFixture::engineInterface()
{
    smcEngineIf_t ifs;
    ifs.sched1.tableAlloc = trackedAlloc;
    ifs.sched1.tableFree = trackedFree;
    ifs.mon.alloc = trackedAlloc;
    ifs.mon.free = trackedFree;
    return ifs;
}

void ReqMonFixture::SetUp()
{
    L2Fixture::SetUp();
    smc2plist_Init(engine());
    smc2demux_SummaryStart(engine());
    // No call manager at work: the engine's calls into it are skipped.
    engine().If.demux.dspmCommit = nullptr;
    engine().If.demux.dspmCanDwell = nullptr;
    makeRadio(radios[0], 2390000, 2510000, 2400000, 2500000, 11);
    makeRadio(radios[1], 4890000, 5910000, 4900000, 5900000, 11);
    smc1reg_Add(engine(), &radios[0]);
    smc1reg_Add(engine(), &radios[1]);
}

void ReqMonFixture::TearDown()
{
    // The base goes first: whatever it still returns through trackedFree leaves the set, and
    // freeing the set earlier would free that memory twice.
    L2Fixture::TearDown();
    for (void* p : live)
        std::free(p);
    live.clear();
}

std::vector<L2Sent> ReqMonFixture::call(void (*handler)(smcEngine_t& engine, uint32_t hMsg), uint16_t type, const std::vector<uint8_t>& body,
                                        uint32_t conn)
{
    return run(handler, request(conn, type, body));
}

void ReqMonFixture::pass()
{
    smc2demux_Process(engine());
}

smc1sched_t* ReqMonFixture::newest()
{
    // The list head is read under the lock; null means no active schedule.
    int sr = wrap_Lock(*chip, "test");
    smc1sched_t* s = engine().smcCB.Active;
    wrap_Unlock(*chip, sr);
    return s;
}

int ReqMonFixture::liveRecords() { return static_cast<int>(live.size()); }

// Builds a 40-byte big-endian body without the record header: seven words, four single bytes from
// offset 28 (flags at 29), then two words.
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
    // A quarter of the dwell, rounded down: 10000 gives 2500.
    putBe32(b, dwellUs / 4);
    return b;
}
