/*
 * Exercises the trace mainly through the files it leaves: a test makes its own BTraceLogSingleton
 * inside a ConsoleEnvironment, writes through BTraceLog, closes the trace and compares the decoded
 * text. Closing comes first because entries may sit in the stdio buffer until the destructor has
 * added its banner and closed the file. Only the last test uses the process's trace, and it
 * releases it again.
 */
#include "kestrane/src/trace/BTraceLog.h"

#include "common/TextCodec.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/SettingsText.h"
#include "kestrane/src/trace/BTraceLogSingleton.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class BTraceLogTest : public ::testing::Test {
protected:
    // The file's text after the byte-order mark, read once the trace is closed.
    std::wstring closeAndRead(std::unique_ptr<BTraceLogSingleton>& trace, const fs::path& file, bool* bom = nullptr) {
        trace.reset();
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const bool hasBom = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                            static_cast<unsigned char>(bytes[1]) == 0xFE;
        if (bom) *bom = hasBom;
        // Without a mark nothing is skipped, so the text of a rolled file starts at its first
        // character.
        const std::size_t skip = hasBom ? 2 : 0;
        return common::TextCodec::fromUtf16le(bytes.data() + skip, bytes.size() - skip);
    }

    // Must stay declared before file_, whose initialiser asks it for the logs folder.
    ConsoleEnvironment env_;
    fs::path file_ = env_.logsFolder() / "BVConsole.txt";
};

TEST_F(BTraceLogTest, EntriesCarryTimeTickAndTextWithCrLf) {
    auto trace = std::make_unique<BTraceLogSingleton>();
    BTraceLog(1, trace::kStartup, *trace).Printf(L"one %d\ntwo %ls\n", 1, L"\u00e9");
    bool bom = false;
    const std::wstring text = closeAndRead(trace, file_, &bom);
    EXPECT_TRUE(bom);
    const std::size_t at = text.find(L"one 1\r\ntwo \u00e9\r\n");
    ASSERT_NE(at, std::wstring::npos);
    EXPECT_TRUE(testing_text::hasEntryPrefix(text, at)) << common::TextCodec::toUtf8(text);
    EXPECT_NE(text.find(L" \r\n ============================================ \r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"============================================ \r\n Log ended at time:  "), std::wstring::npos);
}

TEST_F(BTraceLogTest, LevelsCategoriesAndTheSwitchDecideWhatIsWritten) {
    struct Case {
        std::uint32_t enabled, level, mask;
        std::uint32_t category;
        bool written;
    };
    // A case is written when enabled is non-zero, level 1 reaches the minimum and the category
    // shares a bit with the mask. A minimum of 0x101 is kept as 1, so level 1 passes; uncut it
    // would be 257 and block.
    const Case cases[] = {
        {1, 1, 0xFFFFFFFF, trace::kSession, true},
        {1, 2, 0xFFFFFFFF, trace::kStartup, false}, // every statement is level 1
        {1, 1, 4, trace::kStartup, true},
        {1, 1, 4, trace::kBandChannel, false},
        {1, 1, 0x104, trace::kBandChannel, false},  // only the low 8 bits of the mask count
        {1, 0x101, 0xFF, trace::kStartup, true},    // nor of the level
        {0, 1, 0xFFFFFFFF, trace::kStartup, false},
    };
    for (const Case& c : cases) {
        BTraceLogSingleton trace;
        trace.SetEnabled(c.enabled);
        trace.SetMinimumLevel(c.level);
        trace.SetCategoryMask(c.mask);
        EXPECT_EQ(BTraceLog(1, c.category, trace).IsEnabled(), c.written)
            << c.enabled << " " << c.level << " " << c.mask << " " << c.category;
    }
}

TEST_F(BTraceLogTest, HexDumpsBreakAfterFortyBytes) {
    auto trace = std::make_unique<BTraceLogSingleton>();
    // 80 bytes fill two lines exactly, so the dump's closing line feed stands alone and the
    // expected text ends in two CR LF.
    std::vector<std::uint8_t> bytes(80);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    BTraceLog(1, trace::kSnmp, *trace).HexDump(L"eighty\n", bytes.data(), bytes.size());
    BTraceLog(1, trace::kSnmp, *trace).HexDump(L"none", nullptr, 0);
    const std::wstring text = closeAndRead(trace, file_);
    std::wstring first, second;
    // The expected digits are looked up, not printed with the call the dump uses: 26 gives 1 and
    // a, hence "1a ".
    for (int i = 0; i < 40; ++i) first += common::TextCodec::fromUtf8(std::string(1, "0123456789abcdef"[i / 16]) +
                                                                       std::string(1, "0123456789abcdef"[i % 16]) + " ");
    for (int i = 40; i < 80; ++i) second += common::TextCodec::fromUtf8(std::string(1, "0123456789abcdef"[i / 16]) +
                                                                        std::string(1, "0123456789abcdef"[i % 16]) + " ");
    EXPECT_NE(text.find(L"): eighty\r\n" + first + L"\r\n" + second + L"\r\n\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"): none\r\n"), std::wstring::npos);
}

TEST_F(BTraceLogTest, LongEntriesAreCutAndWritersOnThreadsNeverInterleave) {
    auto trace = std::make_unique<BTraceLogSingleton>();
    const std::wstring longText(5000, L'x');
    // The format has no line feed, so the next entry's prefix follows the cut text on the same
    // line.
    BTraceLog(1, trace::kLocp, *trace).Printf(L"%ls", longText.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&trace, t] {
            for (int i = 0; i < 200; ++i) {
                BTraceLog(1, trace::kSnmp, *trace).Printf(L"thread %d entry %d end\n", t, i);
            }
        });
    }
    // The writers must be done before closeAndRead deletes the trace they point to.
    for (auto& t : threads) t.join();
    const std::wstring text = closeAndRead(trace, file_);
    EXPECT_NE(text.find(std::wstring(4095, L'x')), std::wstring::npos);
    EXPECT_EQ(text.find(std::wstring(4096, L'x')), std::wstring::npos);
    // Every entry whole on its own line: prefix, message, line end.
    int entries = 0;
    for (std::size_t at = text.find(L"thread "); at != std::wstring::npos; at = text.find(L"thread ", at + 1)) {
        const std::size_t end = text.find(L"\r\n", at);
        ASSERT_TRUE(testing_text::hasEntryPrefix(text, at));
        ASSERT_NE(end, std::wstring::npos);
        EXPECT_EQ(text.compare(end - 4, 4, L" end"), 0);
        // A second message before the line end would mean mixed entries. For the last entry find
        // gives npos, the largest value, which is not below end.
        EXPECT_EQ(text.find(L"thread ", at + 1) < end, false);
        ++entries;
    }
    EXPECT_EQ(entries, 800);
}

TEST_F(BTraceLogTest, TheFileRollsOverBeyondItsLimitAndTheNewOneHasNoBanner) {
    auto trace = std::make_unique<BTraceLogSingleton>();
    const std::wstring chunk(4000, L'y');
    BTraceLog writer(1, trace::kStartup, *trace);
    // About 8 kB an entry: the file passes 10,000,000 bytes after some 1,250 entries, and the
    // entry after that starts the new file.
    int entries = 0;
    // The old file appears during the Printf whose Write rolled, so the loop ends with that
    // entry's text at the head of the new file. The bound of 2,000 stops the test if no roll
    // happens.
    while (!fs::exists(env_.logsFolder() / "BVConsole1.txt")) {
        writer.Printf(L"%ls\n", chunk.c_str());
        ASSERT_LT(++entries, 2000);
    }
    // An entry is 4,002 characters, or 8,004 bytes, plus its prefix, so the limit is passed a
    // little before 1,250.
    EXPECT_GT(entries, 1200);
    writer.Printf(L"after the roll\n");
    bool bom = true;
    const std::wstring text = closeAndRead(trace, file_, &bom);
    EXPECT_FALSE(bom);
    EXPECT_EQ(text.rfind(chunk + L"\r\n", 0), 0u) << "the message, not its time, starts the new file";
    EXPECT_NE(text.find(L"): after the roll\r\n"), std::wstring::npos);
    EXPECT_GT(fs::file_size(env_.logsFolder() / "BVConsole1.txt"), BTraceLogSingleton::kRollOverBytes);
}

TEST_F(BTraceLogTest, TenStartsKeepNineOlderFiles) {
    // Eleven starts, 0 to 10: the last writes BVConsole.txt, start 9 ends up in BVConsole1.txt and
    // start 1 in BVConsole9.txt, while start 0 is dropped. Each trace closes at the end of its
    // pass, before the next one rolls the files.
    for (int start = 0; start < 11; ++start) {
        BTraceLogSingleton trace;
        BTraceLog(1, trace::kStartup, trace).Printf(L"start %d\n", start);
    }
    EXPECT_FALSE(fs::exists(env_.logsFolder() / "BVConsole10.txt"));
    std::ifstream in(env_.logsFolder() / "BVConsole9.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The line end in the search keeps "start 10" from matching.
    EXPECT_NE(common::TextCodec::fromUtf16le(bytes.data(), bytes.size()).find(L"start 1\r\n"), std::wstring::npos);
}

TEST_F(BTraceLogTest, WritersBeforeTheTraceExistsWriteNothing) {
    // Its sink is null from construction, so it stays silent even after Instance() has created the
    // trace.
    BTraceLog early(1, trace::kStartup);
    EXPECT_FALSE(early.IsEnabled());
    early.Printf(L"lost\n");
    BTraceLogSingleton::Instance();
    EXPECT_TRUE(BTraceLog(1, trace::kStartup).IsEnabled());
    BTraceLogSingleton::Release();
    EXPECT_EQ(BTraceLogSingleton::Existing(), nullptr);
}

} // namespace
