// libFuzzer target: the daemon's command handling (SMC L2's request dispatch with the measurement
// streams plugged in) fed sequences of stream-open, hold, arm, close, stream-control and
// snapshot requests and MonitorBand requests (centres, spans, dwells from 0 up) whose parameter
// words come from the input, from a few connections. Any fatal error is a finding: a peer's
// request must be answered, never end the daemon. The dwells such a band's schedule gives are run
// through the pulse detector on the scene's records by tarnwick_monitorfuzz. Every
// input ends with its connections closed and the engine's clean-up run; a stream left behind
// is a finding too.

#include "platform/card/SimulatedCard.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"
#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/pv/pelmo2.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_create.h"
#include "sensor/src/smc/smc_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void trap(const char* file, int line, int code, const char* text)
{
    std::fprintf(stderr, "fatal error reached: %s:%d (%d) %s\n", file, line, code, text);
    std::abort();
}

void dropAll(peComponentId_t, void*, peMsgHandle_t h) { peMsgFree(h); }
const peComponentDef_t sinkDef = {nullptr, dropAll, nullptr};

void* zeroed(uint32_t n) { return std::calloc(1, n); }

const smc1regDf_t filters[6] = {
    {1, 107, 131, 0, 10, 0, 0, nullptr},    {2, 185, 207, 0, 12, -385, 0, nullptr},
    {3, 181, 211, 0, 12, -611, 0, nullptr}, {4, 187, 217, 0, 12, -771, 0, nullptr},
    {5, 175, 209, 0, 12, -895, 0, nullptr}, {6, 165, 201, 0, 12, -996, 0, nullptr},
};
void makeRadio(smc1reg_t& r, uint32_t lbe, uint32_t rbe)
{
    r = smc1reg_t{};
    r.SampleRate = 160;
    r.fftMult = r.fftDiv = 1;
    r.LBE = lbe;
    r.RBE = rbe;
    r.TuneLBE = lbe + 10000;
    r.TuneRBE = rbe - 10000;
    r.TuneStep = 1000;
    r.TuneTime = 800;
    r.DefDec = 1;
    for (int k = 0; k < 6; ++k)
        r.DecFilt[k] = &filters[k];
    r.GainMax = 95 * 128;
    r.AntMask = 0x0A;
}

// Requests a client may send that reach the measurement streams, the snapshot and band monitoring.
constexpr uint16_t kTypes[] = {0x2020, 0x2021, 0x2022, 0x2023, 0x201F, 0x2012, 0x201A, 0x2011};

// The kernel, the layers under the engine, the engine with the streams plugged in, and the memory
// they work in: made once, every input works on them, ended at exit as the daemon's tests end
// the engine (the leak check then sees only what an input left).
class CommandFuzz {
public:
    CommandFuzz();
    ~CommandFuzz();
    CommandFuzz(const CommandFuzz&) = delete;
    CommandFuzz& operator=(const CommandFuzz&) = delete;

    // One input: see LLVMFuzzerTestOneInput.
    void run(const uint8_t* data, size_t size);

private:
    void deliver(uint32_t conn, uint16_t type, const uint8_t* body, size_t n);

    alignas(8) uint8_t heap_[1212616];
    alignas(8) uint8_t ring_[DE_LOG2_RING_SIZE];
    alignas(8) uint8_t tinyArea_[86016];
    alignas(8) uint8_t regArea_[1083392];
    alignas(8) uint8_t bigArea_[131376];
    Kernel kernel_;                          // ended after the parts below
    halOwner_t chip_;                        // the chip layer under everything
    smc1reg_t radios_[2];                    // 2.4 and 5 GHz, 40 MS/s, 1 MHz tuning steps
    pelmo2Ctx_t* streams_ = nullptr;         // the measurement streams
    smcEngineOwner_t engine_;                // the engine they are plugged into
    std::unique_ptr<halsBlocks_t> blocks_;   // the chip blocks under the engine
    std::unique_ptr<dwellCtx_t> processing_;  // the dwell processing the engine hands dwells to
};

CommandFuzz::CommandFuzz()
{
    peFatalSetHandler(trap);
    kiSetServiceThreads(0);
    deLog2Start(ring_, sizeof ring_);
    peInit(8, 7, 13, 1, 0, 1, heap_, sizeof heap_, 100);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network RegBuf Pool", regArea_, sizeof regArea_, 5, 1,
                    peMsgTotalSize(2048));
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Network BigBuf Pool", bigArea_, sizeof bigArea_, 6, 1, 0);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network TinyBuf Pool", tinyArea_, sizeof tinyArea_, 4, 1,
                    peMsgTotalSize(16));
    peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 3, 4, 5, 6);
    halIf_t hal;
    hal.env.fatal = [](const char* file, int line, const char* text) { trap(file, line, 0, text); };
    chip_ = hal_Create(hal);
    halCtx_t* chip = chip_.get();
    // A virtual-clock card for the chip clock: 40 MS/s, a sample a tick.
    platform::CardOptions card;
    card.virtualClock = true;
    platform::SimulatedZurnDevice::setProcessCard(std::make_shared<platform::SimulatedCard>(card));
    if (zurnOpen(*chip) != 1)
        trap(__FILE__, __LINE__, 0, "no card");
    chip->regs = zurnRegs(*chip);
    chip->halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    wrap_LockInit(*chip);
    hals0tmr_Init(*chip);
    blocks_ = hals_BlocksCreate(*chip, {});
    processing_ = dwell_Create({});
    dspmCtx_t* manager = dspm_Create({}, *chip);
    peComponentRegister(5, &sinkDef, PE_TASK_ID_NONE, 3, "NSI-SINK", nullptr);
    peComponentRegister(9, &sinkDef, PE_TASK_ID_NONE, 3, "SMC L2", nullptr);
    smc_LogRegister();
    streams_ = pelmo2Create(pelmo2Env_t{}, 0x20000);
    pelmo2CtxInit(streams_);
    smcEngineIf_t ifs;
    ifs.sched1.tableAlloc = zeroed;
    ifs.sched1.tableFree = std::free;
    ifs.mon.alloc = zeroed;
    ifs.mon.free = std::free;
    ifs.plugins.pv = pelmo2Plugin(streams_);
    ifs.hal = chip;
    ifs.blocks = blocks_.get();
    ifs.dwell = processing_.get();
    ifs.dspm = manager;
    engine_ = smc_Create(ifs);
    streams_->engine = engine_.get();  // SMC L2's start, which hands it over, is left out
    smc2plist_Init(*engine_);
    smc2demux_SummaryStart(*engine_);
    engine_->If.demux.dspmCommit = nullptr;  // no call manager at work
    engine_->If.demux.dspmCanDwell = nullptr;
    makeRadio(radios_[0], 2390000, 2510000);
    makeRadio(radios_[1], 4890000, 5910000);
    smc1reg_Add(*engine_, &radios_[0]);
    smc1reg_Add(*engine_, &radios_[1]);
}

CommandFuzz::~CommandFuzz()
{
    engine_.reset();
    pelmo2Destroy(streams_);
    dspm_Destroy();
    processing_.reset();
    blocks_.reset();
    zurnClose(*chip_);
    platform::SimulatedZurnDevice::setProcessCard(nullptr);
    chip_.reset();
}

// A request as NSI hands it to SMC L2: header in host order, body as it came.
void CommandFuzz::deliver(uint32_t conn, uint16_t type, const uint8_t* body, size_t n)
{
    uint8_t* d = nullptr;
    const uint32_t len = static_cast<uint32_t>(4 + n);
    const peMsgHandle_t h = nsi_MsgAlloc(nullptr, conn, NSI_MSG_RX, len < 64 ? 64 : len, SMC_L2_COMP, &d);
    if (!h)
        return;
    std::memset(d, 0, len < 64 ? 64 : len);
    const uint16_t l16 = static_cast<uint16_t>(len);
    std::memcpy(d, &l16, 2);
    std::memcpy(d + 2, &type, 2);
    if (n)
        std::memcpy(d + 4, body, n);
    // MonitorBand is the master's: there is no NSI server here to say which connection that is,
    // so it goes to its handler as the dispatch hands it over for the master.
    if (type == 0x2011)
        smc2mon_MonitorBand(*engine_, h);
    else
        smc2demux_L2MsgRcv(SMC_L2_COMP, engine_.get(), h);
}

void CommandFuzz::run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    blocks_->env.sbTrigger = data[0] & 1;
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t sel = data[at], want = data[at + 1];
        at += 2;
        const size_t n = std::min<size_t>(want % 64, size - at);
        const uint16_t type = kTypes[sel % std::size(kTypes)];
        const uint32_t conn = 0x101 + (sel >> 6) % 3;
        // Stream ids are small so that requests meet the streams earlier ones opened.
        std::vector<uint8_t> body(data + at, data + at + n);
        if (body.size() >= 4) {
            body[0] = body[1] = body[2] = 0;
            body[3] &= 7;
        }
        deliver(conn, type, body.data(), body.size());
        at += n;
    }
    // Every connection goes, then the engine's pass releases what was cancelled.
    for (uint32_t conn = 0x101; conn <= 0x103; ++conn) {
        smc2strm_DeleteConn(*engine_, conn);
        smc2mon_ConnDown(*engine_, conn);
    }
    smc2demux_Process(*engine_);
    if (streams_->nOpen != 0 || engine_->mon.snap) {
        std::fprintf(stderr, "a closed connection left %d measurement streams%s\n", streams_->nOpen,
                     engine_->mon.snap ? " and a snapshot" : "");
        std::abort();
    }
}

}  // namespace

// Input: the chip's trigger ability (first byte, bit 0), then records of [selector][length]
// [body...]: the selector picks the request type (low bits) and one of three connections.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CommandFuzz fuzz;
    fuzz.run(data, size);
    return 0;
}
