/*
 * Serves a simulated card through the driver's device interface: one card shared by the whole
 * process, and a handle that answers the driver's control codes from it. ZurnDevice::open fetches
 * or builds that card and claims it for a single handle, and destroying the handle frees the
 * claim. Requests pass through ioControl, which turns away a removed or standby card before
 * handing byte buffers to the handler for the code. Handlers decode little-endian fields, call the
 * card and report the bytes written through `returned`.
 */
#include "platform/card/SimulatedZurnDevice.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "platform/card/CardRegisters.h"
#include "platform/card/SceneCard.h"

namespace platform {

namespace {

// Guards the three variables below. It is not recursive, so code holding it must not call
// processCard, sceneError or setProcessCard.
std::mutex processMutex;
std::shared_ptr<SimulatedCard> processCardInstance;
bool processCardOpen = false;
std::string processSceneError;

// Assembles the value byte by byte, so neither alignment nor host byte order matters: 10 27 00 00
// gives 0x2710, or 10000. The index is not checked; callers test the span's size first.
uint32_t getU32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint64_t getU64(std::span<const uint8_t> b, size_t at) { return uint64_t(getU32(b, at)) | uint64_t(getU32(b, at + 4)) << 32; }

void putU32(std::span<uint8_t> b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

void putU64(std::span<uint8_t> b, size_t at, uint64_t v) {
    putU32(b, at, static_cast<uint32_t>(v));
    putU32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::unique_ptr<ZurnDevice> ZurnDevice::open(OpenError* error) {
    // Fetched before the lock below is taken, because processCard locks the same mutex.
    auto card = SimulatedZurnDevice::processCard();
    OpenError e = OpenError::None;
    std::unique_ptr<ZurnDevice> dev;
    {
        std::lock_guard lock(processMutex);
        if (card->options().presence == CardOptions::Presence::Absent || card->removed())
            e = OpenError::NoDeviceInterface;
        else if (processCardOpen)
            e = OpenError::OpenFailed;  // opened without sharing
        else
            processCardOpen = true;
    }
    if (e == OpenError::None)
        dev = std::make_unique<SimulatedZurnDevice>(card);
    if (error)
        *error = e;
    return dev;
}

std::shared_ptr<SimulatedCard> SimulatedZurnDevice::processCard() {
    std::lock_guard lock(processMutex);
    // Built on first use, and again after setProcessCard has installed a null pointer.
    if (!processCardInstance) {
        processCardInstance = std::make_shared<SimulatedCard>(CardOptions::fromEnvironment());
        // The card receives the scene KESTRANE_SCENE names, else the one shipped with the program.
        processCardInstance->setScene(std::make_shared<const Scene>(SceneCard::loadOrReport(&processSceneError)));
    }
    return processCardInstance;
}

std::string SimulatedZurnDevice::sceneError() {
    std::lock_guard lock(processMutex);
    return processSceneError;
}

void SimulatedZurnDevice::setProcessCard(std::shared_ptr<SimulatedCard> card) {
    std::lock_guard lock(processMutex);
    processCardInstance = std::move(card);
}

SimulatedZurnDevice::SimulatedZurnDevice(std::shared_ptr<SimulatedCard> card) : card_(std::move(card)) {}

SimulatedZurnDevice::~SimulatedZurnDevice() {
    // Closing the handle gives the DMA memory back, as the driver does.
    card_->releaseDmaMemory();
    std::lock_guard lock(processMutex);
    // A handle built directly on some other card must not free the claim on the process card.
    if (card_ == processCardInstance)
        processCardOpen = false;
}

uint32_t SimulatedZurnDevice::ioControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                                        uint32_t* returned) {
    // Gives the handlers a valid target, so they can store the count without a null check.
    uint32_t ignored;
    if (!returned)
        returned = &ignored;
    *returned = 0;
    if (card_->removed())
        return kStatusRemoved;
    if (card_->standby())
        return kStatusStandby;
    switch (code) {
    case kIoctlMapping:
        return mapping(out, returned);
    case kIoctlWaitIntr:
        return waitIntr(in, out, returned);
    case kIoctlDma:
        return translate(in, out, returned);
    case kIoctlGetDmaBuf:
        return getDmaBuf(in, out, returned);
    case kIoctlResetPciCfg:
        card_->resetPciConfig();
        return kStatusSuccess;
    default:
        return kStatusInvalidRequest;
    }
}

uint32_t SimulatedZurnDevice::mapping(std::span<uint8_t> out, uint32_t* returned) {
    if (out.size() < 20)
        return kStatusBufferTooSmall;
    putU32(out, 0, card_->options().driverVersion);
    putU32(out, 4, 0xE0000000u);  // a token: the registers are reached through registers()
    putU32(out, 8, cardreg::kSpaceBytes);
    putU32(out, 12, 0);
    putU32(out, 16, 0);
    *returned = 20;
    return kStatusSuccess;
}

uint32_t SimulatedZurnDevice::waitIntr(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned) {
    if (in.size() < 4)
        return kStatusInvalidParameter;
    bool got = card_->waitInterrupt(std::chrono::microseconds(getU32(in, 0)));
    // The card may have gone while we waited.
    if (card_->removed())
        return kStatusRemoved;
    if (card_->standby())
        return kStatusStandby;
    // A shorter output still waits and succeeds, but the outcome is not reported and the count
    // stays 0.
    if (out.size() >= 4) {
        putU32(out, 0, got ? 1 : 0);
        *returned = 4;
    }
    return kStatusSuccess;
}

// Input and output share a layout: flags, entry count, then 16-byte entries from offset 8 with a
// 64-bit address and a 32-bit length. Empty ranges are dropped and the rest packed, so lengths
// 4096, 0 and 512 give two entries and 40 bytes returned. On failure the count stays 0, though
// earlier entries may already be in the output.
uint32_t SimulatedZurnDevice::translate(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned) {
    if (in.size() < 8)
        return kStatusInvalidParameter;
    const uint32_t flags = getU32(in, 0);
    const uint32_t n = getU32(in, 4);
    if (n > kMaxDmaEntries || in.size() < 8 + size_t(16) * n)
        return kStatusInvalidParameter;
    uint32_t m = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t va = getU64(in, 8 + 16 * k);
        const uint32_t len = getU32(in, 8 + 16 * k + 8);
        if (len == 0)
            continue;
        uint32_t phys;
        if (!card_->dmaToPhysical(va, len, &phys))
            return kStatusInvalidParameter;  // only DMA memory is reachable
        const size_t at = 8 + size_t(16) * m;
        if (out.size() < at + 16)
            return kStatusBufferTooSmall;
        putU64(out, at, phys);  // DMA memory is contiguous on the bus: one entry per range
        putU32(out, at + 8, len);
        putU32(out, at + 12, 0);
        ++m;
    }
    if (out.size() < 8)
        return kStatusBufferTooSmall;
    putU32(out, 0, flags);
    putU32(out, 4, m);
    *returned = 8 + 16 * m;
    return kStatusSuccess;
}

// Places the buffer piece by piece over repeated identical calls, each answering how many bytes
// are still missing. With 4096-byte pages, a request for 10000 bytes and a chunk limit of 5000,
// each call places one page and the answers are 5904, 1808 and 0.
uint32_t SimulatedZurnDevice::getDmaBuf(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned) {
    if (in.size() < 16 || out.size() < 16)
        return kStatusInvalidParameter;
    const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    const uint32_t bytes = getU32(in, 0);
    const uint64_t va = getU64(in, 8);
    // A different address or size abandons the progress count and starts again from the first
    // page.
    if (va != pendingStart_ || bytes != pendingBytes_) {
        pendingStart_ = va;
        pendingBytes_ = bytes;
        pendingPlaced_ = 0;
    }
    const uint32_t want = (bytes + page - 1) / page * page;
    if (va != 0 && pendingPlaced_ < want) {
        uint32_t chunk = want - pendingPlaced_;
        uint32_t limit = card_->options().dmaChunkBytes;
        // The limit is rounded down to whole pages but never below one, so a small limit still
        // makes progress. A limit of 0 places everything at once.
        if (limit)
            chunk = std::min(chunk, std::max(page, limit / page * page));
        // A refused placement leaves the count alone; the call still succeeds and reports the same
        // bytes missing.
        if (card_->placeDmaMemory(va, va + pendingPlaced_, chunk))
            pendingPlaced_ += chunk;
    }
    // Placement runs in whole pages and can pass the requested size, so the subtraction is guarded
    // against wrapping.
    const uint32_t missing = pendingPlaced_ >= bytes ? 0 : bytes - pendingPlaced_;
    // Forgetting the finished request makes a later identical one place its memory from the start.
    if (missing == 0)
        pendingStart_ = 0, pendingBytes_ = 0, pendingPlaced_ = 0;
    std::memset(out.data(), 0, 16);
    putU32(out, 0, missing);
    *returned = 16;
    return kStatusSuccess;
}

}  // namespace platform
