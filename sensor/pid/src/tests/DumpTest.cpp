// The pdRaw dump: written field by field in little-endian order to a name no other dump has,
// failures logged, and read back it replays to the same pulses.

#include "sensor/pid/src/tests/PdFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "sensor/pid/src/pd_rawfile.h"

namespace {

using pdtest::Ev;
using pdtest::PdHarness;

// A file that cannot be opened gives an empty vector, so callers check the size or the whole
// content.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A dwell with pulses, an 802.11 packet and events of every kind.
void busyDwell(PdHarness& h) {
    h.dwell.Owner = reinterpret_cast<smc0dwell_t*>(&h);  // the test capture needs a dwell
    // The stamp is 0x48D159E240, wider than 32 bits, so both header words are non-zero (0x48 and
    // 0xD159E240) and swapping them would show.
    h.dwell.Tstmp = 0x123456789ull * 64;
    h.dwell.pdOff = 128;
    h.dwell.nSpurs = 1;
    h.dwell.SpurBin[0] = 200;
    h.dwell.SpurLvl[0] = -500;
    h.fbb.push_back({1, 60, 70, 0, 0, 8000, 400, 0});
    h.setEvents({{0, true, -6000, 100},
                 {30000, true, -5000, 100, 0x0A, true, 300},
                 {31000, false, -5000, 100, 0, false, 350},
                 {32000, true, -6000, 200, 0, true, 400},
                 {400000, true, -6000, 200}});
    // Twelve records start 30016 ticks apart, the last at 128 + 330176, inside the 400000 ticks of
    // events.
    for (int k = 0; k < 12; ++k)
        h.add({40 + 7 * k, 50 + 7 * k, 42 + 7 * k, 48 + 7 * k, h.at(128 + 30016 * k), uint32_t(20 + k), uint64_t(5000 + 17 * k), int16_t(-3200 + 32 * k)});
    // The thirteenth record is added last but starts between those of k = 3 and k = 4, so the
    // records are not in time order.
    h.add({60, 70, 60, 70, h.at(128 + 100032), 5, 777, -2000});
}

TEST(DumpTest, TheDumpIsWrittenFieldByFieldInLittleEndianOrder) {
    PdHarness h;
    busyDwell(h);
    h.triggerResult = 1;  // a trigger-mode test capture starts: the dwell is dumped
    h.run();
    EXPECT_TRUE(h.logged("0|pdDeathMarch: pdRaw0=0"));
    EXPECT_TRUE(h.logged("0|FBB[0] dur=8000 lpe=60 lpeP=0 pwrPk=0 rpe=70 rpeP=0 sifs=400 type=1 decRate=1 dwellTime=400000"));
    const std::vector<uint8_t> b = slurp(h.folder + "/pdRaw0");
    // Header, five events and thirteen records end at byte 392; the check keeps the indexing below
    // inside the vector.
    ASSERT_GE(b.size(), 24u + 5 * 32 + 13 * 16);
    EXPECT_EQ(le32(b, 0), uint32_t(h.dwell.Tstmp));
    EXPECT_EQ(le32(b, 4), uint32_t(h.dwell.Tstmp >> 32));
    EXPECT_EQ(le32(b, 8), 7u);
    EXPECT_EQ(le32(b, 12), 128u);
    EXPECT_EQ(le32(b, 16), 5u);
    EXPECT_EQ(le32(b, 20), 13u);
    // The second event: time, levels, gain, state, flags, counts.
    const size_t e1 = 24 + 32;
    // Offsets within an event: time 0, second levels 4 and 6, first levels 8 and 10, gain 12,
    // state 14, flags 15, then four 32-bit counts from 16.
    EXPECT_EQ(le32(b, e1), 30000u);
    EXPECT_EQ(int16_t(b[e1 + 8] | b[e1 + 9] << 8), -5000);
    EXPECT_EQ(int16_t(b[e1 + 12] | b[e1 + 13] << 8), 100);
    EXPECT_EQ(b[e1 + 14], 0x0A);
    EXPECT_EQ(b[e1 + 15], hals1rer_flag_RxValid_A | hals1rer_flag_GainChanged);
    EXPECT_EQ(le32(b, e1 + 16), 300u);
    EXPECT_EQ(le32(b, e1 + 28), 1u);
    // The chip records as they came.
    const size_t r0 = 24 + 5 * 32;
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(le32(b, r0 + 4 * w), h.chip[w]);
    struct stat st{};
    ASSERT_EQ(stat((h.folder + "/pdRaw0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs the same dwell twice, once live and once from its dump, and compares the resulting pulses
// field by field.
TEST(DumpTest, ADumpReplaysToTheSamePulses) {
    PdHarness h;
    busyDwell(h);
    h.triggerResult = 1;
    h.run();
    const std::vector<pdPulse_t> live = h.pulses();
    ASSERT_GT(live.size(), 3u);
    pdRawFile_t file;
    std::string error;
    ASSERT_TRUE(pdRawLoad(h.folder + "/pdRaw0", &file, &error)) << error;
    EXPECT_TRUE(file.hasParams);
    ASSERT_EQ(file.fbb.size(), 1u);

    PdHarness replay;
    // The known transmitters are not part of the dwell that pdRawDwell builds, so they are handed
    // to the second harness separately.
    replay.fbb = file.fbb;
    pdRawSource source;
    pdDwell_t d;
    pdRawDwell(file, &source, &d);
    pdCtx_t* ctx = replay.ctx();
    // The pull hook must be replaced before processing, since PdData now points to a pdRawSource.
    ctx->env.pull = pdRawPull;
    pdProcess(ctx, &d);
    // Asserted, not just expected, because the loop indexes both pulse lists with one counter.
    ASSERT_EQ(d.nPulses, static_cast<int32_t>(live.size()));
    for (size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        const pdPulse_t& a = live[i];
        const pdPulse_t& r = d.Pulses[i];
        EXPECT_EQ(a.Tstmp, r.Tstmp);
        EXPECT_EQ(a.Dur, r.Dur);
        EXPECT_EQ(a.CF, r.CF);
        EXPECT_EQ(a.BW, r.BW);
        EXPECT_EQ(a.FreqLo, r.FreqLo);
        EXPECT_EQ(a.FreqHi, r.FreqHi);
        EXPECT_EQ(a.PwrPk, r.PwrPk);
        EXPECT_EQ(a.PwrAvg, r.PwrAvg);
        EXPECT_EQ(a.Energy, r.Energy);
        EXPECT_EQ(a.Snr, r.Snr);
        EXPECT_EQ(a.Type, r.Type);
        EXPECT_EQ(a.Flags, r.Flags);
        EXPECT_EQ(a.ChirpF0, r.ChirpF0);
        EXPECT_EQ(a.ChirpF1, r.ChirpF1);
    }
    // This dwell was processed directly and not through the harness's run, so the test releases
    // its results itself, while file and source are still alive.
    pdFree(ctx, &d);
}

TEST(DumpTest, NamesAlreadyTakenAreSkippedAndNeverOverwritten) {
    PdHarness h;
    {
        std::ofstream other(h.folder + "/pdRaw0");
        other << "another run's dump";
    }
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.add({120, 110, 100, 110, h.at(6400), 10, 1000, -3200});  // whacked: stays armed
    h.run();
    // Called without a text, the march returns after the dump; with one it ends in pdtest::Stop,
    // as a later test shows.
    pdDeathMarch(h.ctx(), nullptr);
    EXPECT_TRUE(h.logged("0|pdDeathMarch: pdRaw1=0"));
    const std::vector<uint8_t> kept = slurp(h.folder + "/pdRaw0");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "another run's dump");
    // 24 header bytes, two events, two records and the shortest trailer: 31 fixed bytes with no
    // spurs, plus a transmitter count of zero.
    EXPECT_EQ(slurp(h.folder + "/pdRaw1").size(), 24u + 2 * 32 + 2 * 16 + 32u);
}

TEST(DumpTest, AFailedWriteIsCountedAndLogged) {
    PdHarness h;
    // The environment keeps only the character pointer, so this string has to live until the march
    // is done.
    const std::string missing = h.folder + "/no-such-folder";
    h.ctx()->env.folder = missing.c_str();
    h.add({120, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    pdDeathMarch(h.ctx(), nullptr);
    // A folder that does not exist is not a taken name: pdDumpWrite gives 1 instead of -1, and the
    // march stays at number 0.
    EXPECT_TRUE(h.logged("0|pdDeathMarch: pdRaw0=1"));
    EXPECT_FALSE(h.logged("FBB[")) << "the entries follow only a good dump";
}

// Three states in turn: nothing ever armed, disarmed by a normal end, and still armed after a
// whacked record.
TEST(DumpTest, TheDeathMarchDoesNothingWithoutAnArmedDwellAndStopsWithIt) {
    PdHarness h;
    EXPECT_NO_THROW(pdDeathMarch(h.ctx(), "assert text"));
    EXPECT_FALSE(h.logged("pdDeathMarch"));
    h.add({100, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();  // a normal end disarms
    EXPECT_NO_THROW(pdDeathMarch(h.ctx(), "assert text"));
    // Drops the first run's record, so the second run sees only the one that leaves the dwell
    // armed.
    h.chip.clear();
    h.add({120, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    EXPECT_THROW(pdDeathMarch(h.ctx(), "assert text"), pdtest::Stop);
    // Number 0 was still free, so the two earlier calls created no file; the line also shows that
    // the dump precedes the stop.
    EXPECT_TRUE(h.logged("0|pdDeathMarch: pdRaw0=0"));
}

TEST(DumpTest, AFreedDwellIsDumpedWithoutItsEvents) {
    PdHarness h;
    smc0dwell_t* owner = reinterpret_cast<smc0dwell_t*>(&h);  // any identity will do
    h.dwell.Owner = owner;
    h.add({120, 110, 100, 110, h.at(6400), 10, 1000, -3200});
    h.run();
    // The copy carries the same Owner as the dwell that was run, while h.dwell itself is not
    // passed to pdFree.
    pdDwell_t release = h.dwell;
    pdFree(h.ctx(), &release);
    h.events.clear();  // the events are gone with the dwell
    pdDeathMarch(h.ctx(), nullptr);
    pdRawFile_t file;
    std::string error;
    ASSERT_TRUE(pdRawLoad(h.folder + "/pdRaw0", &file, &error)) << error;
    EXPECT_TRUE(file.events.empty());
    // One record of four words: the chip data is still dumped after the release, only the events
    // are left out.
    EXPECT_EQ(file.words.size(), 4u);
    h.dwell.Owner = nullptr;
}

TEST(DumpTest, CutOrInconsistentDumpsAreRefused) {
    PdHarness h;
    busyDwell(h);
    h.triggerResult = 1;
    h.run();
    const std::vector<uint8_t> b = slurp(h.folder + "/pdRaw0");
    pdRawFile_t file;
    std::string error;
    // The cuts hit different checks: 0 and 23 the header, 391 the counts, and one byte off the end
    // the transmitter list, which then has 19 of its 20 bytes.
    for (size_t cut : {size_t(0), size_t(23), size_t(24 + 5 * 32 + 13 * 16 - 1), b.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(pdRawParse(b.data(), cut, &file, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(pdRawParse(b.data(), 24 + 5 * 32 + 13 * 16, &file, &error)) << "a dump without parameters";
    EXPECT_FALSE(file.hasParams);
    std::vector<uint8_t> huge = b;
    // Bytes 20 to 23 are the record count. In 32-bit arithmetic 0xFFFFFFFF * 16 plus 160 bytes of
    // events would wrap to 144 and seem to fit, so this needs the 64-bit sum.
    huge[20] = huge[21] = huge[22] = huge[23] = 0xFF;
    EXPECT_FALSE(pdRawParse(huge.data(), huge.size(), &file, &error));
}

}  // namespace
