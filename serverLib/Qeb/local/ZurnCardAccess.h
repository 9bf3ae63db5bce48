#pragma once

#include "serverLib/Qeb/local/CardAccess.h"

#include <memory>

namespace platform {
class ZurnDevice;
}

namespace qeb {

// CardAccess through the card driver's handle (the simulated card on this platform).
class ZurnCardAccess : public CardAccess {
public:
    ZurnCardAccess();
    ~ZurnCardAccess() override;

    bool find(std::wstring& failure) override;
    bool open() override;
    bool mapRegisters() override;
    uint32_t readRegister(uint32_t offset) override;
    void writeRegister(uint32_t offset, uint32_t value) override;
    bool resetPciConfig() override;
    void close() override;

private:
    std::unique_ptr<platform::ZurnDevice> device_;
    bool mapped_ = false;
};

} // namespace qeb
