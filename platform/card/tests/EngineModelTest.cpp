#include "platform/card/EngineModel.h"

#include <gtest/gtest.h>

#include <vector>

using platform::EngineJob;
using platform::EngineModel;

namespace {

// One access of a script: n words at an address, written (from `base` up) or read.
struct Access {
    uint32_t address;
    uint32_t n;
    bool write;
    bool begin;             // the first descriptor of a transfer
    bool pattern = false;   // writes the test pattern with its fourth word wrong
};

struct Outcome {
    std::vector<uint32_t> read;
    std::vector<EngineJob> jobs;
    uint32_t failures = 0;
    uint32_t code = 0, config = 0;
};

// The runner doubles each input word into the first output port.
Outcome play(const std::vector<Access>& script, bool runs) {
    EngineModel e;
    e.reset();
    e.setRunner([](EngineJob& job) {
        std::vector<uint32_t>& out = job.output(0x08000180);
        for (const auto& [port, words] : job.in)
            for (uint32_t w : words)
                out.push_back(2 * w + port);
    });
    Outcome o;
    uint32_t next = 1;
    for (const Access& a : script) {
        if (a.begin)
            e.beginTransfer(a.address, a.write);
        std::vector<uint32_t> w(a.n);
        if (a.write) {
            for (uint32_t& x : w)
                x = next++;
            if (a.pattern)
                for (uint32_t k = 0; k < a.n; ++k)
                    w[k] = EngineModel::testPattern(k) ^ (k == 3 ? 1u : 0u);
            if (runs) {
                EXPECT_EQ(e.writeRun(a.address, a.n, w.data()), a.n);
            } else {
                for (uint32_t k = 0; k < a.n; ++k)
                    EXPECT_TRUE(e.write(a.address + 4 * k, w[k]));
            }
        } else {
            if (runs) {
                EXPECT_EQ(e.readRun(a.address, a.n, w.data()), a.n);
            } else {
                for (uint32_t k = 0; k < a.n; ++k)
                    EXPECT_TRUE(e.read(a.address + 4 * k, &w[k]));
            }
            o.read.insert(o.read.end(), w.begin(), w.end());
        }
    }
    o.jobs = e.lastBatch();
    o.failures = e.testFailures();
    o.code = e.codeWords();
    o.config = e.configWords();
    return o;
}

}  // namespace

// Runs of words reach the engine exactly as the same words one at a time: streams into and out of
// the data ports (beyond what a call gave, too), and the blocks that take words one by one.
TEST(EngineModelTest, RunsMatchWordsOneAtATime) {
    const std::vector<std::vector<Access>> scripts = {
        // Two calls: code, configuration, marked and unmarked input streams, outputs read past
        // their end, then the end register.
        {{0x81000800, 8, true, true},
         {0x90000000, 6, true, true},
         {0x90000000, 2, true, true},
         {0x85000200, 40, true, true},
         {0x84000200, 5, true, true},
         {0x85000200, 7, true, true},
         {0x89000180, 30, false, true},
         {0x88000180, 4, false, false},
         {0x89000180, 20, false, true},
         {0x8C000000, 1, false, true}},
        // The memory test (its parameters first in a run that starts before them): pattern words
        // read, then verified with one wrong.
        {{0x880001D8, 6, true, true},
         {0x85000000, 16, false, true},
         {0x880001E0, 2, true, true},
         {0x85000000, 16, false, true},
         {0x890001E0, 2, true, true},
         {0x84000000, 16, true, true, true}},
        // Words beyond the engine's blocks are refused in both.
        {{0x90000000, 1, true, true}, {0x84000000, 3, true, true}, {0x8C000000, 1, false, true}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE(s);
        const Outcome a = play(scripts[s], false), b = play(scripts[s], true);
        EXPECT_EQ(a.read, b.read);
        EXPECT_EQ(a.failures, b.failures);
        EXPECT_EQ(a.code, b.code);
        EXPECT_EQ(a.config, b.config);
        ASSERT_EQ(a.jobs.size(), b.jobs.size());
        for (size_t j = 0; j < a.jobs.size(); ++j) {
            EXPECT_EQ(a.jobs[j].program, b.jobs[j].program);
            EXPECT_EQ(a.jobs[j].config, b.jobs[j].config);
            EXPECT_EQ(a.jobs[j].in, b.jobs[j].in);
            EXPECT_EQ(a.jobs[j].out, b.jobs[j].out);
        }
    }
    // The first script's streams did arrive, and the second found its wrong word.
    const Outcome first = play(scripts[0], true);
    ASSERT_EQ(first.jobs.size(), 2u);
    EXPECT_EQ(first.jobs[0].in.at(0).second.size(), 45u);
    EXPECT_EQ(play(scripts[1], true).failures, 1u);
}
