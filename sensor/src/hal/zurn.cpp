/*
 * Drives the sensor card through its device driver: opens it, takes DMA host memory, resets the
 * chip, settles the byte order, then serves interrupt waits, DMA requests, host-mode changes and
 * clock checks. All state sits in `hal.zurn`, where a set `dev` means the card is open.
 * zurnBringUp has to run before the calls that depend on the chip version, because it fills
 * `olderChip`. A driver request that fails through standby or removal stores a negative card state
 * and ends in the fatal path; zurnCardState and zurnExitMessage turn that state into an exit text.
 */
#include "sensor/src/hal/zurn.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"

using platform::ZurnDevice;

namespace {

// Control block, by word index.
constexpr uint32_t CNTRL_VERSION = 0;
constexpr uint32_t CNTRL_2 = 2;
constexpr uint32_t CNTRL_HOSTMODE = 3;
constexpr uint32_t CNTRL_SOFTRESET = 4;
constexpr uint32_t CNTRL_5 = 5;
constexpr uint32_t CNTRL_SIGNATURE = 9;
constexpr uint32_t CNTRL_ENDIAN = 10;
constexpr uint32_t CNTRL_CLK = 11;

constexpr uint32_t ZURN_SIGNATURE = 0x87654321;
constexpr uint32_t CTRL_CLK_LOCKS = 0x1F;  // CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK, bits 21..27
constexpr uint32_t CTRL_CLK_STICKY_PLOCK = 0x08000000;
constexpr uint32_t CTRL_CLK_STICKY_LOCK = 0x04000000;

// Expands to a use of `hal`, so it works only where a variable of that name is in scope; ZASSERT
// has the same need.
#define zlog(level, ...) halLog(hal, "Radio", level, __VA_ARGS__)

[[noreturn]] void zfatal(const halCtx_t& hal, int line, const char* text) { halFatal(hal, "zurn", line, text); }

#define ZASSERT(cond)                 \
    do {                              \
        if (!(cond))                  \
            zfatal(hal, __LINE__, #cond);  \
    } while (0)

uint32_t cntrlRead(const halCtx_t& hal, uint32_t word) { return hal.zurn.dev->registers().read32(ZURN_WIN_CNTRL + 4 * word); }
void cntrlWrite(const halCtx_t& hal, uint32_t word, uint32_t v) { hal.zurn.dev->registers().write32(ZURN_WIN_CNTRL + 4 * word, v); }

// Assembles the bytes little-endian whatever the host's order. The top byte is cast before its
// shift because 0x80 or more shifted by 24 does not fit a signed int.
uint32_t getU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void putU32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// A failed request: standby or removal end the daemon normally through the card state.
void classify(halCtx_t& hal, uint32_t status, bool generic, int line, const char* request) {
    // `generic` makes the plain unsuccessful status count as standby too: the interrupt wait and
    // the DMA request ask for that, the DMA buffer request does not. zfatal does not return, so
    // the state must be stored before it. Any other status falls through, and the caller logs it
    // and reports failure.
    if (status == ZurnDevice::kStatusStandby || (generic && status == ZurnDevice::kStatusUnsuccessful)) {
        hal.zurn.cardState = ZURN_STATE_STANDBY;
        zfatal(hal, line, request);
    }
    if (status == ZurnDevice::kStatusRemoved) {
        hal.zurn.cardState = ZURN_STATE_REMOVED;
        zfatal(hal, line, request);
    }
}

}  // namespace

platform::RegisterBus* zurnRegs(const halCtx_t& hal) { return hal.zurn.dev ? &hal.zurn.dev->registers() : nullptr; }

int zurnOpen(halCtx_t& hal) {
    if (hal.zurn.dev)
        return 1;
    ZurnDevice::OpenError err = ZurnDevice::OpenError::None;
    auto dev = ZurnDevice::open(&err);
    if (!dev) {
        switch (err) {
        case ZurnDevice::OpenError::NoDeviceClass:
            zlog(0, "No sensor card driver: its device class is not present");
            break;
        case ZurnDevice::OpenError::NoDeviceInterface:
            zlog(0, "No sensor card found: the driver offers no device");
            break;
        default:
            zlog(0, "Cannot get handle to ZUrN device");
            break;
        }
        return 0;
    }
    uint8_t reply[20] = {};
    uint32_t got = 0;
    // The reply must be exactly 20 bytes long; another length fails the open just like an error
    // status.
    if (dev->ioControl(ZurnDevice::kIoctlMapping, {}, reply, &got) != 0 || got != 20) {
        zlog(0, "Get Mapping failed");
        return 0;  // the handle closes with `dev`
    }
    hal.zurn.driverVersion = getU32(reply);
    // One byte per part, highest first: 0x01020304 is logged as 1.2.3.4.
    zlog(0, "ZUrN driver = %u.%u.%u.%u", hal.zurn.driverVersion >> 24, (hal.zurn.driverVersion >> 16) & 0xFF,
         (hal.zurn.driverVersion >> 8) & 0xFF, hal.zurn.driverVersion & 0xFF);
    // Stored only after the mapping reply has passed, so a set `dev` goes with a filled driver
    // version, and a failed open leaves the state closed for another try.
    hal.zurn.dev = std::move(dev);
    return 1;
}

void zurnBringUp(halCtx_t& hal) {
    if (!zurnOpen(hal))
        zfatal(hal, __LINE__, "Failed to open zurn device");
    hal.zurn.pDmaHostMem = zurnGetDmaBuf(hal, ZURN_DMA_HOSTSIZ);
    if (!hal.zurn.pDmaHostMem)
        zfatal(hal, __LINE__, "pDmaHostMem != 0");
    hal.zurn.dmaHostMemSize = ZURN_DMA_HOSTSIZ;
    zlog(0, "DMA MEM: vAddr=%08X vSize=%X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hal.zurn.pDmaHostMem)),
         hal.zurn.dmaHostMemSize);
    std::memset(hal.zurn.pDmaHostMem, 0, hal.zurn.dmaHostMemSize);

    // These two values and the one for the endian word repeat a single byte, so they read the same
    // in either byte order and can be written before the order is settled. The signature then
    // shows whether the order is right; if not, it gets one correction and a second look.
    cntrlWrite(hal, CNTRL_SOFTRESET, 0x0F0F0F0F);
    cntrlWrite(hal, CNTRL_SOFTRESET, 0x12121212);
    if (cntrlRead(hal, CNTRL_SIGNATURE) != ZURN_SIGNATURE) {
        cntrlWrite(hal, CNTRL_ENDIAN, 0x01010101);
        if (cntrlRead(hal, CNTRL_SIGNATURE) != ZURN_SIGNATURE)
            zfatal(hal, __LINE__, "Endianness not corrected!");
    }
    uint32_t chipVersion = cntrlRead(hal, CNTRL_VERSION);
    hal.zurn.chipVersion = chipVersion;
    zlog(0, "Chip VER = %08X", chipVersion);
    // The mask drops the low nine bits, so 0x00030200 to 0x000303FF pass as the older chip and
    // 0x00040200 to 0x000403FF as the newer one. Any other version is fatal.
    ZASSERT(((chipVersion & 0xFFFFFE00) == 0x00030200) || ((chipVersion & 0xFFFFFE00) == 0x00040200));
    hal.zurn.olderChip = (chipVersion & 0xFFFFFE00) == 0x00030200;
    cntrlWrite(hal, CNTRL_5, 0);
    cntrlWrite(hal, CNTRL_2, 5);
    hal.zurn.cardState = ZURN_STATE_OPEN;
    // Bits 0 and 2 start set on the newer chip and clear on the older one, the same base that
    // zurnHostMode uses for mode 0.
    uint32_t mode = cntrlRead(hal, CNTRL_HOSTMODE) | 5u;
    if (hal.zurn.olderChip)
        mode &= ~5u;
    cntrlWrite(hal, CNTRL_HOSTMODE, mode);
}

void zurnClose(halCtx_t& hal) {
    // Assigning a fresh state destroys the device object and puts the card state back to not
    // present, so zurnCardState then gives -1 and zurnOpen opens anew.
    hal.zurn = zurnState_t{};  // the driver takes its DMA memory back with the device
}

uint32_t zurnWaitIntr(halCtx_t& hal, uint32_t timeoutUs) {
    if (!hal.zurn.dev)
        zfatal(hal, __LINE__, "the sensor card is not open");
    uint8_t in[4];
    putU32(in, timeoutUs);
    uint32_t status = hal.zurn.dev->ioControl(ZurnDevice::kIoctlWaitIntr, in, {}, nullptr);
    if (status != 0) {
        classify(hal, status, true, __LINE__, "IOCTL_ZURN_WAITINTR");
        zlog(0, "IOCTL_ZURN_WAITINTR return %08x", status);
        return status;
    }
    // The mask has the same bit in its lowest and highest byte, so the test gives the same answer
    // in either byte order.
    if (cntrlRead(hal, CNTRL_SOFTRESET) & 0x02000002)
        zfatal(hal, __LINE__, "! (pCntrlReg->softReset & 0x02000002)");
    // Takes bits 21 to 27. Equality with 0x1F asks for bits 21 to 25 set and for the two sticky
    // bits, 26 and 27, clear; a set sticky bit is therefore fatal here, while zurnCheckClock only
    // reports it.
    uint32_t reg = (cntrlRead(hal, CNTRL_CLK) >> 21) & 0x7F;
    if (reg != CTRL_CLK_LOCKS)
        zfatal(hal, __LINE__, "reg == (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK)");
    return 0;
}

int zurnDmaTranslate(halCtx_t& hal, const uint8_t* request, uint32_t requestBytes, uint8_t* reply) {
    if (!hal.zurn.dev)
        return -1;
    uint32_t got = 0;
    uint32_t status = hal.zurn.dev->ioControl(ZurnDevice::kIoctlDma, {request, requestBytes}, {reply, ZURN_DMA_REPLY}, &got);
    if (status != 0) {
        classify(hal, status, true, __LINE__, "IOCTL_ZURN_DMA");
        zlog(0, "IOCTL_ZURN_DMA return %08x", status);
        return -1;
    }
    return 0;
}

uint32_t* zurnGetDmaBuf(halCtx_t& hal, uint32_t bytes) {
    // Too large a request is fatal, unlike the later failures, which return nullptr and leave the
    // decision to the caller.
    ZASSERT(bytes <= ZURN_DMA_MAXSIZ);
    if (!hal.zurn.dev)
        return nullptr;
    // Reserve a range only to learn a free address below 4 GiB; the driver places the memory there.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;
#endif
    uint64_t addr = 0;
    void* p = mmap(nullptr, bytes, PROT_NONE, flags, -1, 0);
    // The end of the range counts, not just its start: 0x600000 bytes at 0xFFC00000 would end at
    // 0x100200000 and are turned down.
    if (p != MAP_FAILED && reinterpret_cast<uint64_t>(p) + bytes <= 0x100000000ull) {
        addr = reinterpret_cast<uint64_t>(p);
        zlog(0, "DMA address range := [%x, %x)", static_cast<uint32_t>(addr), static_cast<uint32_t>(addr + bytes));
    } else {
        zlog(0, "Cannot get reserved memory for DMA");
    }
    // The reservation is dropped before the driver is asked, so that the range is free for its
    // memory.
    if (p != MAP_FAILED)
        munmap(p, bytes);

    uint8_t in[16] = {};
    // The request carries the size at byte 0 and the 64-bit address at bytes 8 to 15; bytes 4 to 7
    // stay zero. Each round sends it unchanged.
    putU32(in, bytes);
    putU32(in + 8, static_cast<uint32_t>(addr));
    putU32(in + 12, static_cast<uint32_t>(addr >> 32));
    uint32_t lastMissing = bytes;
    for (;;) {
        uint8_t out[16] = {};
        uint32_t got = 0;
        uint32_t status = hal.zurn.dev->ioControl(ZurnDevice::kIoctlGetDmaBuf, in, out, &got);
        if (status != 0) {
            classify(hal, status, false, __LINE__, "IOCTL_ZURN_GETDMABUF");
            zlog(0, "IOCTL_ZURN_GETDMABUF return %08x", status);
            return nullptr;
        }
        if (got != 16)
            return nullptr;
        uint32_t missing = getU32(out);
        if (missing == 0) {
            zlog(0, "DMA buffer allocated");
            return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(addr));
        }
        // With 0x600000 bytes asked for and 0x200000 missing, the open part starts at addr +
        // 0x400000. The next reply must then report less than 0x200000 missing, or the attempt
        // ends.
        const uint32_t from = static_cast<uint32_t>(addr + bytes - missing), to = static_cast<uint32_t>(addr + bytes);
        // No progress since the last reply ends the attempt too, so the loop always ends.
        if (missing == bytes || missing >= lastMissing) {
            zlog(0, "IOCTL_ZURN_GETDMABUF cannot get anymore pages, 0x%x bytes remaining", missing);
            zlog(0, "Remaining := [%x, %x)", from, to);
            return nullptr;
        }
        zlog(0, "Remaining := [%x, %x)", from, to);
        lastMissing = missing;
        halSleepMs(hal, 10);
    }
}

int zurnCardState(const halCtx_t* chip) {
    if (!chip)
        return ZURN_STATE_NOT_PRESENT;  // no chip layer yet: the card was never opened
    const halCtx_t& hal = *chip;
    const int cardState = hal.zurn.cardState;
    // A stored negative state is returned before any register is read, so the card is not touched
    // after standby or removal, nor before the bring-up has set the open state.
    if (cardState < 0)
        return cardState;
    if (!hal.zurn.dev || cntrlRead(hal, CNTRL_SIGNATURE) != ZURN_SIGNATURE)
        return ZURN_STATE_REMOVED;
    return 0;
}

const char* zurnExitMessage(int state) {
    if (state == ZURN_STATE_NOT_PRESENT)
        return "Exiting - zurn card not present";
    if (state == ZURN_STATE_REMOVED)
        return "Exiting - zurn card removed";
    // Not present (-1) and removed (-2) are already handled, which leaves standby (-3) and any
    // other negative value.
    if (state < 0)
        return "Exiting - System entered hibernation/standby mode";
    return nullptr;
}

uint32_t zurnHostMode(const halCtx_t& hal, int mode) {
    if (!hal.zurn.dev)
        zfatal(hal, __LINE__, "zurnDev");
    uint32_t v = cntrlRead(hal, CNTRL_HOSTMODE);
    v = hal.zurn.olderChip ? (v & ~5u) : (v | 5u);
    // XOR masks over bits 0 and 2, indexed by mode. From the newer chip's base of 5, modes 0 to 3
    // give 5, 1, 0 and 4; from the older chip's base of 0 they give the complements 0, 4, 5 and 1.
    static const uint32_t toggle[4] = {0, 4, 5, 1};
    v ^= toggle[mode & 3];
    cntrlWrite(hal, CNTRL_HOSTMODE, v);
    return v;
}

int zurnCheckClock(const halCtx_t& hal) {
    if (!hal.zurn.dev)
        zfatal(hal, __LINE__, "zurnDev");
    if (hal.zurn.olderChip) {
        // The sign test looks at bit 31, which is set when the PLL is locked.
        if (static_cast<int32_t>(hal.zurn.dev->registers().read32(ZURN_WIN_FPGAPLL)) < 0)
            return 0;
        zlog(0, "Error: FPGA PLL");
        return 2;
    }
    uint32_t reset = cntrlRead(hal, CNTRL_SOFTRESET);
    // Reset is tested first and returned alone, so 4 is not mixed with the lock codes below; those
    // do add up, and both sticky bits together give 3.
    if (reset & 0x02000002) {
        zlog(0, "Error: Reset");
        return 4;
    }
    uint32_t clk = cntrlRead(hal, CNTRL_CLK);
    int rc = 0;
    if (clk & CTRL_CLK_STICKY_PLOCK) {
        zlog(0, "Error: sticky_plock=1");
        rc += 2;
    }
    if (clk & CTRL_CLK_STICKY_LOCK) {
        zlog(0, "Error: sticky_lock=1");
        rc += 1;
    }
    return rc;
}

void zurnRimIrq(const halCtx_t& hal) { zfatal(hal, __LINE__, "RIM IRQ not expected"); }
