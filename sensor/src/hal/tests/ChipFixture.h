#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/hal/hal.h"

// A chip layer on a virtual-clock card: card open, 40 MHz conversion, lock and timers up.
namespace chipfixture {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;
namespace reg = platform::cardreg;

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::vector<std::string> fired;

inline void record(hals0tmr_t* t) {
    fired.push_back(std::to_string(t->User) + (t->State == hals0tmr_state_cancel ? "c" : ""));
}

// Makes a virtual-clock card the process's card, opens it in chip layer `hal` and brings up the
// lock and timers for the 40 MHz radio (fftDiv 1, SampleRate 160, fftMult 1).
inline void openCard(halCtx_t& hal, CardOptions o, std::shared_ptr<SimulatedCard>& card) {
    o.virtualClock = true;
    card = std::make_shared<SimulatedCard>(o);
    SimulatedZurnDevice::setProcessCard(card);
    ASSERT_EQ(zurnOpen(hal), 1);
    hal.regs = zurnRegs(hal);
    hal.halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    wrap_LockInit(hal);
    hals0tmr_Init(hal);
}

// A fresh chip layer with `ifs` on a virtual-clock card, made into `hal`.
inline void openChip(const halIf_t& ifs, CardOptions o, std::shared_ptr<SimulatedCard>& card, halOwner_t& hal) {
    hal = hal_Create(ifs);
    openCard(*hal, o, card);
}

// Closes the card and ends chip layer `hal` (none: nothing to end).
inline void closeCard(halOwner_t& hal) {
    if (hal)
        zurnClose(*hal);
    SimulatedZurnDevice::setProcessCard(nullptr);
    hal.reset();
}

class ChipFixture : public ::testing::Test {
protected:
    void SetUp() override { start(CardOptions{}); }
    // A fresh chip layer on a card made with `o`.
    void start(CardOptions o) {
        closeCard(hal);
        ASSERT_NO_FATAL_FAILURE(openChip(chipInterface(), o, card, hal));
        fired.clear();
    }
    void TearDown() override { closeCard(hal); }
    // What the chip layer is given: logs into `log`, fatal errors throw; fixtures add theirs.
    virtual halIf_t chipInterface() {
        halIf_t ifs;
        ifs.env.log = [this](const char*, int, const std::string& t) { log.push_back(t); };
        ifs.env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        return ifs;
    }
    // What the interrupt thread does for a timer cause.
    void serviceInterrupt() {
        int sr = wrap_Lock(*hal, "wrap_irqThread");
        if (card->read32(reg::kIrqCause) & reg::kIfTimer)
            hals0tmr_Process(*hal);
        wrap_Unlock(*hal, sr);
    }
    template <class F>
    std::string fatalOf(F fn) {
        try {
            fn();
        } catch (const Fatal& f) {
            return f.what();
        }
        return "";
    }
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    halOwner_t hal;  // the chip layer made for the test
    std::shared_ptr<SimulatedCard> card;
    std::vector<std::string> log;
};


}  // namespace chipfixture
