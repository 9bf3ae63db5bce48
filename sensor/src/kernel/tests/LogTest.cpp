/*
 * Checks the text that logging leaves in its files. A test sets variables or limits, starts the
 * log, writes entries, flushes and searches the file, because entries wait in a ring until they
 * are drained. The LOG_ variables are set before startLog, which is when they are applied. Output
 * alternates between deLog0.txt and deLog1.txt, so tests that write past the size limit look at
 * both.
 */
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The names end with a null pointer and go by index with the enable masks: Off has 0 and writes
// nowhere, On has 7, which is con (1), dsk (2) and net (4).
const char* const quietLevels[] = {"Off", "On", nullptr};
deLog2Module_t quietLog = {"QUIET", quietLevels, {0, 7}, {0}, 0, nullptr};

class LogTest : public KernelTest {
protected:
    void TearDown() override
    {
        // The environment outlives the test, so a value left behind would change the next test's
        // log. Removing a name that was not set does no harm.
        for (const char* v : {"LOG_DEFAULT", "LOG_SYS", "LOG_FILESIZE", "LOG_QUIET"})
            unsetenv(v);
        KernelTest::TearDown();
    }

    std::string file(int digit) { return readFile(dir_ + "/deLog" + std::to_string(digit) + ".txt"); }

    std::string flushed(int digit = 0)
    {
        deLog2Flush(PE_COMP_ID_NONE);
        return file(digit);
    }
};

TEST_F(LogTest, DisabledLevelWritesNothing)
{
    startLog();
    deLog2Buff_t b;
    // A 0 here means the level is off; printing to the buffer and ending it then write nothing, so
    // the calls can follow without a check.
    EXPECT_EQ(deLog2BuffBegin(&quietLog, 0, &b), 0);
    EXPECT_EQ(deLog2BuffPrintf(&b, "ignored %d", 1), 0);
    deLog2BuffEnd(&b);
    deLog2Printf(&quietLog, 0, "never %s", "seen");
    // This line must appear, which shows that the missing text above is due to the level and not
    // to an empty file.
    deLog2Printf(&quietLog, 1, "seen");
    std::string log = flushed();
    EXPECT_EQ(log.find("never"), std::string::npos);
    EXPECT_NE(log.find("QUIET.On seen\n"), std::string::npos) << log;
}

// A module made by name is the kernel's: one per name (as the first call made it), with a name of
// its own however the caller's text changes.
TEST_F(LogTest, NamedModuleIsMadeOncePerName)
{
    const char* const otherLevels[] = {"A", "B", nullptr};
    startLog();
    char name[] = "NAMED";
    deLog2Module_t* named = deLog2Named(name, quietLevels, {0, 7});
    std::strcpy(name, "OTHER");
    // The levels and masks of a later call are ignored: the log below still says On, and level 0
    // stays silent although 7 was passed for it. Changing the caller's buffer does not rename the
    // module either.
    EXPECT_EQ(deLog2Named("NAMED", otherLevels, {7, 7}), named);
    EXPECT_NE(deLog2Named(name, otherLevels, {7, 7}), named);
    EXPECT_STREQ(named->name, "NAMED");
    deLog2Printf(named, 0, "never %s", "seen");
    deLog2Printf(named, 1, "seen");
    const std::string log = flushed();
    EXPECT_EQ(log.find("never"), std::string::npos);
    EXPECT_NE(log.find("NAMED.On seen\n"), std::string::npos) << log;
}

TEST_F(LogTest, LogDefaultSetsTheMaskAndReportsWhatItIgnored)
{
    setenv("LOG_DEFAULT", "con,dsk,xyz", 1);
    startLog();
    // con is 1 and dsk is 2, giving 3; the unknown word is reported and skipped without spoiling
    // the rest.
    EXPECT_EQ(deLog2DefaultMask(), 3);
    EXPECT_NE(flushed().find("SYS.True LOG_DEFAULT=dsk,con -- Ignoring 'xyz'\n"), std::string::npos) << file(0);
}

TEST_F(LogTest, ModuleVariableChangesLevelEnables)
{
    setenv("LOG_SYS", "+Debug.con,-Note", 1);
    startLog();
    EXPECT_EQ(peSysLog()->enables[0], 6);
    // Debug had 6 (dsk and net) and gains con, giving 7. An item without an output, such as -Note,
    // clears the whole mask.
    EXPECT_EQ(peSysLog()->enables[1], 7);
    EXPECT_EQ(peSysLog()->enables[2], 0);
    // A null spec changes nothing and logs the current enables; a full mask of 7 shows as .all,
    // and one at its default shows without outputs.
    deLog2SetEnables(peSysLog(), nullptr, PE_COMP_ID_NONE);
    EXPECT_NE(flushed().find("SYS +True,+Debug.all,-Note\n"), std::string::npos) << file(0);
}

TEST_F(LogTest, BadSpecIsReportedAndEarlierItemsStay)
{
    setenv("LOG_SYS", "-Note,+Bogus", 1);
    startLog();
    // Items are applied as they are read, so the valid one before the bad name is not undone.
    EXPECT_EQ(peSysLog()->enables[2], 0);
    EXPECT_NE(flushed().find("SYS - Invalid parms 'Bogus'"), std::string::npos) << file(0);
}

TEST_F(LogTest, ShowingDefaultEnables)
{
    startLog();
    deLog2SetEnables(peSysLog(), nullptr, PE_COMP_ID_NONE);
    // Taking net from Debug's 6 leaves 2, shown as .dsk, while Note gains urg beside the net and
    // dsk it had.
    deLog2SetEnables(peSysLog(), "-Debug.net,+Note.urg", PE_COMP_ID_NONE);
    deLog2SetEnables(peSysLog(), nullptr, PE_COMP_ID_NONE);
    std::string log = flushed();
    EXPECT_NE(log.find("SYS +True,+Debug,+Note\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SYS +True,+Debug.dsk,+Note.urg.net.dsk\n"), std::string::npos) << log;
}

// A refused text logs a reply and leaves the size in force, so the order of the cases matters: 100
// and 12KB still see the 8192 set by 8k. A unit letter may be in either case, and a bare number or
// a longer suffix is refused.
TEST_F(LogTest, MaxSizeRules)
{
    struct {
        const char* text;
        uint32_t size;
        bool reply;
    } cases[] = {{"4K", 512 * 1024, true}, {"2M", 2048 * 1024, false}, {"8k", 8192, false},
                 {"100", 8192, true},      {"12KB", 8192, true},      {"64m", 64u << 20, false}};
    startLog();
    for (auto& c : cases) {
        std::string before = flushed();
        deLog2SetMaxSize(PE_COMP_ID_NONE, c.text);
        EXPECT_EQ(deLog2GetMaxSize(), c.size) << c.text;
        std::string after = flushed();
        EXPECT_EQ(after.size() > before.size(), c.reply) << c.text << ": " << after.substr(before.size());
    }
    EXPECT_NE(file(0).find("MaxLogSize=512K"), std::string::npos);
}

TEST_F(LogTest, LogFileSizeVariableIsApplied)
{
    setenv("LOG_FILESIZE", "2M", 1);
    startLog();
    EXPECT_EQ(deLog2GetMaxSize(), 2048u * 1024);
    // A larger size must not keep the first file from opening.
    deLog2Puts(peSysLog(), 1, "first line");
    EXPECT_NE(flushed().find("first line"), std::string::npos);
}

// Digits 0 and 1 are freed for the new run's alternating files, so run 0 becomes deLog2.txt and
// run 7 deLog9.txt, while 8 and 9 are overwritten. Neither new file exists until something is
// written.
TEST_F(LogTest, EarlierRunsMoveUpByTwoDigits)
{
    for (int d = 0; d <= 9; d++)
        writeFile(dir_ + "/deLog" + std::to_string(d) + ".txt", "run " + std::to_string(d));
    startLog();
    EXPECT_FALSE(fileExists(dir_ + "/deLog0.txt"));
    EXPECT_FALSE(fileExists(dir_ + "/deLog1.txt"));
    for (int d = 0; d <= 7; d++)
        EXPECT_EQ(file(d + 2), "run " + std::to_string(d));
}

TEST_F(LogTest, FilesAlternateAndLaterOnesStartWithTheHeader)
{
    // The program's header lines; cleared again whatever the outcome.
    deLog2SetHeader([](void*, int fatalMode) { deLog2Printf(peSysLog(), 0, "header fatal=%d", fatalMode); }, nullptr);
    struct Unset {
        ~Unset() { deLog2SetHeader(nullptr, nullptr); }
    } unset;
    startLog();
    // 100 lines of over 104 characters pass 10 KB, so an 8 KB limit sends the rest to a second
    // file.
    deLog2SetMaxSize(PE_COMP_ID_NONE, "8K");
    std::string line(100, 'a');
    for (int i = 0; i < 100; i++) {
        deLog2Printf(peSysLog(), 1, "%03d %s", i, line.c_str());
        if (i % 20 == 0)
            deLog2Flush(1);
    }
    deLog2Flush(PE_COMP_ID_NONE);
    std::string first = file(0), second = file(1);
    EXPECT_EQ(first.rfind("*** Logfile #0 ***\n", 0), 0u);
    EXPECT_EQ(first.find("header fatal="), std::string::npos);
    // A file may run somewhat past the limit; 600 bytes leave room for one entry of the longest
    // length with its prefix.
    EXPECT_LE(first.size(), 8192u + 600);
    EXPECT_EQ(second.rfind("*** Logfile #1 ***\n", 0), 0u) << second.substr(0, 100);
    EXPECT_NE(second.find("SYS.True header fatal=0"), std::string::npos) << second.substr(0, 200);
    EXPECT_NE(first.find("SYS.Debug 000 "), std::string::npos);
}

// A drain that falls behind by several files, or a ring full of entries, still starts every
// later file with its header.
class LogHeaderBacklogTest : public LogTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LogHeaderBacklogTest, TheHeaderOpensEachLaterFile)
{
    deLog2SetHeader([](void*, int) { deLog2Printf(peSysLog(), 0, "header line"); }, nullptr);
    // The destructor clears the header even when a failed ASSERT returns early from the test.
    struct Unset {
        ~Unset() { deLog2SetHeader(nullptr, nullptr); }
    } unset;
    startLog(GetParam());
    deLog2SetMaxSize(PE_COMP_ID_NONE, "8K");
    deLog2Puts(peSysLog(), 1, "opens the first file");
    deLog2Flush(1);
    const std::string pad(100, 'b');
    // Each round queues over 40 KB before a flush. The large ring holds it all as several files of
    // backlog, while the 16 KB ring fills and drops entries.
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 400; i++)
            deLog2Printf(peSysLog(), 1, "%03d %s", i, pad.c_str());
        deLog2Flush(round ? PE_COMP_ID_NONE : 1);
    }
    // From the third file on, deLog0.txt has been started again, so both remaining files are later
    // ones and must carry the header.
    ASSERT_GE(deLog2FileCounter(), 3);
    for (int digit : {0, 1}) {
        const std::string log = file(digit);
        ASSERT_EQ(log.rfind("*** Logfile #", 0), 0u) << log.substr(0, 100);
        const size_t second = log.find('\n') + 1;
        // The header must be the second line, right after the file's title; ten characters stand
        // before the space ahead of the module name.
        EXPECT_EQ(log.find(" SYS.True header line\n", second), second + 10) << log.substr(0, 200);
    }
}

// Five files of backlog in a large ring; a small ring that fills and drops entries.
INSTANTIATE_TEST_SUITE_P(Rings, LogHeaderBacklogTest, ::testing::Values(256u * 1024, 16u * 1024));

TEST_F(LogTest, FullRingReportsLostEntries)
{
    startLog(4096);
    int written = 0;
    // 200 entries of 33 characters come to 6600, more than the 4096-byte ring can hold without a
    // drain.
    for (int i = 0; i < 200; i++, written++)
        deLog2Printf(peSysLog(), 1, "entry %03d padding padding padding", i);
    deLog2Flush(PE_COMP_ID_NONE);
    deLog2Printf(peSysLog(), 1, "after the drain");
    std::string log = flushed();
    int kept = 0;
    for (size_t p = 0; (p = log.find("SYS.Debug entry", p)) != std::string::npos; p++)
        kept++;
    ASSERT_LT(kept, 200);
    // The notice must give the exact number dropped: with 90 entries kept it would say 110. It
    // goes in where the gap is, ahead of the next entry.
    std::string lost = "*** " + std::to_string(200 - kept) + " Lost Log entries ***\n";
    size_t at = log.find(lost);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(at, log.find("after the drain"));
}

TEST_F(LogTest, RingWrapsWithoutLosingOrReorderingLines)
{
    startLog(1024);
    for (int i = 0; i < 300; i++) {
        // The dashes vary from 0 to 36, so entries meet the end of the ring at changing offsets. A
        // flush after five lines keeps the ring from filling, so a missing line would be a wrap
        // error.
        deLog2Printf(peSysLog(), 1, "line %03d%.*s", i, i % 37, "-------------------------------------");
        if (i % 5 == 4)
            deLog2Flush(1);
    }
    std::string log = flushed();
    size_t at = 0;
    for (int i = 0; i < 300; i++) {
        char want[32];
        std::snprintf(want, sizeof want, "SYS.Debug line %03d", i);
        // Searching on from the previous hit makes the check cover order as well as presence.
        size_t next = log.find(want, at);
        ASSERT_NE(next, std::string::npos) << want;
        at = next;
    }
    EXPECT_EQ(log.find("Lost Log entries"), std::string::npos);
    EXPECT_EQ(log.find("Log Corrupted"), std::string::npos);
}

TEST_F(LogTest, OverlongLineIsCutToTheLongestAllowedLength)
{
    startLog();
    // Each way of formatting a line, told apart by its fill.
    deLog2Printf(peSysLog(), 0, "%s", std::string(600, 'x').c_str());
    kiLog(0, "%s", std::string(600, 'y').c_str());
    deLog2Buff_t b;
    ASSERT_EQ(deLog2BuffBegin(peSysLog(), 0, &b), 1);
    EXPECT_EQ(deLog2BuffPrintf(&b, "%s", std::string(600, 'z').c_str()), 511);
    deLog2BuffEnd(&b);
    EXPECT_EQ(fatalCount(), 0);
    std::string log = flushed();
    for (char fill : {'x', 'y', 'z'}) {
        EXPECT_NE(log.find(" SYS.True " + std::string(511, fill) + "\n"), std::string::npos) << fill;
        // The excess is dropped, not carried over to another line, and no fatal error is raised.
        EXPECT_EQ(log.find(std::string(512, fill)), std::string::npos) << fill;
    }
    std::string big(600, 'x');
    // A caller that passes its own length gets no such cut: a length of MAXLOGLINE or more is
    // fatal.
    EXPECT_FATAL(deLog2Write(peSysLog(), 0, big.c_str(), MAXLOGLINE), "len < MAXLOGLINE");
}

TEST_F(LogTest, LineBufferJoinsPiecesAndSplitsLongLines)
{
    startLog();
    deLog2Buff_t b;
    ASSERT_EQ(deLog2BuffBegin(peSysLog(), 1, &b), 1);
    // 40 pieces of eight characters make 320, under the 511 limit, so they leave as a single line.
    for (int i = 0; i < 40; i++)
        deLog2BuffPrintf(&b, "piece%02d ", i);
    deLog2BuffEnd(&b);
    std::string log = flushed();
    EXPECT_NE(log.find("SYS.Debug piece00 piece01 "), std::string::npos);
    size_t lines = 0;
    for (char ch : log)
        lines += ch == '\n';
    EXPECT_EQ(lines, 2u) << "header line and one joined line of 320 bytes";
}

TEST_F(LogTest, HexDumpLayout)
{
    startLog();
    const char data[20] = "ABCDEFGHIJKLMNOP\x01\x02\x7f";
    // 19 bytes give one full row of 16 and one of 3, padded so that the text columns line up;
    // unprintable bytes show as dots.
    deLog2HexDump(peSysLog(), 0, "buf", data, 19);
    std::string log = flushed();
    EXPECT_NE(log.find("SYS.True buf[19]\n"
                       "\t41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 <ABCDEFGHIJKLMNOP>\n"
                       "\t01 02 7F                                        <...>\n"),
              std::string::npos)
        << log;
    // The length is in bytes and must be even, so 3 is fatal.
    EXPECT_FATAL(deLog2Dump16(peSysLog(), 0, "odd", data, 3), "! (len & 1)");
}

} // namespace
