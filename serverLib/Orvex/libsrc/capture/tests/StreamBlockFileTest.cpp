#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"

#include <gtest/gtest.h>

#include <cstdio>

// A message whose body fails leaves no trace: the block stays whole and the count unchanged.
TEST(StreamBlockFile, AFailedMessageIsCutOffAndTheBlockStaysWhole)
{
    TempFolder dir;
    const auto tmp = dir.file("s.tmp");
    {
        StreamBlockFile block(tmp.string());
        ASSERT_TRUE(block.isOpen());
        EXPECT_FALSE(block.addMessage(1, [](FILE*) { return true; })); // no init block yet
        ASSERT_TRUE(block.writeInit([](FILE* f) { return std::fwrite("ab", 1, 2, f) == 2; }));
        EXPECT_FALSE(block.writeInit(nullptr)); // only once
        ASSERT_TRUE(block.addMessage(7, [](FILE* f) { return std::fputc('m', f) != EOF; }));
        EXPECT_FALSE(block.addMessage(8, [](FILE* f) { std::fwrite("partial", 1, 7, f); return false; }));
        ASSERT_TRUE(block.addMessage(9, [](FILE*) { return true; })); // empty payload
        EXPECT_EQ(block.messageCount(), 2u);
        EXPECT_EQ(block.size(), 4u + 2 + 4 + (8 + 1) + 8);

        const auto out = dir.file("out.bin");
        FILE* capture = std::fopen(out.c_str(), "wb");
        ASSERT_NE(capture, nullptr);
        ASSERT_TRUE(block.appendTo(capture, 0x706));
        std::fclose(capture);
        const std::vector<uint8_t> expected = {
            0x06, 0x07, 0, 0, 27, 0, 0, 0, // stream id, block size
            2, 0, 0, 0, 'a', 'b',          // init block
            2, 0, 0, 0,                    // message count, written at the end
            7, 0, 0, 0, 1, 0, 0, 0, 'm',   // the first message
            9, 0, 0, 0, 0, 0, 0, 0,        // the empty one
        };
        EXPECT_EQ(readBytes(out), expected);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp)); // removed with its owner
}

// A block file left behind is taken up to its last whole message; zeros the file system left in
// place of messages are no messages of time 0 but bytes told as unreadable, and a file of zeros
// is refused.
TEST(StreamBlockFile, ReopenKeepsWholeMessagesAndRefusesZeros)
{
    // Init "ab", count 0, then messages (time 7, "m") and (time 9, "nn"): 6 + 4 + 9 + 10 bytes.
    const std::vector<uint8_t> written = {2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 'm',
                                          9, 0, 0, 0, 2, 0, 0, 0, 'n', 'n'};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool taken;
        uint32_t messages;
        uint64_t size;
        uint64_t unreadable;
    };
    std::vector<uint8_t> cut = written;
    cut.resize(written.size() - 1);
    std::vector<uint8_t> zeroTail = written;
    zeroTail.resize(written.size() + 64, 0);
    std::vector<uint8_t> zeroedSecond = written;
    std::fill(zeroedSecond.begin() + 19, zeroedSecond.end(), 0);
    const Case cases[] = {
        {"whole", written, true, 2, written.size(), 0},
        {"last message cut short", cut, true, 1, 19, 0},
        {"zeros after the messages", zeroTail, true, 2, written.size(), 64},
        {"second message zeroed", zeroedSecond, true, 1, 19, 10},
        {"all zeros", std::vector<uint8_t>(4096, 0), false, 0, 0, 0},
        {"no whole init block", {9, 0, 0, 0, 'a'}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const auto path = dir.file("b.dat");
        writeBytes(path, c.bytes);
        uint64_t unreadable = 99;
        auto block = StreamBlockFile::reopen(path.string(), &unreadable);
        ASSERT_EQ(block != nullptr, c.taken);
        if (!block) {
            EXPECT_TRUE(std::filesystem::exists(path)) << "a refused file is left where it was";
            continue;
        }
        EXPECT_EQ(block->messageCount(), c.messages);
        EXPECT_EQ(block->size(), c.size);
        EXPECT_EQ(unreadable, c.unreadable);
        EXPECT_EQ(block->lastTime(), c.messages == 2 ? 9u : 7u);
    }
}
