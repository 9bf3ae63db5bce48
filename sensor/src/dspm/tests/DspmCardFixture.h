#pragma once
// A started chip on a virtual-clock card and a call manager on it: the memory test's and the
// engine batches' tests run the card's DMA and its engine as the daemon does.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"

namespace dspmcard {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::vector<std::string>* logSink;

class DspmCardFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (made)
            dspm_Destroy();
        if (hal)
            zurnClose(*hal);
        SimulatedZurnDevice::setProcessCard(nullptr);
        hal.reset();
    }
    // A started chip on a card with `badCells`, and a call manager on it with `mode`.
    void start(std::vector<uint32_t> badCells, uint8_t mode) {
        logSink = &log;
        halIf_t ifs;
        ifs.env.log = [](const char*, int, const std::string& t) { logSink->push_back(t); };
        ifs.env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        hal = hal_Create(ifs);
        CardOptions o;
        o.virtualClock = true;
        o.badCells = std::move(badCells);
        card = std::make_shared<SimulatedCard>(o);
        SimulatedZurnDevice::setProcessCard(card);
        zurnBringUp(*hal);
        zurnRegs(*hal)->write32(0x010, 0);
        zurnRegs(*hal)->write32(0x010, 32);
        hal->regs = zurnRegs(*hal);
        hal->halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_Init(*hal);
        dspm_Create({}, *hal);
        made = true;
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = mode;
        dspm_Init(dspm_Ctx());
    }
    // The scheduler's first run starts the test; the card's DMA runs it and its completion
    // interrupt brings the scheduler back. Returns the fatal stop's text, or "".
    std::string runTest() {
        try {
            int sr = wrap_Lock(*hal, "test");
            dspm_Sched(dspm_Ctx());
            wrap_Unlock(*hal, sr);
            // After the test the engine's code goes to chip memory (channel 2) before anything else.
            auto settled = [] { return (dspm_Ctx().dspm_MemTestMode & 0x40) && dspm_Ctx().dspm.engState != 2; };
            for (int k = 0; k < 2000 && !settled(); ++k) {
                card->advance(hals0tmr_UsToTicks(*hal, 1000));
                sr = wrap_Lock(*hal, "wrap_irqThread");
                hals0misc_Isr(*hal);
                wrap_Unlock(*hal, sr);
            }
        } catch (const Fatal& f) {
            return f.what();
        }
        return "";
    }
    std::string testLine() const {
        for (const auto& l : log)
            if (l.rfind("SDRAM TEST:", 0) == 0)
                return l;
        return "";
    }
    halOwner_t hal;
    std::shared_ptr<SimulatedCard> card;
    std::vector<std::string> log;
    bool made = false;
};

}  // namespace dspmcard
