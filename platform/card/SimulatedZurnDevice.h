#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/card/RegisterBus.h"
#include "platform/card/SimulatedCard.h"
#include "platform/card/ZurnDevice.h"

namespace platform {

// The driver for the simulated card: decodes the requests field by field and places DMA
// memory in the process for the card to reach.
class SimulatedZurnDevice : public ZurnDevice, private RegisterBus {
public:
    explicit SimulatedZurnDevice(std::shared_ptr<SimulatedCard> card);
    ~SimulatedZurnDevice() override;

    uint32_t ioControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
                       uint32_t* returned) override;
    RegisterBus& registers() override { return *this; }
    bool present() const override { return !card_->removed(); }
    void setEngineRunner(EngineModel::Runner runner) override { card_->setEngineRunner(std::move(runner)); }

    SimulatedCard& card() { return *card_; }

    // The card that ZurnDevice::open() finds in this process; made from the environment
    // (CardOptions::fromEnvironment) on first use unless a test installed one.
    static std::shared_ptr<SimulatedCard> processCard();
    static void setProcessCard(std::shared_ptr<SimulatedCard> card);
    // Why the process card runs on a noise-only scene (file and line), or empty.
    static std::string sceneError();

private:
    uint32_t read32(uint32_t offset) override { return card_->read32(offset); }
    void write32(uint32_t offset, uint32_t value) override { card_->write32(offset, value); }
    void readRun(uint32_t offset, uint32_t* out, uint32_t count) override { card_->readRun(offset, out, count); }
    void releaseChipMemory(uint32_t address, uint32_t bytes) override { card_->releaseChipMemory(address, bytes); }

    uint32_t mapping(std::span<uint8_t> out, uint32_t* returned);
    uint32_t waitIntr(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned);
    uint32_t translate(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned);
    uint32_t getDmaBuf(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned);

    std::shared_ptr<SimulatedCard> card_;
    uint64_t pendingStart_ = 0;  // DMA memory being placed: first address
    uint32_t pendingBytes_ = 0;  // its size
    uint32_t pendingPlaced_ = 0; // bytes placed so far
};

}  // namespace platform
