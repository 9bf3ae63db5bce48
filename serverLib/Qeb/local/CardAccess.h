#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qeb {

// What the sensor link needs of the sensor card's driver to read the chip version before it
// starts the daemon: find the first card, open it, map its register block, read and write
// 32-bit registers, and reset its PCI configuration after an electrostatic discharge.
class CardAccess {
public:
    virtual ~CardAccess() = default;

    // Finds the first card; false and the reason (a log line) when there is none.
    virtual bool find(std::wstring& failure) = 0;
    virtual bool open() = 0;
    virtual bool mapRegisters() = 0;
    virtual uint32_t readRegister(uint32_t offset) = 0;
    virtual void writeRegister(uint32_t offset, uint32_t value) = 0;
    virtual bool resetPciConfig() = 0;
    virtual void close() = 0;

    // The machine's card. With KESTRANE_CARD=none there is none.
    static std::unique_ptr<CardAccess> system();
};

} // namespace qeb
