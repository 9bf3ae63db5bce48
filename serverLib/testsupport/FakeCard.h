/*
 * Replays scripted outcomes through the card access interface in place of hardware. Each
 * successful mapRegisters call takes the next version reading, and readRegister answers from it
 * until the next mapping. The State is shared, so a test can set failures beforehand and read the
 * counters afterwards, even when the card object is gone.
 */
#pragma once

#include "serverLib/Qeb/local/CardAccess.h"
#include "serverLib/Qeb/local/ZUrNCardDetector.h"

#include <atomic>
#include <memory>
#include <vector>

// A card whose chip-version readings are scripted: one reading per detection attempt, the
// last one repeated. A reading of all ones reads all ones at the signature too, as a card
// upset by a discharge does.
class FakeCard : public qeb::CardAccess {
public:
    struct State {
        bool present = true;
        bool openFails = false;
        bool mapFails = false;
        bool resetFails = false;
        uint32_t signature = qeb::ZUrNCardDetector::signature;
        // Must hold at least one reading, because mapRegisters indexes up to size() - 1.
        std::vector<uint32_t> readings{0x00030102};
        // The counters are atomic but the other fields are plain, so set those before another
        // thread uses the card.
        std::atomic<unsigned> attempts{0};
        std::atomic<unsigned> resets{0};
        std::atomic<unsigned> controlWrites{0};
        uint32_t lastControl = 0;
    };

    explicit FakeCard(std::shared_ptr<State> state) : s_(std::move(state)) {}

    bool find(std::wstring& failure) override
    {
        if (!s_->present)
            failure = L"SetupDiEnumDeviceInterfaces failed on ZUrN GUID";
        return s_->present;
    }
    bool open() override { return !s_->openFails; }
    bool mapRegisters() override
    {
        if (s_->mapFails)
            return false;
        // With two readings A and B, successive attempts see A, B, B. A failed mapping returns
        // earlier and uses up no reading.
        current_ = s_->readings[std::min<size_t>(s_->attempts++, s_->readings.size() - 1)];
        return true;
    }
    uint32_t readRegister(uint32_t offset) override
    {
        if (offset == qeb::ZUrNCardDetector::offsetSignature)
            return current_ == qeb::ZUrNCardDetector::esdVersion ? current_ : s_->signature;
        return offset == 0 ? current_ : 0;
    }
    void writeRegister(uint32_t offset, uint32_t value) override
    {
        if (offset == qeb::ZUrNCardDetector::offsetControl) {
            ++s_->controlWrites;
            s_->lastControl = value;
        }
    }
    bool resetPciConfig() override
    {
        ++s_->resets;
        return !s_->resetFails;
    }
    void close() override {}

private:
    std::shared_ptr<State> s_;
    uint32_t current_ = 0;
};
