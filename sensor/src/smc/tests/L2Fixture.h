#pragma once
// SMC L2 on the daemon kernel and a virtual-clock card: component 5 collects what would go to
// NSI clients, component 9 stands for SMC L2 as the owner of its messages.

#include "sensor/src/kernel/tests/KernelFixture.h"
#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/smc/smc_create.h"

#include "platform/card/SimulatedCard.h"

#include <cstdint>
#include <memory>
#include <vector>

// One record that reached the NSI component.
struct L2Sent {
    uint32_t msgId;             // 0x502 reply, 0x503 data record
    uint32_t conn;              // connection id from the head room
    std::vector<uint8_t> data;  // the record as sent
    uint16_t type() const { return static_cast<uint16_t>(data[2] << 8 | data[3]); }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(data[at] << 8 | data[at + 1]); }
    uint32_t u32(size_t at) const
    {
        return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    }
};

class L2Fixture : public KernelTest {
public:
    // The engine made for this test.
    smcEngine_t& engine() const { return *made; }

protected:
    void SetUp() override;
    void TearDown() override;
    // What the engine is given; fixtures add their pieces.
    virtual smcEngineIf_t engineInterface() { return smcEngineIf_t{}; }

    // A request as NSI delivers it to a module: header in host order, body big-endian.
    uint32_t request(uint32_t conn, uint16_t type, const std::vector<uint8_t>& body);
    // Runs a request through a handler and returns what it sent.
    std::vector<L2Sent> run(void (*handler)(smcEngine_t& engine, uint32_t hMsg), uint32_t hMsg);

    static std::vector<L2Sent>& sent();

    std::shared_ptr<platform::SimulatedCard> card;
    halOwner_t chip;                         // the chip layer the engine is given
    std::unique_ptr<halsBlocks_t> blocks;    // the chip blocks the engine is given
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing the engine is given
    smcEngineOwner_t made;                   // the engine
};

// Big-endian body builders.
void putBe16(std::vector<uint8_t>& v, uint16_t x);
void putBe32(std::vector<uint8_t>& v, uint32_t x);
