// The module context, its stream slots and the life of a stream instance.

#include "sensor/src/pv/pelmo2.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Builds the module context with its fixed table of stream slots, and carries a stream instance
// from its slot through its trace arrays and FFT tables to its deletion. A slot points to its
// instance, and the instance points back to the context and its slot index; closing relies on both
// links. The instances share the context's one scratch area and own their arrays themselves. The
// context must exist before its plugin record is handed out, and pelmo2Init has to store the
// engine before streams can be looked up.
const char* const pelmoLevels[] = {"True", "Debug", "ParamsPVT", "ParamsPVF", "RxPVT", "RxPVF", "RxGEN", nullptr};

void pluginInit(void* self, smcEngine_t& engine) { pelmo2Init(static_cast<pelmo2Ctx_t*>(self), engine); }
void pluginRequest(void* self, peMsgHandle_t hMsg) { pelmo2Request(static_cast<pelmo2Ctx_t*>(self), hMsg); }

// Does not throw: a failed allocation gives a null pointer, which the caller has to test. The
// trailing parentheses value-initialise the elements, so numbers start at 0.
template <class T>
std::unique_ptr<T[]> tryArray(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

}  // namespace

// Levels 0 to 3 on by default, 4 to 6 off.
deLog2Module_t* pelmo2Log() { return deLog2Named("PELMO", pelmoLevels, {7, 0, 0, 0, 0, 0, 0}); }

// Gives null when either the context or its scratch area cannot be had, and leaves nothing
// allocated then. The size counts 32-bit words, not bytes.
pelmo2Ctx_t* pelmo2Create(const pelmo2Env_t& env, uint32_t scratchWords)
{
    auto* ctx = new (std::nothrow) pelmo2Ctx_t{};
    if (!ctx)
        return nullptr;
    ctx->env = env;
    ctx->scratchArea = tryArray<uint32_t>(scratchWords);
    if (!ctx->scratchArea) {
        delete ctx;
        return nullptr;
    }
    ctx->scratchWords = scratchWords;
    ctx->scratch = ctx->scratchArea.get();
    for (pelmo2Slot_t& s : ctx->slots)
        s = pelmo2Slot_t{nullptr, PELMO2_FREE_ID, 0};
    return ctx;
}

void pelmo2Destroy(pelmo2Ctx_t* ctx) { delete ctx; }

// Forgets the slots without deleting their instances, so it must run only while no stream is open.
int pelmo2CtxInit(pelmo2Ctx_t* ctx)
{
    for (pelmo2Slot_t& s : ctx->slots)
        s = pelmo2Slot_t{nullptr, PELMO2_FREE_ID, 0};
    ctx->traceLen = PELMO2_TRACE_LEN;
    ctx->nOpen = 0;
    ctx->spare[0] = ctx->spare[1] = 0;
    ctx->scratch = ctx->scratchArea.get();
    deLog2Register(pelmo2Log());
    return 1;
}

smcPvStreams_t pelmo2Plugin(pelmo2Ctx_t* ctx)
{
    smcPvStreams_t p{};
    p.self = ctx;
    p.init = pluginInit;
    p.request = pluginRequest;
    return p;
}

void pelmo2Init(pelmo2Ctx_t* ctx, smcEngine_t& engine)
{
    ctx->engine = &engine;
    if (pelmo2CtxInit(ctx) != 1)
        peFatalError(__FILE__, __LINE__, 0, "PELMO2 initialization fail");
    pelmo2InstallCalls(*engine.If.dspm);
    ctx->callsInstalled = true;
}

// Leaves *slot untouched when the id is not found. The connection plays no part here, unlike in
// pelmo2FindInst.
int pelmo2SlotFind(pelmo2Ctx_t* ctx, int32_t id, int* slot)
{
    for (int i = 0; i < PELMO2_SLOTS; ++i) {
        if (ctx->slots[i].inUse && ctx->slots[i].id == id) {
            *slot = i;
            return 1;
        }
    }
    return PELMO2_ERR_ID;
}

// Takes the lowest free slot and does not look for a duplicate id; openStream asks the stream
// registry for that first. A full table and a failed allocation give the same error.
int pelmo2SlotAlloc(pelmo2Ctx_t* ctx, int32_t id, int* slot)
{
    for (int i = 0; i < PELMO2_SLOTS; ++i) {
        if (ctx->slots[i].inUse)
            continue;
        auto* inst = new (std::nothrow) pelmo2Inst_t{};
        if (!inst)
            return PELMO2_ERR_NOMEM;
        ctx->slots[i] = pelmo2Slot_t{inst, id, 1};
        ++ctx->nOpen;
        inst->ctx = ctx;
        inst->slot = i;
        inst->streamId = id;
        *slot = i;
        return 1;
    }
    return PELMO2_ERR_NOMEM;
}

// Goes through the stream registry, not the slots, so an id is found only under its own
// connection. Owner is the instance that finishOpen registered; probes are never registered and so
// are not found.
pelmo2Inst_t* pelmo2FindInst(pelmo2Ctx_t* ctx, int32_t id, uint32_t conn)
{
    smc2strm_t* s = smc2strm_Find(*ctx->engine, id, conn, 0);
    if (!s || (s->Type != smc2strm_type_Pvf && s->Type != smc2strm_type_Pvt))
        return nullptr;
    return static_cast<pelmo2Inst_t*>(s->Owner);
}

int pelmo2InstInit(pelmo2Ctx_t* ctx, pelmo2Inst_t* inst, int kind)
{
    inst->kind = kind;
    // Borrowed from the context and shared with the other instances, so nothing in it may be
    // expected to last from one call to the next.
    inst->scratch = ctx->scratch;
    inst->scratchWords = ctx->scratchWords;
    inst->dcRemoval = 1;
    inst->ditherState = 0x1234ABCD;
    inst->backoff = 384;
    inst->fineOffset = 1;
    inst->decimation = 1;
    inst->videoAvgMode = 1;
    inst->videoTrigLevel = -1280;
    inst->imageFix = 1;
    const uint16_t n = ctx->traceLen;
    inst->combTrace = tryArray<int16_t>(n);
    inst->combTraceLpf = tryArray<int16_t>(n);
    inst->rec = tryArray<pelmo2TraceRec_t>(n);
    inst->recLpf = tryArray<pelmo2TraceRec_t>(n);
    if (!inst->combTrace || !inst->combTraceLpf || !inst->rec || !inst->recLpf) {
        deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "Err! Cannot alloc memory in pelmo2AllocInstMemory 00");
        if (!inst->combTrace)
            deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "Err! combTrace memAlloc fails");
        else if (!inst->combTraceLpf)
            deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "Err! combTraceVideoLPFState memAlloc fails");
        else if (!inst->rec)
            deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "Err! pvfCombTraceRec memAlloc fails");
        else
            deLog2Puts(pelmo2Log(), PELMO2_LOG_TRUE, "Err! pvfCombTraceRecLPFState memAlloc fails");
        // After a failure none of the four arrays stays, so no partial set is left behind.
        inst->combTrace.reset();
        inst->combTraceLpf.reset();
        inst->rec.reset();
        inst->recLpf.reset();
        return PELMO2_ERR_NOMEM;
    }
    inst->combLen = n;
    std::fill(inst->combTraceLpf.get(), inst->combTraceLpf.get() + n, int16_t{-1250});
    // The product is taken in 64 bits: 0x40000000 words times 4 would wrap to 0 in 32 bits and be
    // refused as too small. The arrays stay allocated on this error and go when the caller closes
    // the instance.
    if (!inst->scratch || uint64_t(inst->scratchWords) * 4 < PELMO2_WORK_BYTES)
        return PELMO2_ERR_SCRATCH;
    return 1;
}

// A size of 1024 takes 4096 twiddle values and 1024 swap values. inst->fft only borrows both
// arrays, so they must live as long as it is used.
int pelmo2AllocFftMemory(pelmo2Inst_t* inst, uint16_t size)
{
    inst->fftTwiddle = tryArray<int16_t>(size_t(size) * 4);
    inst->fftSwap = tryArray<int16_t>(size);
    if (!inst->fftTwiddle || !inst->fftSwap) {
        inst->fftTwiddle.reset();
        inst->fftSwap.reset();
        return PELMO2_ERR_NOMEM;
    }
    inst->fft = dspl_fft_t{};
    inst->fft.Twiddle = inst->fftTwiddle.get();
    inst->fft.Swap = inst->fftSwap.get();
    dspl_FftInit(&inst->fft, size);
    return 1;
}

void pelmo2TrimInstMemory(pelmo2Inst_t* inst)
{
    if (inst->kind == 2) {
        // Cleared before the arrays go, so that no pointer to freed tables remains in it.
        inst->fft = dspl_fft_t{};
        inst->fftTwiddle.reset();
        inst->fftSwap.reset();
    }
    if (inst->points < inst->combLen) {
        // Keep the contents of the shorter arrays.
        auto a = tryArray<int16_t>(inst->points);
        auto b = tryArray<int16_t>(inst->points);
        // Both arrays are replaced or neither, because combLen is the length of both. When memory
        // is short the longer ones simply stay in use.
        if (a && b) {
            std::copy(inst->combTrace.get(), inst->combTrace.get() + inst->points, a.get());
            std::copy(inst->combTraceLpf.get(), inst->combTraceLpf.get() + inst->points, b.get());
            inst->combTrace = std::move(a);
            inst->combTraceLpf = std::move(b);
            inst->combLen = inst->points;
        }
    }
}

void pelmo2InstClose(pelmo2Inst_t* inst)
{
    pelmo2Ctx_t* ctx = inst->ctx;
    // The slot is released only while it still holds this very instance, so a slot since given to
    // another stream is left alone.
    if (inst->slot >= 0 && inst->slot < PELMO2_SLOTS && ctx->slots[inst->slot].inst == inst) {
        ctx->slots[inst->slot] = pelmo2Slot_t{nullptr, PELMO2_FREE_ID, 0};
        if (ctx->nOpen > 0)
            --ctx->nOpen;
    }
    if (inst->kind == 1)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_PARAMS_PVF, "PvF SID: %d closed", inst->streamId);
    else
        deLog2Printf(pelmo2Log(), PELMO2_LOG_PARAMS_PVT, "PvT SID: %d closed", inst->streamId);
    // The schedule, stream and dwell records are members of the instance, so pointers to them are
    // dead from here on.
    delete inst;
}
