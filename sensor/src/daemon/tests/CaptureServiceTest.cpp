// The daemon's capture service: the engine's capture requests over its dwell records.

#include "sensor/src/daemon/daemon_capture.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dspm/tests/DspmCardStep.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/tests/ChipFixture.h"
#include "sensor/src/hal/tests/DmaHostArena.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_create.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using chipfixture::ChipFixture;

struct Events {
    std::vector<uint8_t> bytes;
    int pulls = 0;
};

uint32_t pullOnce(void* d, const uint8_t** out) {
    auto* e = static_cast<Events*>(d);
    if (e->pulls++ > 0)
        return 0;
    *out = e->bytes.data();
    return static_cast<uint32_t>(e->bytes.size());
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<std::vector<uint8_t>> records;
std::vector<uint32_t> recordConns;

DmaHostArena* hostArena;

class CaptureServiceTest : public ChipFixture {
protected:
    std::unique_ptr<DmaHostArena> arena;
    void SetUp() override {
        ChipFixture::SetUp();
        // A call manager on heap blocks (host ones in DMA memory, where the card copies chip inputs
        // to), with the captures as its function 0.
        arena = std::make_unique<DmaHostArena>(*hal, 0x200000);
        hostArena = arena.get();
        dspm_env_t dspm;
        dspm.alloc = [](uint32_t bytes, int, bool host) -> dspm_blk_t* {
            uint8_t* at = host ? hostArena->take(bytes + 8) : static_cast<uint8_t*>(std::calloc(bytes + 8, 1));
            if (!at)
                return nullptr;
            return new dspm_blk_t{at, bytes, uint8_t(host ? dspm_blk_HOST : 0)};
        };
        dspm.free = [](dspm_blk_t* b) {
            if (!hostArena->owns(b->Addr))
                std::free(b->Addr);
            delete b;
        };
        dspm.freeCall = [](dspm_call_t* c) { delete c; };
        // The chip's DMA lists and interrupts, as a started daemon has them: chip inputs are copied
        // on the card's DMA.
        hal->zurn.pDmaHostMem = zurnGetDmaBuf(*hal, ZURN_DMA_HOSTSIZ);
        hal->zurn.dmaHostMemSize = ZURN_DMA_HOSTSIZ;
        wrap_Init(*hal);
        hal->If.dmaIn = [] { dspm_DmaIn(dspm_Ctx()); };
        dspm_Create(dspm, *hal);
        dspmtest_Install(dspm_Ctx());
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = 0x40;  // no memory test
        dspm_Init(dspm_Ctx());
        // The capture service as the daemon gives it, writing into a test folder without pacing
        // and keeping the stream records.
        folder = ::testing::TempDir() + "capture_service_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(folder);
        records.clear();
        recordConns.clear();
        dwellIf_t processing;
        processing.rer.pull = pullOnce;
        processing.test = daemonCaptureEnv();
        processing.hal = hal.get();
        processing.test.folder = folder;
        processing.test.sleepMs = nullptr;
        processing.test.streamSend = [](void*, uint32_t conn, const uint8_t* r, uint32_t n) {
            records.emplace_back(r, r + n);
            recordConns.push_back(conn);
            return true;
        };
        smcEngineIf_t engine;
        made.processing = dwell_Create(processing);
        engine.dwell = made.processing.get();
        daemonCaptureRequests(&engine.mon);
        engine.hal = hal.get();
        engine.dspm = &dspm_Ctx();
        made.engine = smc_Create(engine);
        dwell.Engine = made.engine.get();

        const platform::Scene scene = platform::SceneParser::parse(
            "noise -166\nemitter burst freq=2433 bw=1000 power=-60 duty=40 period=500\n", "s.scene");
        platform::SceneDwell sd;
        sd.ticks = 40000;
        sd.startTick = 800000;
        for (uint32_t v : platform::SceneRenderer(scene).renderEvents(sd))
            for (int i = 0; i < 4; ++i)
                events.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        dwell.Nr = 41;
        dwell.refCnt = 1;  // the test's own reference
        dwell.CF = 2437000;
        dwell.DecRate = 1;
        dwell.Bps = 16;
        dwell.Rer.Flags = hals_rer_flag_RER;
        dwell.Rer.BaseTime = sd.startTick;
        dwell.Rer.DwellTime = static_cast<int32_t>(sd.ticks);
        dwell.Rer.RateNum = 1;
        dwell.Rer.RateDen = 1;
        dwell.Rer.RerData = &events;
        hals1rer_Process(*hal, made.processing->rer, &dwell.Rer);
        // Snapshot channel A: 40,000 16-bit samples in chip memory.
        sb.Addr = 0x400000;
        sb.Size = 40000 * 4;
        sb.Kind = smc0blk_kind_Card;
        for (uint32_t k = 0; k < 40000; ++k)
            card->chipMemory().write(sb.Addr + 4 * k, 0xABC00000u + k);
        dwell.Sb[0] = &sb;
        dwell.Blk.SbValidA = sb.Size;
    }
    void TearDown() override {
        hals1rer_Free(&dwell.Rer);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        made.engine.reset();
        made.processing.reset();
        dspm_Destroy();
        ChipFixture::TearDown();
    }
    void drive() {
        for (int guard = 0; guard < 100; ++guard) {
            dspmCardStep(*hal, *card);
        }
        dspm_Commit(dspm_Ctx());
    }

    // What the test made, ended in the reverse order.
    struct {
        std::unique_ptr<dwellCtx_t> processing;
        smcEngineOwner_t engine;
    } made;
    Events events;
    smc0blk_t sb{};
    smc0dwell_t dwell{};
    std::string folder;
};

TEST_F(CaptureServiceTest, ASnapshotOfADwellIsWrittenAndTheDwellHeldUntilItsEnd) {
    void* cap = made.engine->If.mon.captureDwell(&dwell, nullptr, "Snap");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(dwell.refCnt, 2);  // held by the capture
    drive();
    EXPECT_EQ(dwell.refCnt, 1);
    const std::vector<uint8_t> f = readFile(folder + "SB_0_Snap.sbc");
    ASSERT_GT(f.size(), 80u);
    EXPECT_EQ(le32(f, 20), 40000u);  // channel A samples
    EXPECT_EQ(le32(f, 52), 41u);     // dwell number
    EXPECT_EQ(le32(f, f.size() - 6), 0xABC00000u + 39999);  // the last sample word before the trailer
    made.engine->If.mon.abort(cap);        // after its end: nothing happens
    EXPECT_EQ(dwell.refCnt, 1);
}

TEST_F(CaptureServiceTest, ACaptureFinishedBeforeItsStartReturnsStillCountsAsStarted) {
    // Without a call record the capture is written at once, as when the call manager's task
    // finishes it before the engine's task is back: the engine must still see it started.
    made.processing->test.env.callAlloc = nullptr;
    smc2strm_t target{};
    target.Id = 9;
    target.Conn = 2;
    void* cap = made.engine->If.mon.captureDwell(&dwell, &target, "Snapshot");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(dwell.refCnt, 1);  // written and released already
    EXPECT_GE(records.size(), 5u);
    made.engine->If.mon.abort(cap);  // does nothing
    EXPECT_EQ(dwell.refCnt, 1);
}

TEST_F(CaptureServiceTest, AStreamTargetGetsTheRecordsOnItsConnection) {
    smc2strm_t target{};
    target.Id = 12;
    target.Conn = 3;
    ASSERT_NE(made.engine->If.mon.captureDwell(&dwell, &target, "Snapshot"), nullptr);
    drive();
    ASSERT_GE(records.size(), 5u);  // 160,000 sample bytes in records of 32,752
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(recordConns[i], 3u);
        EXPECT_EQ(records[i][7], 12);
    }
    EXPECT_EQ(dwell.refCnt, 1);
}

TEST_F(CaptureServiceTest, AnAbortedCaptureEndsWithoutItsFileAndReleasesTheDwell) {
    void* cap = made.engine->If.mon.capture(&dwell, 1000, 2000, "Cut");
    ASSERT_NE(cap, nullptr);
    made.engine->If.mon.abort(cap);
    drive();
    EXPECT_EQ(dwell.refCnt, 1);
    EXPECT_TRUE(readFile(folder + "SB_0_Cut.sbc").empty());
    // A pulse index the dwell does not have gives no capture.
    EXPECT_EQ(made.engine->If.mon.capturePulse(&dwell, 0, "P"), nullptr);
}

}  // namespace
