#pragma once
// The scheduler driving the real chip layer of a virtual-clock card that renders the default
// scene: the records the daemon composes (chip layer, blocks, dwell processing, call manager,
// radio control, engine), the card brought up and both radios registered. run() stands for the
// interrupt thread and a minimal SMC L2. Fatal errors throw ChipEngineStop.

#include "platform/card/SimulatedCard.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/SmcStack.h"
#include "sensor/src/smc/smc_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct ChipEngineStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ChipEngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What the engine is given: the buffers' need for blocks and tables from the heap, so
    // every run is the same. Fixtures add their plug-ins.
    virtual smcEngineIf_t engineInterface();
    // One finished dwell before it is released: receiver events, statistics, end-of-dwell.
    virtual void processDwell(smc0dwell_t* d);

    // Runs the card and the interrupt thread for `ticks`; every finished dwell is processed and
    // released, and cancelled schedules without references are released.
    void run(uint64_t ticks);

    smcEngine_t& engine() const { return layers->engine(); }

    std::unique_ptr<SmcStack> layers;  // the daemon's layers and engine
    std::shared_ptr<platform::SimulatedCard> card;
    std::vector<std::string> log;  // the chip layer's log lines
    smc1sched_t sched{};           // a schedule the test may add (its tables are freed)
    int processed = 0;             // statistics dwells processed
    uint32_t firstCF = 0;          // the first finished dwell's centre
};
