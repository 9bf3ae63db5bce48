#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/card/EngineModel.h"
#include "platform/card/RegisterBus.h"

namespace platform {

// The sensor card's kernel driver as a handle: found and opened once, then driver requests
// (the IOCTL codes and byte layouts below, fields little-endian) and register access.
//
//   kIoctlMapping     in: none; out: 20 bytes: u32 driver version, u32 register-space token
//                     (access goes through registers()), u32 register-space bytes, 2 x u32 0.
//   kIoctlWaitIntr    in: u32 time-out in microseconds; out: none, or u32 1 = interrupt,
//                     0 = timed out. A time-out is not an error.
//   kIoctlDma         in: u32 flags, u32 count n (<= 256), n x {u64 virtual address, u32 length,
//                     u32 unused}; out (<= 4,104 bytes): u32 flags, u32 count m, m x {u64 bus
//                     address, u32 length, u32 0}. Every range must lie in DMA memory.
//   kIoctlGetDmaBuf   in: u32 bytes, u32 unused, u64 virtual address (page aligned, below
//                     4 GiB); out: 16 bytes, u32 bytes still missing. Repeat until 0.
//   kIoctlResetPciCfg in/out: none. Resets the card's PCI configuration (ESD recovery).
//
// Failures return a driver status: kStatusRemoved when the card has gone, kStatusStandby when
// the system sleeps, kStatusInvalidParameter for a malformed request.
class ZurnDevice {
public:
    static constexpr uint32_t kIoctlMapping = 0x222000;
    static constexpr uint32_t kIoctlWaitIntr = 0x222004;
    static constexpr uint32_t kIoctlDma = 0x222008;
    static constexpr uint32_t kIoctlGetDmaBuf = 0x222010;
    static constexpr uint32_t kIoctlResetPciCfg = 0x222014;

    static constexpr uint32_t kStatusSuccess = 0;
    static constexpr uint32_t kStatusStandby = 0x4000002A;
    static constexpr uint32_t kStatusUnsuccessful = 0xC0000001;
    static constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
    static constexpr uint32_t kStatusInvalidRequest = 0xC0000010;
    static constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;
    static constexpr uint32_t kStatusRemoved = 0xC0000056;

    static constexpr uint32_t kMaxDmaEntries = 256;
    static constexpr uint32_t kDmaReplyBytes = 8 + 16 * kMaxDmaEntries;  // 4,104

    enum class OpenError {
        None,
        NoDeviceClass,      // the driver is not installed
        NoDeviceInterface,  // no card present
        OpenFailed,         // present but cannot be opened (already open)
    };

    // Finds the first present card and opens it; nullptr and the reason otherwise.
    static std::unique_ptr<ZurnDevice> open(OpenError* error);

    virtual ~ZurnDevice() = default;

    // Sends a driver request; `returned` receives the bytes written to `out`.
    virtual uint32_t ioControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                               uint32_t* returned) = 0;

    virtual RegisterBus& registers() = 0;

    // False once the card has been removed.
    virtual bool present() const = 0;

    // What the card's engine runs for each call of a batch. A card whose engine runs its own
    // microcode ignores it; the simulated card, which cannot, runs the host's routine for it.
    virtual void setEngineRunner(EngineModel::Runner) {}
};

}  // namespace platform
