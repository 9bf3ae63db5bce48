#include "sensor/src/smc/tests/L2Fixture.h"

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/tests/ChipFixture.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_log.h"

#include <cstring>

namespace {

// File-wide because the sink is a plain function with no fixture pointer. It is cleared around
// each test and before each run, so records do not leak from one to the next.
std::vector<L2Sent> records;

// The bytes are copied before the message is freed, since the data pointer is of no use
// afterwards.
void nsiSink(peComponentId_t, void*, peMsgHandle_t h)
{
    L2Sent s;
    s.msgId = peMsgGetId(h);
    s.conn = nsi_MsgConnId(h);
    const uint8_t* d = static_cast<const uint8_t*>(peMsgGetDataPtr(h));
    s.data.assign(d, d + peMsgGetDataLen(h));
    records.push_back(std::move(s));
    peMsgFree(h);
}

// Messages posted to component 9 are freed unread; tests call the handlers directly instead.
void dropAll(peComponentId_t, void*, peMsgHandle_t h) { peMsgFree(h); }

const peComponentDef_t sinkDef = {nullptr, nsiSink, nullptr};
const peComponentDef_t l2Def = {nullptr, dropAll, nullptr};

}  // namespace

std::vector<L2Sent>& L2Fixture::sent() { return records; }

void L2Fixture::SetUp()
{
    KernelTest::SetUp();
    // The layers below the engine with what they would do alone; fatal errors throw.
    halIf_t hal;
    hal.env.fatal = [](const char* file, int line, const char* text) { peFatalError(file, line, 0, text); };
    ASSERT_NO_FATAL_FAILURE(chipfixture::openChip(hal, platform::CardOptions{}, card, chip));
    blocks = hals_BlocksCreate(*chip, {});
    processing = dwell_Create({});
    dspmCtx_t* manager = dspm_Create({}, *chip);
    startLog();
    startPlatform(false);
    createNetworkPools();
    peComponentRegister(5, &sinkDef, PE_TASK_ID_NONE, 3, "NSI-SINK", nullptr);
    peComponentRegister(9, &l2Def, PE_TASK_ID_NONE, 3, "SMC L2", nullptr);
    smc_LogRegister();
    smcEngineIf_t engine = engineInterface();
    // These four assignments come after engineInterface(), so a derived fixture cannot replace the
    // chip, blocks, dwell processing or manager through it.
    engine.hal = chip.get();
    engine.blocks = blocks.get();
    engine.dwell = processing.get();
    engine.dspm = manager;
    made = smc_Create(engine);
    records.clear();
}

void L2Fixture::TearDown()
{
    records.clear();
    // The engine goes first because it was given raw pointers to the layers destroyed below; the
    // chip they were built on closes last.
    made.reset();
    KernelTest::TearDown();
    dspm_Destroy();
    processing.reset();
    blocks.reset();
    chipfixture::closeCard(chip);
}

uint32_t L2Fixture::request(uint32_t conn, uint16_t type, const std::vector<uint8_t>& body)
{
    uint8_t* d = nullptr;
    const uint32_t len = static_cast<uint32_t>(4 + body.size());
    // At least 512 bytes are requested even for a short body, but the header carries the true
    // length: a 40-byte body gives 44.
    uint32_t h = nsi_MsgAlloc(nullptr, conn, NSI_MSG_RX, len < 512 ? 512 : len, 9, &d);
    EXPECT_NE(h, 0u);
    uint16_t l16 = static_cast<uint16_t>(len);
    std::memcpy(d, &l16, 2);
    std::memcpy(d + 2, &type, 2);
    if (!body.empty())
        std::memcpy(d + 4, body.data(), body.size());
    return h;
}

std::vector<L2Sent> L2Fixture::run(void (*handler)(smcEngine_t& engine, uint32_t hMsg), uint32_t hMsg)
{
    records.clear();
    handler(engine(), hMsg);
    // Returns a copy, so a later run does not change an earlier result.
    return records;
}

void putBe16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

void putBe32(std::vector<uint8_t>& v, uint32_t x)
{
    putBe16(v, static_cast<uint16_t>(x >> 16));
    putBe16(v, static_cast<uint16_t>(x));
}
