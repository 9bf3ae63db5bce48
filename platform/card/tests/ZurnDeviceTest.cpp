/*
 * Drives a simulated card through its driver requests and its registers, checking replies, DMA
 * placement, copies, interrupts and failure states. Requests and replies are little-endian byte
 * buffers, built with putU32 and putU64 and read with getU32. A DMA test picks a free low address,
 * has the device place memory there, then asks for the bus address, and only that address goes
 * into the card's registers. DeviceFixture holds one card and one device, and the tests also act
 * on the card directly to set states or look behind the driver.
 */
#include "platform/card/ZurnDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/SimulatedZurnDevice.h"

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;
using platform::ZurnDevice;
namespace reg = platform::cardreg;

namespace {

void putU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// Low half first, so the eight bytes are little-endian as a whole.
void putU64(std::vector<uint8_t>& b, uint64_t v) {
    putU32(b, static_cast<uint32_t>(v));
    putU32(b, static_cast<uint32_t>(v >> 32));
}
// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would not
// fit a promoted int; the lower three bytes do.
uint32_t getU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A free address range below 4 GiB, as the daemon learns one before asking the driver.
uint64_t freeLowAddress(size_t bytes) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;
#endif
    // PROT_NONE with MAP_NORESERVE claims addresses without usable memory behind them, as only the
    // location matters here.
    void* p = mmap(nullptr, bytes, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED)
        return 0;
    // The range is released so the device can map it itself; it stays free only until something
    // else in the process maps there.
    munmap(p, bytes);
    return reinterpret_cast<uint64_t>(p);
}

struct DeviceFixture {
    explicit DeviceFixture(CardOptions o = {}) {
        // Set after the caller's options are copied in, so every fixture runs on virtual time and
        // a test moves it with advance().
        o.virtualClock = true;
        card = std::make_shared<SimulatedCard>(o);
        dev = std::make_unique<SimulatedZurnDevice>(card);
    }

    // Asks for DMA memory until placed; returns the requests it took (0 on no progress).
    int allocate(uint32_t bytes, uint64_t at) {
        std::vector<uint8_t> in;
        putU32(in, bytes);
        putU32(in, 0);
        putU64(in, at);
        uint8_t out[16];
        // The same request is repeated and the reply's first word gives the bytes still missing.
        // Zero ends the loop with the request count; the full size means nothing was placed. The
        // cap of 99 requests keeps a stalled device from hanging the test.
        for (int n = 1; n < 100; ++n) {
            uint32_t got = 0;
            EXPECT_EQ(dev->ioControl(ZurnDevice::kIoctlGetDmaBuf, in, out, &got), ZurnDevice::kStatusSuccess);
            EXPECT_EQ(got, 16u);
            uint32_t missing = getU32(out);
            if (missing == 0)
                return n;
            if (missing == bytes)
                return 0;
        }
        return 0;
    }

    // Bus address of a host range through the driver, or 0.
    uint32_t physical(uint64_t va, uint32_t len, uint32_t* status = nullptr) {
        std::vector<uint8_t> in;
        putU32(in, 1);
        putU32(in, 1);
        putU64(in, va);
        putU32(in, len);
        putU32(in, 0);
        std::vector<uint8_t> out(ZurnDevice::kDmaReplyBytes);
        uint32_t got = 0;
        uint32_t st = dev->ioControl(ZurnDevice::kIoctlDma, in, out, &got);
        // Handed out before the checks below, so a caller that expects 0 can still see which
        // status caused it.
        if (status)
            *status = st;
        // A usable reply has 1 in the word at offset 4; the bus address follows at offset 8 and
        // the length is echoed at offset 16.
        if (st != 0 || getU32(&out[4]) != 1)
            return 0;
        EXPECT_EQ(got, 24u);
        EXPECT_EQ(getU32(&out[16]), len);
        return getU32(&out[8]);
    }

    std::shared_ptr<SimulatedCard> card;
    std::unique_ptr<SimulatedZurnDevice> dev;
};

TEST(ZurnDeviceTest, MappingReplyCarriesTheDriverVersion) {
    DeviceFixture f;
    uint8_t out[20];
    uint32_t got = 0;
    ASSERT_EQ(f.dev->ioControl(ZurnDevice::kIoctlMapping, {}, out, &got), ZurnDevice::kStatusSuccess);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(getU32(out), f.card->options().driverVersion);
    EXPECT_EQ(f.dev->registers().read32(reg::kSignature), reg::kSignatureValue);
}

TEST(ZurnDeviceTest, DmaMemoryIsPlacedBelow4GiBAndTranslated) {
    DeviceFixture f;
    const uint32_t size = 0x600000;
    uint64_t at = freeLowAddress(size);
    ASSERT_NE(at, 0u);
    ASSERT_LT(at + size, 0x100000000ull);
    ASSERT_EQ(f.allocate(size, at), 1);
    auto* mem = reinterpret_cast<uint8_t*>(at);
    EXPECT_EQ(mem[0], 0);
    EXPECT_EQ(mem[size - 1], 0);
    mem[size - 1] = 7;  // writable

    uint32_t first = f.physical(at, 4096);
    // Starts 1 MiB in and covers the remaining 5 MiB, so the range ends exactly at the
    // allocation's end and must still translate.
    uint32_t later = f.physical(at + 0x100000, 0x500000);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(later - first, 0x100000u);        // contiguous on the bus
    EXPECT_NE(uint64_t(first), at);             // but not the virtual address
    EXPECT_EQ(f.card->dmaHostPointer(later, 16), mem + 0x100000);
    uint32_t st = 0;
    // Starts 4 bytes before the end but asks for 8, so 4 bytes lie outside.
    EXPECT_EQ(f.physical(at + size - 4, 8, &st), 0u);  // runs past the end
    EXPECT_EQ(st, ZurnDevice::kStatusInvalidParameter);
}

TEST(ZurnDeviceTest, DmaMemoryInSteps) {
    CardOptions o;
    // With 4 MiB per request, a 6 MiB buffer has 2 MiB missing after the first reply and none
    // after the second, hence the count of 2.
    o.dmaChunkBytes = 0x400000;
    DeviceFixture f(o);
    uint64_t at = freeLowAddress(0x600000);
    ASSERT_NE(at, 0u);
    EXPECT_EQ(f.allocate(0x600000, at), 2);
    // The last 4 KiB lie in the second step, so this shows that later steps are translated too.
    EXPECT_NE(f.physical(at + 0x5FF000, 0x1000), 0u);
}

TEST(ZurnDeviceTest, DmaMemoryAtATakenAddressMakesNoProgress) {
    DeviceFixture f;
    uint64_t at = freeLowAddress(0x100000);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(f.allocate(0x100000, at), 1);
    // f is still alive and holds the range, so a second device with its own card finds the address
    // occupied.
    DeviceFixture g;
    EXPECT_EQ(g.allocate(0x100000, at), 0);
    EXPECT_EQ(g.allocate(0x100000, 0), 0);
}

// The start-up byte-order check of the chip layer, run against the card.
uint32_t probeHostSwapMode(DeviceFixture& f, uint8_t* mem, uint32_t phys) {
    // The first two words are byte reversals of each other, so a card that sees host memory
    // swapped reads each one as the other. That tells a swap (3) from plain order (0); any other
    // pair gives 98, and a channel that stays busy gives 99.
    const uint32_t words[4] = {0x1034587C, 0x7C583410, 0, 0};
    std::memcpy(mem, words, 16);
    auto& bus = f.dev->registers();
    bus.write32(reg::kDmaCsr0, 4);
    // Points the channel at the test words as if they were a descriptor; the card's own copy of
    // them is read back below.
    bus.write32(reg::kDmaChannel0, phys);
    for (int polls = 0; (bus.read32(reg::kDmaChannel0 + reg::kDmaCsr1) & reg::kDmaCsr1Busy) != 0; ++polls)
        if (polls > 10000)
            return 99;
    uint32_t a = bus.read32(reg::kDmaChannel0 + reg::kDmaCopy);
    uint32_t b = bus.read32(reg::kDmaChannel0 + reg::kDmaCopy + 4);
    bus.write32(reg::kDmaChannel0, 0);
    if (a == words[0] && b == words[1])
        return 0;
    if (a == words[1] && b == words[0])
        return 3;
    return 98;
}

TEST(ZurnDeviceTest, ByteOrderProbeFindsTheHostSwapMode) {
    for (bool swapped : {false, true}) {
        CardOptions o;
        o.hostMemorySwapped = swapped;
        DeviceFixture f(o);
        uint64_t at = freeLowAddress(0x10000);
        ASSERT_EQ(f.allocate(0x10000, at), 1);
        uint32_t phys = f.physical(at, 16);
        EXPECT_EQ(probeHostSwapMode(f, reinterpret_cast<uint8_t*>(at), phys), swapped ? 3u : 0u);
        EXPECT_EQ(f.card->read32(reg::kIrqCause) & reg::kIfDma, 0u);  // the probe never interrupts
    }
}

TEST(ZurnDeviceTest, ChipToHostCopyWithSwappedHostMemoryAndInterrupt) {
    CardOptions o;
    o.hostMemorySwapped = true;
    DeviceFixture f(o);
    uint64_t at = freeLowAddress(0x10000);
    ASSERT_EQ(f.allocate(0x10000, at), 1);
    auto* host = reinterpret_cast<uint32_t*>(at);
    uint32_t descPhys = f.physical(at, 16);
    // The output lies 0x1000 bytes into the same buffer, which is host[0x400] in words, clear of
    // the descriptor at its start.
    uint32_t outPhys = f.physical(at + 0x1000, 64);
    for (uint32_t k = 0; k < 16; ++k)
        f.card->chipMemory().write(0x4000 + 4 * k, 0xC0DE0000 + k);
    auto& bus = f.dev->registers();
    // Old causes are cleared before enabling, so the wait below cannot be met by an earlier
    // interrupt.
    bus.write32(reg::kIrqClear, 0xFFFFFFFF);
    bus.write32(reg::kIrqEnable, 0x7CF);
    bus.write32(reg::kIrqControl, 2);
    bus.write32(reg::kDmaCsr0, 0x104 + 3);
    // One descriptor, stored in host order; the CSR0 swap mode lets the card read it right.
    // 16-bit chip source to 16-bit host destination with host swap mode 3; 2 units of 32 bytes.
    const uint32_t ctrl = 3 | 0u << 2 | 3u << 5 | 3u << 7 | 3u << 9 | 1u << 11 | 3u << 16 | 0xFu << 28;
    const uint32_t desc[4] = {0x4000, outPhys, 2u << 16 | 2u, ctrl};
    std::memcpy(host, desc, 16);
    // Writing the descriptor's bus address to channel 3 starts the copy, so the descriptor and
    // CSR0 must be ready before this.
    bus.write32(reg::kDmaChannel0 + 3 * reg::kDmaChannelStride, descPhys);

    uint8_t timeout[4] = {0x20, 0xA1, 0x07, 0x00};  // 500,000 us
    uint8_t flag[4];
    uint32_t got = 0;
    // Virtual time moves on before the wait, giving the copy time to finish and raise its
    // interrupt.
    f.card->advance(100000);
    ASSERT_EQ(f.dev->ioControl(ZurnDevice::kIoctlWaitIntr, timeout, flag, &got), ZurnDevice::kStatusSuccess);
    EXPECT_EQ(getU32(flag), 1u);
    uint32_t csr0 = bus.read32(reg::kDmaCsr0);
    // Of the four bits in the mask only the highest is set, matching channel 3 of channels 0 to 3.
    EXPECT_EQ(csr0 & 0xF00, 0x800u);
    for (uint32_t k = 0; k < 16; ++k)
        ASSERT_EQ(host[0x400 + k], 0xC0DE0000 + k);
    // Writing back the value just read acknowledges the channel's interrupt, after which the DMA
    // cause reads clear.
    bus.write32(reg::kDmaCsr0, csr0);
    EXPECT_EQ(bus.read32(reg::kIrqCause) & reg::kIfDma, 0u);
}

TEST(ZurnDeviceTest, RemovedAndStandbyFailRequests) {
    DeviceFixture f;
    uint8_t timeout[4] = {0x10, 0x27, 0, 0};
    f.card->setStandby(true);
    EXPECT_EQ(f.dev->ioControl(ZurnDevice::kIoctlWaitIntr, timeout, {}, nullptr), ZurnDevice::kStatusStandby);
    // Standby is lifted first, so the next status can come only from the removal.
    f.card->setStandby(false);
    f.card->setRemoved(true);
    EXPECT_EQ(f.dev->ioControl(ZurnDevice::kIoctlWaitIntr, timeout, {}, nullptr), ZurnDevice::kStatusRemoved);
    EXPECT_FALSE(f.dev->present());
    // A removed card reads as all ones, as an absent PCI device does.
    EXPECT_EQ(f.dev->registers().read32(reg::kSignature), 0xFFFFFFFFu);
}

TEST(ZurnDeviceTest, MalformedRequestsAreRefused) {
    DeviceFixture f;
    std::vector<uint8_t> in;
    putU32(in, 1);
    // The same request with 1 in this word is what physical() sends; 257 makes it refused.
    putU32(in, 257);
    std::vector<uint8_t> out(ZurnDevice::kDmaReplyBytes);
    EXPECT_EQ(f.dev->ioControl(ZurnDevice::kIoctlDma, in, out, nullptr), ZurnDevice::kStatusInvalidParameter);
    EXPECT_EQ(f.dev->ioControl(ZurnDevice::kIoctlWaitIntr, {}, {}, nullptr), ZurnDevice::kStatusInvalidParameter);
    // An unknown request code has its own status, distinct from a known code with bad input.
    EXPECT_EQ(f.dev->ioControl(0x222018, {}, {}, nullptr), ZurnDevice::kStatusInvalidRequest);
}

TEST(ZurnDeviceTest, OpenFindsTheProcessCardOnceAtATime) {
    CardOptions absent;
    absent.presence = CardOptions::Presence::Absent;
    SimulatedZurnDevice::setProcessCard(std::make_shared<SimulatedCard>(absent));
    ZurnDevice::OpenError err;
    EXPECT_EQ(ZurnDevice::open(&err), nullptr);
    EXPECT_EQ(err, ZurnDevice::OpenError::NoDeviceInterface);

    SimulatedZurnDevice::setProcessCard(std::make_shared<SimulatedCard>(CardOptions{}));
    auto first = ZurnDevice::open(&err);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(err, ZurnDevice::OpenError::None);
    EXPECT_EQ(ZurnDevice::open(&err), nullptr);
    EXPECT_EQ(err, ZurnDevice::OpenError::OpenFailed);
    // Destroying the first device frees the card, so the next open succeeds.
    first.reset();
    EXPECT_NE(ZurnDevice::open(&err), nullptr);
    // The process card is shared by the whole process, so it is taken away again for later tests.
    SimulatedZurnDevice::setProcessCard(nullptr);
}

TEST(ZurnDeviceTest, EnvironmentSelectsTheCard) {
    setenv("KESTRANE_CARD", "none", 1);
    EXPECT_EQ(CardOptions::fromEnvironment().presence, CardOptions::Presence::Absent);
    setenv("KESTRANE_CARD", "esd", 1);
    EXPECT_EQ(CardOptions::fromEnvironment().presence, CardOptions::Presence::Esd);
    // With the variable unset the card counts as present.
    unsetenv("KESTRANE_CARD");
    EXPECT_EQ(CardOptions::fromEnvironment().presence, CardOptions::Presence::Present);
}

}  // namespace
