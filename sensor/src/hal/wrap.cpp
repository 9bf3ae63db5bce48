#include "sensor/src/hal/wrap.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/smc0_poolv.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/zurn.h"

uint8_t wrap_trace[8];
wrapHooks_t wrap_hooks;
smc0poolV_t L0_ZUrN;
smc0poolV_t L2_ZUrN;
smc0poolV_t L0_Host;
smc0poolV_t L2_Host;
smc0poolV_t* wrap_L2ZUrN;
smc0poolV_t* wrap_L2Host;
uint32_t wrap_L0Budget;
std::atomic<uint8_t> wrap_pauseCount;

namespace {

std::mutex wrap_lock1;  // the critical section; nesting is counted below
std::atomic<std::thread::id> wrap_lock1_owner{};
std::atomic<int> wrap_lock1_level{0};
std::atomic<const char*> wrap_lock1_names[MAXMUTEXLVL];
uint64_t wrap_lock1_acquiredAt[MAXMUTEXLVL];
int wrap_lock1_savedPriority;
uint64_t lockWarn;
uint64_t pauseLimit;
std::atomic<bool> irqStop{false};  // lets the interrupt thread be joined

std::string usText(uint64_t ticks) { return std::to_string(hals0tmr_TicksToUs64(ticks)); }

}  // namespace

void wrap_LockInit() {
    lockWarn = hals0tmr_UsToTicks(5000);
    pauseLimit = hals0tmr_UsToTicks(250000);
    wrap_lock1_owner = std::thread::id();
    wrap_lock1_level = 0;
    irqStop = false;  // before the interrupt thread starts
}

int wrap_LockLevel() { return wrap_lock1_level; }

void wrap_CheckPause(uint64_t delay) {
    if (wrap_pauseCount) {
        wrap_pauseCount = 10;
    } else if (delay > pauseLimit) {
        halLog("SMC", 0, "Paused");
        wrap_pauseCount = 10;
    }
}

int wrap_Lock(const char* name) {
    const int entryLevel = wrap_lock1_level;
    const char* prevName = entryLevel > 0 ? wrap_lock1_names[0].load() : "";
    if (!prevName)
        prevName = "";
    const uint64_t t0 = hals0tmr_Now();
    if (wrap_lock1_owner.load() != std::this_thread::get_id()) {
        // Wait at time-critical priority so the holder is never starved by the queue behind it.
        int saved = halGetPriority();
        halSetPriority(HAL_PRIORITY_TIME_CRITICAL);
        wrap_lock1.lock();
        wrap_lock1_savedPriority = saved;
        HAL_ASSERT("wrap", wrap_lock1_level == 0);
        wrap_lock1_owner = std::this_thread::get_id();
    }
    const int level = wrap_lock1_level;
    HAL_ASSERT("wrap", wrap_lock1_level < MAXMUTEXLVL);
    wrap_lock1_names[level] = name;
    wrap_lock1_acquiredAt[level] = hals0tmr_Now();
    const uint64_t wait = wrap_lock1_acquiredAt[level] - t0;
    if (wait > lockWarn) {
        halLog("SMC", 4, "%s Acquire=%s[%d]%s", name, usText(wait).c_str(), entryLevel, prevName);
        wrap_CheckPause(wait);
    }
    wrap_lock1_level = level + 1;
    return level + 1;
}

void wrap_Unlock(int sr) {
    HAL_ASSERT("wrap", sr > 0 && wrap_lock1_level == sr);
    HAL_ASSERT("wrap", wrap_lock1_owner.load() == std::this_thread::get_id());
    const int level = sr - 1;
    wrap_lock1_level = level;
    const uint64_t held = hals0tmr_Now() - wrap_lock1_acquiredAt[level];
    if (held > lockWarn) {
        halLog("SMC", 4, "%s Held=%s", wrap_lock1_names[level].load(), usText(held).c_str());
        wrap_CheckPause(held);
    }
    if (level != 0)
        return;
    const char* name = wrap_lock1_names[0];
    const int saved = wrap_lock1_savedPriority;
    wrap_lock1_owner = std::thread::id();
    wrap_lock1.unlock();
    const uint64_t released = hals0tmr_Now();
    if (saved != HAL_PRIORITY_TIME_CRITICAL) {
        std::this_thread::yield();
        halSetPriority(saved);
    }
    const uint64_t late = hals0tmr_Now() - released;
    if (late > lockWarn) {
        halLog("SMC", 4, "%s Release=%s", name, usText(late).c_str());
        wrap_CheckPause(late);  // outside the lock: the count is a hint only
    }
}

// --- DMA mapping ---------------------------------------------------------------------------

wrapIov_t* wrap_DmaMap(const wrapIov_t* buffers, wrapIov_t* segments, int maxPhysVec, uint32_t op) {
    std::vector<uint8_t> req(8);
    int rc = static_cast<int>(platform::ZurnDevice::kMaxDmaEntries);
    uint32_t count = 0;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            req.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    for (const wrapIov_t* b = buffers; b->Len != 0; ++b, ++count) {
        HAL_ASSERT("wrap", --rc >= 0);
        // The address is an unsigned 32-bit value: widened without sign extension.
        put32(b->Addr);
        put32(0);
        put32(b->Len);
        put32(0);
    }
    for (int k = 0; k < 4; ++k) {
        req[k] = static_cast<uint8_t>((op & 0xFF) >> (8 * k));
        req[4 + k] = static_cast<uint8_t>(count >> (8 * k));
    }
    std::vector<uint8_t> reply(ZURN_DMA_REPLY);
    rc = zurnDmaTranslate(req.data(), static_cast<uint32_t>(req.size()), reply.data());
    HAL_ASSERT("wrap", rc == 0);
    auto get32 = [&](size_t at) {
        return uint32_t(reply[at]) | uint32_t(reply[at + 1]) << 8 | uint32_t(reply[at + 2]) << 16 |
               uint32_t(reply[at + 3]) << 24;
    };
    rc = static_cast<int>(get32(4));
    HAL_ASSERT("wrap", rc < maxPhysVec);
    for (int k = 0; k < rc; ++k) {
        segments[k].Addr = get32(8 + 16 * size_t(k));
        segments[k].Len = get32(8 + 16 * size_t(k) + 8);
    }
    segments[rc] = {0, 0};
    return segments;
}

void wrap_DmaSync(const wrapIov_t*, int) {}

int wrap_CheckPLL() { return zurnCheckClock(); }

// --- Gain and antenna -------------------------------------------------------------------------

int16_t wrap_gainIndex = -1;
int16_t wrap_gainStart = -1;
int16_t wrap_gainEnd;

int wrap_GainIndex(int level) {
    const int q = level >= 0 ? (level + 64) / 128 : (level - 64) / 128;
    const int idx = q + 56;
    if (idx < 0)
        wrap_gainIndex = 0;
    else
        wrap_gainIndex = static_cast<int16_t>(idx < wrap_gainEnd ? idx : wrap_gainEnd);
    return idx;
}

int wrap_lastGainErr1;

void wrap_TuneRadio(wrapTuneDwell_t* dwell) {
    if (dwell->Flags & 0x80) {
        dwell->GainWord = wrap_lastGainErr1;
        return;
    }
    uint32_t mode = 0;
    if (dwell->Antenna != 3)
        mode |= 1;
    if (dwell->HasSnapshot && !(dwell->Flags & 0x10))
        mode |= 2;
    HAL_ASSERT("wrap", wrap_hooks.tuneSynthesizer != nullptr);
    uint32_t tuned = dwell->CentreKhz;
    int gainErr1 = 0;
    int maxGain = 0;
    const int rc = wrap_hooks.tuneSynthesizer(dwell->CentreKhz, mode, &tuned, &gainErr1, &maxGain);
    HAL_ASSERT("wrap", rc == 0);
    dwell->CentreKhz = tuned;
    wrap_lastGainErr1 = gainErr1;
    if (wrap_gainStart < 0) {
        wrap_gainIndex = -1;
        wrap_gainEnd = static_cast<int16_t>(maxGain);
    } else if (wrap_gainStart <= wrap_gainIndex && wrap_gainIndex < wrap_gainEnd) {
        wrap_gainIndex = static_cast<int16_t>(wrap_gainIndex + 1);
    } else {
        wrap_gainIndex = wrap_gainStart;
    }
    dwell->GainWord = gainErr1;
}

uint8_t wrap_AntennaSelect(uint8_t mask, uint8_t a) {
    if (mask == 0)
        return 0;
    if (a & 0x80) {  // antenna pair
        uint8_t r = a & (mask >> 1);
        return r ? static_cast<uint8_t>(r | 0x80) : 0;
    }
    if (a < 8 && (mask >> a) & 1)
        return a;
    unsigned start = (a >= 8 || mask < (1u << a)) ? 0 : a;
    for (unsigned k = start; k < 8; ++k)
        if ((mask >> k) & 1)
            return static_cast<uint8_t>(k);
    return 0;
}

// --- LED ------------------------------------------------------------------------------------

uint32_t wrap_ledPattern;
uint8_t wrap_ledColour;
std::atomic<uint8_t> wrap_ledActivity;
std::atomic<uint8_t> wrap_ledWarning;

namespace {
hals0tmr_t ledTimer;
constexpr uint32_t kLedTickUs = 66666;
const uint32_t ledPatterns[9] = {0x00004000, 0x3FFFFFFE, 0x3FEFFBFE, 0x3EFBEFBE, 0x3BDDDDEE,
                                 0x376DDB76, 0x35B6B6D6, 0x2D5AAD5A, 0x2AAAAAAA};
}  // namespace

void wrap_LedTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    hals0tmr_start(tmr, static_cast<int32_t>(hals0tmr_UsToTicks(kLedTickUs)));
    wrap_trace[1] = 0x13;
    if (wrap_ledPattern == 0) {
        wrap_ledColour = (wrap_ledWarning.load() & 1) ? 1 : 3;
        const uint8_t activity = wrap_ledActivity.exchange(0);
        int top = -1;
        for (int b = 7; b >= 0; --b)
            if ((activity >> b) & 1) {
                top = b;
                break;
            }
        wrap_ledPattern = ledPatterns[top + 1];
        wrap_ledWarning = 0;
    }
    zurnHostMode((wrap_ledPattern & 1) ? wrap_ledColour : 0);
    wrap_ledPattern >>= 1;
}

void wrap_LedStart() {
    ledTimer = hals0tmr_t{0, wrap_LedTick, 0, hals0tmr_state_idle};
    hals0tmr_start(&ledTimer, static_cast<int32_t>(hals0tmr_UsToTicks(kLedTickUs)));
}

// --- Interrupt thread ----------------------------------------------------------------------

namespace {
constexpr uint32_t kIrqWaitUs = 500000;
}  // namespace

void wrap_irqThread() {
    halTaskStart("SMC L0");
    while (!irqStop) {
        halTaskKick();
        zurnWaitIntr(kIrqWaitUs);
        if (irqStop)
            break;
        halSetPriority(HAL_PRIORITY_TIME_CRITICAL);
        const int sr = wrap_Lock("wrap_irqThread");
        hals0misc_Isr();
        wrap_Unlock(sr);
    }
}

// The daemon's thread never ends; a stop lets tests and an orderly exit join it.
void wrap_irqStop() { irqStop = true; }

// --- Start-up and the fatal dump --------------------------------------------------------------

namespace {
constexpr uint32_t sdrBase = 0;
}  // namespace

uint32_t wrap_MemTestSize() {
    if (wrap_hooks.memTestSize)
        return wrap_hooks.memTestSize();
    return zurnOlderChip ? 0x4000000u : 0x2000000u;
}

void wrap_Init() {
    halAddDumpHook(wrap_DeathDump);
    wrap_LockInit();
    smc0poolV_create(&L0_ZUrN, sdrBase, SMC0_CHIPSPACE, 48, 0, "L0_ZUrN");
    wrap_L0Budget = ((SMC0_CHIPSPACE >> 10) * 7) >> 3;
    wrap_L2ZUrN = smc0poolV_create(&L2_ZUrN, sdrBase + SMC0_CHIPSPACE, SMC2_CHIPSPACE, 512, 0, "L2_ZUrN");
    HAL_ASSERT("wrap", dmaHostMemSize >= SMC0_HOSTSPACE);
    smc0poolV_create(&L0_Host, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pDmaHostMem)), SMC0_HOSTSPACE, 32, 1,
                     "L0_Host");
    pDmaHostMem += SMC0_HOSTSPACE / 4;
    dmaHostMemSize -= SMC0_HOSTSPACE;
    HAL_ASSERT("wrap", dmaHostMemSize >= SMC2_HOSTSPACE);
    wrap_L2Host = smc0poolV_create(&L2_Host, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pDmaHostMem)),
                                   SMC2_HOSTSPACE, 512, 1, "L2_Host");
    pDmaHostMem += SMC2_HOSTSPACE / 4;
    dmaHostMemSize -= SMC2_HOSTSPACE;
    if (!(reinterpret_cast<uintptr_t>(pDmaHostMem) < 0xFFFFF000u))
        halFatal("wrap", __LINE__, "pDmaHostMem < (uint32_t *) 0xFFFFF000");
    hals0misc_Init(zurnRegs(), &L0_ZUrN, &L0_Host);
    if (wrap_hooks.dspmInit)
        wrap_hooks.dspmInit();
    if (wrap_hooks.schedInit)
        wrap_hooks.schedInit();
    wrap_LedStart();
    if (!(sdrBase + WRAP_CHIP_USED <= wrap_MemTestSize()))
        halFatal("wrap", __LINE__, "sdrBase <= dspm_MemTestSize");
}

void wrap_DeathDump() {
    if (!hals0misc_CheckHw())
        return;
    const uint64_t now = hals0tmr_Now();
    for (int level = wrap_lock1_level - 1; level >= 0; --level) {
        const char* name = wrap_lock1_names[level].load();
        halLog("SMC", 0, "Mutex.%s=%s[%d];", name ? name : "", usText(now - wrap_lock1_acquiredAt[level]).c_str(),
               level + 1);
    }
    // Take the lock over for this thread so the dumps below cannot block on a holder.
    wrap_lock1_owner = std::this_thread::get_id();
    wrap_lock1_level = 2;
    char line[64];
    int n = std::snprintf(line, sizeof line, "wrap_trace:");
    for (uint8_t b : wrap_trace)
        n += std::snprintf(line + n, sizeof line - n, " %02X", b);
    halLog("SMC", 0, "%s", line);
    if (wrap_hooks.dspmDump)
        wrap_hooks.dspmDump();
    smc0pool_Show();
    if (wrap_hooks.dspmShowSched)
        wrap_hooks.dspmShowSched(now);
    if (wrap_hooks.summary)
        wrap_hooks.summary(now);
    if (wrap_hooks.pdDeathMarch)
        wrap_hooks.pdDeathMarch();
}
