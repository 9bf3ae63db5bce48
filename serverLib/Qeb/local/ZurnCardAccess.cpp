/*
 * Carries out the card steps on one owned device handle. find() or open() fills the handle,
 * mapRegisters() must succeed before register access has any effect, and close() drops both handle
 * and mapping. Calls made out of order do not crash: reads give 0, writes do nothing and the
 * others report false.
 */
#include "serverLib/Qeb/local/ZurnCardAccess.h"

#include "platform/card/ZurnDevice.h"

namespace qeb {

ZurnCardAccess::ZurnCardAccess() = default;
ZurnCardAccess::~ZurnCardAccess() = default;

bool ZurnCardAccess::find(std::wstring& failure)
{
    // The driver finds and opens in one step; a card that is present but cannot be opened
    // counts as found, and its open then fails.
    platform::ZurnDevice::OpenError error = platform::ZurnDevice::OpenError::None;
    device_ = platform::ZurnDevice::open(&error);
    switch (error) {
    case platform::ZurnDevice::OpenError::NoDeviceClass:
        failure = L"SetupDiGetClassDevs failed on ZUrN GUID";
        return false;
    case platform::ZurnDevice::OpenError::NoDeviceInterface:
        failure = L"SetupDiEnumDeviceInterfaces failed on ZUrN GUID";
        return false;
    default:
        return true;
    }
}

bool ZurnCardAccess::open()
{
    // A handle left by find() is reused; after close() a new one is opened.
    if (!device_)
        device_ = platform::ZurnDevice::open(nullptr);
    return device_ != nullptr;
}

bool ZurnCardAccess::mapRegisters()
{
    if (!device_)
        return false;
    uint8_t reply[20] = {};
    uint32_t returned = 0;
    // A successful status with a reply shorter than 20 bytes still counts as not mapped.
    mapped_ = device_->ioControl(platform::ZurnDevice::kIoctlMapping, {}, reply, &returned) ==
                  platform::ZurnDevice::kStatusSuccess &&
              returned >= sizeof reply;
    return mapped_;
}

uint32_t ZurnCardAccess::readRegister(uint32_t offset)
{
    // The 0 given without a mapping cannot match the detector's signature, so it is never taken
    // for a working card.
    return device_ && mapped_ ? device_->registers().read32(offset) : 0;
}

void ZurnCardAccess::writeRegister(uint32_t offset, uint32_t value)
{
    if (device_ && mapped_)
        device_->registers().write32(offset, value);
}

bool ZurnCardAccess::resetPciConfig()
{
    uint32_t returned = 0;
    return device_ && device_->ioControl(platform::ZurnDevice::kIoctlResetPciCfg, {}, {}, &returned) ==
                          platform::ZurnDevice::kStatusSuccess;
}

void ZurnCardAccess::close()
{
    device_.reset();
    mapped_ = false;
}

} // namespace qeb
