#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

// One call of an engine batch as the engine received it: the program it runs (the first word of
// the code loaded before it), its configuration words and the words each input port received.
// The runner fills the output ports the batch then reads back.
struct EngineJob {
    using Port = std::pair<uint32_t, std::vector<uint32_t>>;  // port (address less base and mark), words
    int index = 0;            // place in the batch, from 0
    uint32_t program = 0;     // first code word
    std::vector<uint32_t> config;
    std::vector<Port> in;
    std::vector<Port> out;
    bool ran = false;

    std::vector<uint32_t>* input(uint32_t port);
    std::vector<uint32_t>& output(uint32_t port);  // made empty when missing
};

// The DSP engine as the DMA controller reaches it (address spaces 2 and 3). Engine addresses
// carry their block in the top byte: 0x80/0x81 code memory (bit 24 a start mark), 0x90
// configuration words, 0x8C the batch's end register; other blocks are data ports, which take
// and give streams (bit 24 marks a stream that starts the next call). 0x880001E0 and
// 0x890001E0 are the memory test's two parameter blocks.
//
// A batch: code and configuration arrive first (a configuration frame starts a call), then the
// calls' input streams, then their outputs are read. The engine's programs are opaque microcode;
// a call runs through the runner, which gets what was transferred. A call runs when its outputs
// are first read, or at the latest when the end register is read. The runner must not reach the
// card: it runs inside a transfer.
//
// The memory test: parameters written to 0x880001E0 start the pattern pass (each word read from
// the 0x85 port is the next pattern word), parameters written to 0x890001E0 the verifying pass
// (each word written to the 0x84 port is compared with the pattern in the same order, and every
// mismatch counts into the failure register).
class EngineModel {
public:
    using Runner = std::function<void(EngineJob& job)>;

    // The pattern word the test writes as its k-th word: an address-like count mixed so that
    // neighbouring words differ in many bits, bit 0 always clear.
    static uint32_t testPattern(uint32_t k) { return (k * 0x9E3779B1u ^ 0xA5A5A5A4u) & ~1u; }
    static constexpr uint32_t kEndRegister = 0x8C000000;

    void reset();
    void setRunner(Runner runner) { runner_ = std::move(runner); }
    // The first descriptor of a transfer names its engine address: streams start there.
    void beginTransfer(uint32_t address, bool write);
    // False when the address lies in no engine block.
    bool read(uint32_t address, uint32_t* word);
    bool write(uint32_t address, uint32_t word);
    // n words at address, address + 4, ... as read/write would take them one by one; a data
    // port's stream moves in one go. Returns the words taken.
    uint32_t readRun(uint32_t address, uint32_t n, uint32_t* words);
    uint32_t writeRun(uint32_t address, uint32_t n, const uint32_t* words);

    uint32_t testFailures() const { return failures_; }
    uint32_t codeWords() const { return codeWords_; }      // code-memory words written
    uint32_t configWords() const { return configWords_; }  // configuration words written
    uint32_t batches() const { return batches_; }          // end registers read
    // The calls of the last finished batch, as they were received and run.
    const std::vector<EngineJob>& lastBatch() const { return last_; }

private:
    enum class Pass : uint8_t { None, Pattern, Verify };
    void runUpTo(int index);
    // Whether every word of the run reaches a data port's stream (no other block, no test pass).
    bool streamRun(uint32_t address, uint32_t n, bool write) const;

    Runner runner_;
    Pass pass_ = Pass::None;
    uint32_t index_ = 0;  // words of the current test pass so far
    uint32_t failures_ = 0;
    uint32_t codeWords_ = 0;
    uint32_t configWords_ = 0;
    uint32_t batches_ = 0;
    uint32_t program_ = 0;        // first word of the code loaded last
    bool codeStart_ = false;      // the next code word is a program's first
    std::vector<EngineJob> jobs_;
    std::vector<EngineJob> last_;
    int inJob_ = -1, outJob_ = -1;                 // the calls the current streams belong to
    std::vector<uint32_t>* inStream_ = nullptr;    // where written port words go
    const std::vector<uint32_t>* outStream_ = nullptr;  // where read port words come from
    size_t outAt_ = 0;
};

}  // namespace platform
