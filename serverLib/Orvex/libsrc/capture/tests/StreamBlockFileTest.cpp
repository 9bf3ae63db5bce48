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
