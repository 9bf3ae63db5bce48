// Captures as host calls of the DSP call manager: chip-memory streams brought in chunk by chunk,
// NSI stream records, pulse windows and DSP-call sections.

#include "sensor/src/dwell/dspm_test.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/tests/DspmCardStep.h"
#include "sensor/src/dwell/tests/DwellTestHelpers.h"
#include "sensor/src/hal/tests/ChipFixture.h"
#include "sensor/src/hal/tests/DmaHostArena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using chipfixture::ChipFixture;
using dwelltest::HostCopy;
using dwelltest::pullOnce;

// What the engine and the call manager's hooks did.
struct Hooks {
    std::vector<std::unique_ptr<dspm_call_t>> calls;
    std::vector<std::unique_ptr<dspm_blk_t>> blocks;
    int freedCalls = 0;
    int holds = 0, releases = 0;
    bool noCall = false;
    std::vector<std::vector<uint8_t>> records;
    int refuseSends = 0;
    std::vector<uint32_t> sleeps;
    int passes = 0;
    DmaHostArena* arena = nullptr;
};
Hooks* h;

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The capture's bytes verify: complemented CRC of everything before it, low byte first.
bool crcHolds(const std::vector<uint8_t>& f) {
    if (f.size() < 2)
        return false;
    const uint16_t c = static_cast<uint16_t>(~dspmtest_Crc(0xFFFF, f.data(), f.size() - 2));
    return f[f.size() - 2] == (c & 0xFF) && f[f.size() - 1] == (c >> 8);
}

class CaptureCallTest : public ChipFixture {
protected:
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the test
    std::unique_ptr<DmaHostArena> arena;
    void SetUp() override {
        ChipFixture::SetUp();
        h = &hooks;
        // The chip's DMA lists and interrupts, as a started daemon has them: chip inputs are copied
        // on the card's DMA.
        hal->zurn.pDmaHostMem = zurnGetDmaBuf(*hal, ZURN_DMA_HOSTSIZ);
        hal->zurn.dmaHostMemSize = ZURN_DMA_HOSTSIZ;
        wrap_Init(*hal);
        hal->If.dmaIn = [] { dspm_DmaIn(dspm_Ctx()); };
        processing = dwell_Create({.hal = hal.get()});
        dspm_Create({}, *hal);
        dspmtest_Install(dspm_Ctx());
        dspm_Ctx().dspm_FuncTab[DSPMTEST_FUNC].pfnHost = [](dspm_call_t* c, uint32_t* s0, uint32_t* s2, uint32_t* s1) {
            ++h->passes;
            dspmtest_Host(c, s0, s2, s1);
        };
        arena = std::make_unique<DmaHostArena>(*hal, 0x200000);
        h->arena = arena.get();
        dspm_Ctx().env.alloc = [](uint32_t bytes, int, bool host) -> dspm_blk_t* {
            auto b = std::make_unique<dspm_blk_t>();
            // Host blocks in DMA memory, where the card copies chip inputs to.
            b->Addr = host ? h->arena->take(bytes + 8) : static_cast<uint8_t*>(std::calloc(bytes + 8, 1));
            if (!b->Addr)
                return nullptr;
            b->Size = bytes;
            b->Flags = host ? dspm_blk_HOST : 0;
            h->blocks.push_back(std::move(b));
            return h->blocks.back().get();
        };
        dspm_Ctx().env.free = [](dspm_blk_t* b) {
            if (!h->arena->owns(b->Addr))
                std::free(b->Addr);
            b->Addr = nullptr;
        };
        dspm_Ctx().env.freeCall = [](dspm_call_t*) { ++h->freedCalls; };
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = 0x40;  // no memory test
        dspm_Init(dspm_Ctx());
        folder = ::testing::TempDir() + "capture_call_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(folder);
        processing->test.env.folder = folder;
        processing->test.env.callAlloc = [] () -> dspm_call_t* {
            if (h->noCall)
                return nullptr;
            h->calls.push_back(std::make_unique<dspm_call_t>());
            return h->calls.back().get();
        };
        processing->test.env.holdDwell = [](void*) { ++h->holds; };
        processing->test.env.releaseDwell = [](void*) { ++h->releases; };
        processing->test.env.streamSend = [](void*, uint32_t conn, const uint8_t* r, uint32_t n) {
            EXPECT_EQ(conn, 0x1FEu);
            if (h->refuseSends > 0) {
                --h->refuseSends;
                return false;
            }
            h->records.emplace_back(r, r + n);
            return true;
        };
        processing->test.env.sleepMs = [](uint32_t ms) { h->sleeps.push_back(ms); };

        // A 2 ms dwell with a burst receiver A sees.
        const platform::Scene scene = platform::SceneParser::parse(
            "seed 3\nnoise -166\nemitter burst freq=2433 bw=1000 power=-60 duty=40 period=500\n", "c.scene");
        platform::SceneDwell sd;
        sd.ticks = 80000;
        sd.startTick = 4000000;
        for (uint32_t v : platform::SceneRenderer(scene).renderEvents(sd))
            for (int i = 0; i < 4; ++i)
                events.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        processing->rer.env.pull = pullOnce;
        rer.Flags = hals_rer_flag_RER;
        rer.BaseTime = sd.startTick;
        rer.DwellTime = static_cast<int32_t>(sd.ticks);
        rer.RateNum = 1;
        rer.RateDen = 1;
        rer.RerData = &events;
        hals1rer_Process(*hal, processing->rer, &rer);
        dwell.rer = &rer;
        dwell.number = 9;
        dwell.CF = 2437000;
        dwell.rateByte = 160;
        dwell.dec = 1;
        dwell.rateNum = 1;
        dwell.rateDen = 1;
        dwell.flags = hals_rer_flag_RER;
        dwell.owner = &rer;
    }
    void TearDown() override {
        hals1rer_Free(&rer);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        dspm_Destroy();
        processing.reset();
        ChipFixture::TearDown();
    }
    // Commits, copies inputs and runs host passes until the capture's call is freed; returns the
    // passes its host routine made.
    int drive() {
        const int freed = hooks.freedCalls;
        const int passes = hooks.passes;
        for (int guard = 0; guard < 200 && hooks.freedCalls == freed; ++guard) {
            dspmCardStep(*hal, *card);
        }
        EXPECT_EQ(hooks.freedCalls, freed + 1);
        return hooks.passes - passes;
    }

    Hooks hooks;
    std::string folder;
    HostCopy events;
    halsRerDwell_t rer{};
    dspmtest_dwell_t dwell{};
};

TEST_F(CaptureCallTest, ChipStreamsComeInChunkByChunkThroughTheCallManager) {
    // 100,000 samples at 12 bits in chip memory: 75,000 words, three chunks of at most 0x8000.
    const uint32_t at = 0x200000, words = 75000;
    for (uint32_t k = 0; k < words; ++k)
        card->chipMemory().write(at + 4 * k, 0x01000193u * k + 7);
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "chip");
    ASSERT_NE(req, nullptr);
    dspmtest_SetChipStream(req, 0, at, words, 0, 100000, 12, false);
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    EXPECT_EQ(hooks.holds, 1);
    ASSERT_EQ(hooks.calls.size(), 1u);
    const dspm_call_t* call = hooks.calls[0].get();
    EXPECT_EQ(call->Func, 0);
    EXPECT_EQ(call->Pri, 6);
    EXPECT_EQ(call->Flags & dspm_call_REPEAT, dspm_call_REPEAT);

    EXPECT_GE(drive(), 3);  // at least one pass a chunk
    EXPECT_EQ(hooks.releases, 1);
    EXPECT_EQ(hooks.freedCalls, 1);
    const std::string path = folder + "SB_0_chip.sbc";
    EXPECT_EQ(log.back(), "Create: " + path + " Nr=9");
    const std::vector<uint8_t> f = readFile(path);
    ASSERT_TRUE(crcHolds(f));
    EXPECT_EQ(le32(f, 20), 100000u);
    const size_t samplesAt = 80 + 24 * static_cast<size_t>(rer.nEvents);
    ASSERT_EQ(f.size(), samplesAt + words * 4 + 2);
    for (uint32_t k : {0u, 1u, 32767u, 32768u, 65536u, words - 1})
        EXPECT_EQ(le32(f, samplesAt + 4 * k), 0x01000193u * k + 7) << k;
}

TEST_F(CaptureCallTest, AStreamTargetGetsFullRecordsAndALastOneWithoutTheMoreFlag) {
    std::vector<uint32_t> words(20000);
    for (uint32_t k = 0; k < words.size(); ++k)
        words[k] = k * 2654435761u;
    dspmtest_SetPendingStream(processing->test, 0x01020304, 0x1FE);
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "");
    ASSERT_NE(req, nullptr);
    dspmtest_SetStream(req, 1, words.data(), static_cast<uint32_t>(words.size()), 0, 20000, 16, true);
    hooks.refuseSends = 2;  // no message for a while
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    drive();
    EXPECT_EQ(log.back(), "Create: - Nr=9");
    ASSERT_EQ(hooks.records.size(), 3u);  // 80,000 bytes and more in records of 32,752
    std::vector<uint8_t> data;
    for (size_t i = 0; i < hooks.records.size(); ++i) {
        const std::vector<uint8_t>& r = hooks.records[i];
        SCOPED_TRACE(i);
        const bool last = i + 1 == hooks.records.size();
        ASSERT_GE(r.size(), 10u);
        EXPECT_EQ(r[0] << 8 | r[1], static_cast<int>(r.size()));
        if (!last) {
            EXPECT_EQ(r.size(), 32762u);
        }
        EXPECT_EQ(r[2] << 8 | r[3], 0x221F);
        EXPECT_EQ(r[4] << 24 | r[5] << 16 | r[6] << 8 | r[7], 0x01020304);
        EXPECT_EQ(r[8], 10);
        EXPECT_EQ(r[9], last ? 0 : 0x80);
        data.insert(data.end(), r.begin() + 10, r.end());
    }
    EXPECT_TRUE(crcHolds(data));
    EXPECT_EQ(le32(data, 24), 20000u);  // channel B samples
    // Two refused sends waited 10 s each; every full record was followed by 5 ms.
    EXPECT_EQ(std::count(hooks.sleeps.begin(), hooks.sleeps.end(), 10000u), 2);
    EXPECT_EQ(std::count(hooks.sleeps.begin(), hooks.sleeps.end(), 5u), 2);

    // The pending stream was taken: without a name and without a stream the daemon stops.
    EXPECT_EQ(fatalOf([&] { dspmtest_CaptureDwell(processing->test, &dwell, ""); }), "req->Stream");
}

TEST_F(CaptureCallTest, APulseCaptureKeepsItsWindowsPulsesAndTag) {
    // Three pulse records (11 words each) at 10, 30 and 60 thousand ticks into the dwell.
    std::vector<uint32_t> pulses(33);
    for (uint32_t k = 0; k < pulses.size(); ++k)
        pulses[k] = 0xA0000000u + k;
    const uint64_t times[6] = {rer.BaseTime + 10000, 500, rer.BaseTime + 30000, 2000, rer.BaseTime + 60000, 100};
    dwell.pulses = pulses.data();
    dwell.nPulses = 3;
    dwell.pulseTimes = times;
    dspmtest_req_t* req = dspmtest_CapturePulse(processing->test, &dwell, times[2], 2000, 0x55AA, "pulse");
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->timeStart, 30000 - 1024);
    EXPECT_EQ(req->timeEnd, 30000 + 2000 + 1024);
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    drive();
    const std::vector<uint8_t> f = readFile(folder + "SB_0_pulse.sbc");
    ASSERT_TRUE(crcHolds(f));
    EXPECT_EQ(le32(f, 12), 1u);      // only the pulse of the window
    EXPECT_EQ(le32(f, 48), 0x55AAu);  // its tag
    const uint32_t nEvents = le32(f, 16);
    EXPECT_EQ(le32(f, 80 + 24 * nEvents), 0xA0000000u + 11);  // the second record's first word

    // A window that starts before the dwell is cut at 0; a pulse outside the dwell gives none.
    req = dspmtest_CapturePulse(processing->test, &dwell, times[0] - 9500, 100, 1, "early");
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->timeStart, 0);
    dspmtest_Done(req);
    EXPECT_EQ(dspmtest_CapturePulse(processing->test, &dwell, rer.BaseTime + 200000, 100, 1, "late"), nullptr);
    EXPECT_EQ(dspmtest_CapturePulse(processing->test, &dwell, rer.BaseTime - 5000, 100, 1, "before"), nullptr);
}

TEST_F(CaptureCallTest, ACallCaptureWithTildeRecordsTheCallSectionConstantsAndConfiguration) {
    dspm_func_t& f = dspm_Ctx().dspm_FuncTab[5];
    f.pfnCnf = [](dspm_call_t* c, uint32_t* frame) { frame[2] = 0xC0DE0000u | c->Param[0]; };
    f.iCnfOff = 2;
    f.iCnfSize = 4;
    f.iCnfDest = 8;
    f.iFlags = 0x80;
    f.iPort[0] = 0x100;
    f.iPort[1] = 0x200;
    f.iPort[2] = 0x300;
    std::vector<uint32_t> in(64, 0x11111111), out(32, 0x22222222);
    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), 256, dspm_blk_HOST};
    dspm_blk_t outBlk{reinterpret_cast<uint8_t*>(out.data()), 128, dspm_blk_HOST};
    const uint32_t k0[2] = {0xAAAA0001, 0xAAAA0002}, k1[1] = {0xBBBB0001};
    dspm_call_t call{};
    call.Func = 5;
    call.Param[0] = 0x42;
    call.tmp0 = k0;
    call.cnt0 = 2;
    call.tmp1 = k1;
    call.cnt1 = 1;
    call.slot[0] = {&inBlk, nullptr, 0, 64, 16, dspm_slot_KEEP, 3, 5};
    call.slot[2] = {&outBlk, nullptr, 0, 32, 16, 0, 0, 0};
    call.Mgr = &dspm_Ctx();  // the engine was running it

    dspmtest_req_t* req = dspmtest_CaptureCall(processing->test, &dwell, &call, "~DEATH");
    ASSERT_NE(req, nullptr);
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    drive();
    std::vector<uint8_t> file = readFile(folder + "SB_0_DEATH.sbc");
    ASSERT_TRUE(crcHolds(file));
    EXPECT_EQ(file[4], 29);                  // header with the call section
    EXPECT_EQ(file[11], 0x80 | 0x01 | 0x08);  // call section, slot 0 keeps order, constants unswapped
    EXPECT_EQ(file[81], 2);                   // iCnfOff
    EXPECT_EQ(file[82], 3);                   // constant words
    EXPECT_EQ(file[83], 8);                   // iCnfDest
    EXPECT_EQ(file[84], 4);                   // configuration words
    EXPECT_EQ(file[85], 16);                  // stream 2 (slot 0) width code
    EXPECT_EQ(file[86], 0);                   // stream 3 unused
    EXPECT_EQ(file[87], 16);                  // stream 4 (slot 2)
    EXPECT_EQ(file[88], 3);                   // pre of slot 0
    EXPECT_EQ(file[90], 5);                   // post of slot 0
    EXPECT_EQ(le32(file, 92), 64u);
    EXPECT_EQ(le32(file, 100), 32u);
    EXPECT_EQ(le32(file, 104), 0x100u);
    EXPECT_EQ(le32(file, 112), 0x300u);
    // The streams, then constants and configuration (0x5A where the hook wrote nothing), the trailer.
    const size_t tail = file.size() - 2 - 4 * (3 + 4);
    EXPECT_EQ(le32(file, tail - 4 * 32), 0x22222222u);
    EXPECT_EQ(le32(file, tail - 4 * 33), 0x11111111u);
    EXPECT_EQ(le32(file, tail), 0xAAAA0001u);
    EXPECT_EQ(le32(file, tail + 8), 0xBBBB0001u);
    EXPECT_EQ(le32(file, tail + 12), 0x5A5A5A5Au);
    EXPECT_EQ(le32(file, tail + 20), 0xC0DE0042u);

    // Without the '~': the output buffer only, and no call section.
    req = dspmtest_CaptureCall(processing->test, &dwell, &call, "out");
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    drive();
    file = readFile(folder + "SB_1_out.sbc");
    ASSERT_TRUE(crcHolds(file));
    EXPECT_EQ(file[4], 20);
    EXPECT_EQ(file.size(), 80 + 24 * static_cast<size_t>(rer.nEvents) + 4 * 32 + 2);
}

TEST_F(CaptureCallTest, RingBlocksAreReadFromTheirOldestWord) {
    // A host ring of 1,000 words whose oldest is word 700, and a chip ring of 80,000 words whose
    // oldest is word 70,000: both come out in time order.
    std::vector<uint32_t> host(1000);
    for (uint32_t k = 0; k < host.size(); ++k)
        host[k] = 0x10000 + k;
    const uint32_t at = 0x300000, chipWords = 80000;
    for (uint32_t k = 0; k < chipWords; ++k)
        card->chipMemory().write(at + 4 * k, 0x20000000u + k);
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "ring");
    dspmtest_SetStream(req, 0, host.data(), 1000, 0, 1000, 16, false);
    dspmtest_SetRing(req, 0, true, 700);
    dspmtest_SetChipStream(req, 1, at, chipWords, 0, chipWords, 16, false);
    dspmtest_SetRing(req, 1, true, 70000);
    ASSERT_TRUE(dspmtest_Start(dspm_Ctx(), req));
    EXPECT_EQ(drive(), 4);  // the chip ring in four chunks, cut at its end
    const std::vector<uint8_t> f = readFile(folder + "SB_0_ring.sbc");
    ASSERT_TRUE(crcHolds(f));
    const size_t a = 80 + 24 * static_cast<size_t>(rer.nEvents), b = a + 4 * 1000;
    ASSERT_EQ(f.size(), b + 4 * chipWords + 2);
    EXPECT_EQ(le32(f, a), 0x10000u + 700);
    EXPECT_EQ(le32(f, a + 4 * 299), 0x10000u + 999);
    EXPECT_EQ(le32(f, a + 4 * 300), 0x10000u);
    EXPECT_EQ(le32(f, b), 0x20000000u + 70000);
    EXPECT_EQ(le32(f, b + 4 * 9999), 0x20000000u + 79999);
    EXPECT_EQ(le32(f, b + 4 * 10000), 0x20000000u);
    EXPECT_EQ(le32(f, b + 4 * (chipWords - 1)), 0x20000000u + 69999);

    // A block that is not a ring, or an oldest word beyond the ring, stops the daemon.
    req = dspmtest_CaptureDwell(processing->test, &dwell, "bad");
    dspmtest_SetStream(req, 0, host.data(), 1000, 0, 1000, 16, false);
    EXPECT_EQ(fatalOf([&] { dspmtest_SetRing(req, 0, false, 0); }), "blk->Flags & smc0_block_flag_CIRC");
    EXPECT_EQ(fatalOf([&] { dspmtest_SetRing(req, 0, true, 1000); }), "off < utmp");
    dspmtest_Done(req);
}

const dspmtest_dwell_t* deathDwell;

TEST_F(CaptureCallTest, AnEngineDeathCaptureWritesTheCallAndThenStopsTheDaemon) {
    std::vector<uint32_t> in(16, 0x33333333);
    dspm_blk_t inBlk{reinterpret_cast<uint8_t*>(in.data()), 64, dspm_blk_HOST};
    dspm_call_t call{};
    call.Func = 7;
    call.slot[0] = {&inBlk, nullptr, 0, 16, 16, 0, 0, 0};
    call.Mgr = &dspm_Ctx();  // the engine was running it
    processing->test.env.dwellOfCall = [](const dspm_call_t*) { return deathDwell; };

    deathDwell = nullptr;  // no dwell: nothing to capture
    EXPECT_FALSE(dspmtest_DeathCapture(processing->test, &call));

    deathDwell = &dwell;
    ASSERT_TRUE(dspmtest_DeathCapture(processing->test, &call));
    EXPECT_EQ(fatalOf([&] { drive(); }), "MOlK Dumped");  // once the capture is written
    const std::vector<uint8_t> f = readFile(folder + "SB_0_DEATH.sbc");
    ASSERT_TRUE(crcHolds(f));
    EXPECT_EQ(f[4], 29);
    EXPECT_EQ(hooks.releases, 1);
}

TEST_F(CaptureCallTest, WithoutACallRecordNothingStartsAndTheDwellIsReleased) {
    hooks.noCall = true;
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "none");
    ASSERT_NE(req, nullptr);
    EXPECT_FALSE(dspmtest_Start(dspm_Ctx(), req));
    EXPECT_EQ(hooks.holds, 1);
    EXPECT_EQ(hooks.releases, 1);
    EXPECT_TRUE(readFile(folder + "SB_0_none.sbc").empty());
}

}  // namespace
