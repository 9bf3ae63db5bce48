/*
 * Runs dwell captures end to end and checks the files they write. The fixture renders one scene
 * twice, as receiver events that are processed into an event table and as packed samples handed to
 * a request as a stream. Running the request writes the file, which the tests check through the
 * log line, an external script's exit status and the raw bytes. Event processing has to come
 * before a capture is requested, because a dwell without an event table yields no request.
 */
#include "sensor/src/dwell/dspm_test.h"

#include "platform/card/SampleCodec.h"
#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/hal/hal.h"

#include "sensor/src/dwell/tests/DwellTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

using platform::IqSample;
using platform::SampleCodec;
using platform::Scene;
using platform::SceneDwell;
using platform::SceneParser;
using platform::SceneRenderer;

namespace {

using dwelltest::Fatal;
using dwelltest::HostCopy;
using dwelltest::pullOnce;

// A file that cannot be opened gives an empty vector rather than an error, so callers learn of it
// only from the size or contents.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads four bytes lowest first, whatever the host's byte order. The top byte is widened to
// unsigned before its shift, since a value of 128 or more would otherwise move into the sign bit
// of an int. There is no bounds check: at + 3 must lie inside the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class CaptureTest : public ::testing::Test {
protected:
    halOwner_t hal;                          // the chip layer made for the test
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the test
    void SetUp() override {
        halEnv_t env;
        env.log = [this](const char*, int, const std::string& t) { log.push_back(t); };
        env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        hal = hal_Create(halIf_t{env});
        // The process id keeps test processes running at the same time out of each other's folder.
        // The closing slash matters because file names are appended directly.
        folder = ::testing::TempDir() + "capture_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(folder);
        dwellIf_t ifs;
        ifs.hal = hal.get();
        ifs.rer.pull = pullOnce;
        ifs.test.folder = folder;
        processing = dwell_Create(ifs);

        // A 2 ms dwell: a tone 2.5 MHz above the centre and a burst that receiver A sees.
        scene = SceneParser::parse("seed 5\nnoise -166\nemitter tone freq=2439.5 power=-50\n"
                                   "emitter burst freq=2433 bw=1000 power=-60 duty=40 period=500\n",
                                   "capture.scene");
        // 80,000 ticks in 2 ms make 40 ticks a microsecond; at one sample every two ticks the
        // sample rate is 20 MHz.
        sd.ticks = 80000;
        sd.startTick = 4000000;
        SceneRenderer r(scene);
        // Each event word is split into bytes lowest first, so the host copy has the same layout
        // on any machine.
        for (uint32_t v : r.renderEvents(sd))
            for (int i = 0; i < 4; ++i)
                copy.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        rer.Flags = hals_rer_flag_RER;
        rer.BaseTime = sd.startTick;
        rer.DwellTime = static_cast<int32_t>(sd.ticks);
        rer.RateNum = 1;
        rer.RateDen = 2;
        rer.RerData = &copy;
        // Fills rer from the host copy, so the times, rate and data pointer above must be set
        // first. The table it leaves is what dwell.rer refers to, and TearDown releases it.
        hals1rer_Process(*hal, processing->rer, &rer);
        dwell.rer = &rer;
        dwell.number = 17;
        dwell.CF = 2437000;
        dwell.rateByte = 160;
        dwell.dec = 2;
        dwell.rateNum = 1;
        dwell.rateDen = 1;
        dwell.flags = hals_rer_flag_RER;
    }
    void TearDown() override {
        hals1rer_Free(&rer);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        // The processing was given a raw pointer to the chip layer, so it goes first, while that
        // layer still exists.
        processing.reset();
        hal.reset();
    }

    // Snapshot samples packed as the card delivers them.
    std::vector<uint32_t> samples(uint32_t count, unsigned format) {
        SceneRenderer r(scene);
        SampleCodec codec(format);
        std::vector<uint32_t> words;
        for (IqSample s : r.renderIq(sd, 0, count)) {
            codec.put(s);
            while (codec.hasWord())
                words.push_back(codec.takeWord());
        }
        // A 12-bit I/Q pair takes 24 bits, so a count that is not a multiple of four ends inside a
        // word. One zero sample is enough to complete that word, and bits beyond it are not taken.
        // 1,024 samples make exactly 768 words and need no padding.
        if (codec.hasPartial())
            codec.put({0, 0});
        while (codec.hasWord())
            words.push_back(codec.takeWord());
        return words;
    }

    std::vector<std::string> log;
    std::string folder;
    Scene scene;
    SceneDwell sd;
    HostCopy copy;
    halsRerDwell_t rer{};
    dspmtest_dwell_t dwell{};
};

TEST_F(CaptureTest, FileVerifiesWithAnIndependentCrcAndItsSamplesPeakAtTheTone) {
    const uint32_t n = 1024;
    std::vector<uint32_t> words = samples(n, 2);  // 12-bit
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "test");
    ASSERT_NE(req, nullptr);
    dspmtest_SetStream(req, 0, words.data(), static_cast<uint32_t>(words.size()), 0, n, 12, false);
    dspmtest_Run(*hal, req);
    const std::string path = folder + "SB_0_test.sbc";
    ASSERT_EQ(log.back(), "Create: " + path + " Nr=17");

    EXPECT_EQ(std::system(("python3 " CAPTURE_VERIFY_SCRIPT " " + path + " >/dev/null").c_str()), 0);

    std::vector<uint8_t> f = readFile(path);
    // Stops here on a missing or short file, before the fixed offsets below are read.
    ASSERT_GT(f.size(), 82u);
    EXPECT_EQ(f[8], 12);                      // channel A width code
    EXPECT_EQ(le32(f, 16), static_cast<uint32_t>(rer.nEvents));
    EXPECT_EQ(le32(f, 20), n);
    EXPECT_EQ(le32(f, 28), 0u);               // the first capture
    EXPECT_EQ(le32(f, 52), 17u);
    EXPECT_EQ(le32(f, 60), 20000000u);        // 160 × 250 kHz / 2
    EXPECT_EQ(le32(f, 76), 0u);
    // Layout: 80 bytes of header, 24 for each event, the sample words, then 2 closing bytes. The
    // second event therefore starts at 104, and its countA is read at 120.
    const size_t samplesAt = 80 + 24 * static_cast<size_t>(rer.nEvents);
    ASSERT_EQ(f.size(), samplesAt + words.size() * 4 + 2);
    // Events as the table holds them.
    EXPECT_EQ(le32(f, 80 + 24 + 16), static_cast<uint32_t>(rer.Events[1].countA));

    // The FFT of the captured samples peaks at the tone: 2.5 MHz of 20 MHz over 1,024 points = bin 128.
    SampleCodec codec(2);
    std::vector<std::complex<double>> x;
    for (size_t at = samplesAt; at + 4 <= samplesAt + words.size() * 4; at += 4) {
        codec.pushWord(le32(f, at));
        // Samples straddle words, so one pushed word may complete no sample or several; the size
        // limit keeps padding out of the transform.
        while (codec.canPop() && x.size() < n) {
            IqSample s = codec.pop();
            x.emplace_back(s.i, s.q);
        }
    }
    ASSERT_EQ(x.size(), n);
    int best = 0;
    double bestPower = 0;
    // A direct transform, about a million terms for 1,024 points. The phase product starts with a
    // double, so k * j neither wraps nor gets cut by integer division.
    for (uint32_t k = 0; k < n; ++k) {
        std::complex<double> acc;
        for (uint32_t j = 0; j < n; ++j)
            acc += x[j] * std::polar(1.0, -2 * M_PI * k * j / n);
        if (std::norm(acc) > bestPower) {
            bestPower = std::norm(acc);
            best = static_cast<int>(k);
        }
    }
    EXPECT_EQ(best, 128);

    // The second capture is number 1.
    req = dspmtest_Capture(processing->test, &dwell, 100, 1000, "again");
    ASSERT_NE(req, nullptr);
    dspmtest_Run(*hal, req);
    EXPECT_EQ(log.back(), "Create: " + folder + "SB_1_again.sbc Nr=17");
    EXPECT_EQ(std::system(("python3 " CAPTURE_VERIFY_SCRIPT " " + folder + "SB_1_again.sbc >/dev/null").c_str()), 0);
}

TEST_F(CaptureTest, LongStreamsTakeSeveralPassesAndErrorsEndTheCapture) {
    // 100,000 samples at 12 bits: 75,000 words, more than one chunk.
    std::vector<uint32_t> words(75000, 0x5A5A5A5A);
    dspmtest_req_t* req = dspmtest_CaptureDwell(processing->test, &dwell, "long");
    dspmtest_SetStream(req, 0, words.data(), static_cast<uint32_t>(words.size()), 0, 100000, 12, false);
    // The request needs repeated passes to finish; the script then confirms that the pieces join
    // into one valid file.
    EXPECT_GE(dspmtest_Run(*hal, req), 3);
    EXPECT_EQ(std::system(("python3 " CAPTURE_VERIFY_SCRIPT " " + folder + "SB_0_long.sbc >/dev/null").c_str()), 0);

    // A start sample not on an 8-sample boundary: its phase is in the width code, whole words are written.
    req = dspmtest_CaptureDwell(processing->test, &dwell, "phase");
    dspmtest_SetStream(req, 1, words.data(), 100, 13, 40, 12, false);
    // Eight 24-bit samples fill six words, so sample 13 lies in the group starting at word 6, with
    // phase 13 - 8 = 5.
    EXPECT_EQ(req->streams[1].startWord, 6u);
    // The 5 skipped samples count as well: 45 samples of 24 bits are 1,080 bits, or 33.75 words,
    // rounded up to 34.
    EXPECT_EQ(req->streams[1].words32, 34u);
    dspmtest_Run(*hal, req);
    std::vector<uint8_t> f = readFile(folder + "SB_1_phase.sbc");
    // The width sits in the low five bits and the phase above it: 12 + 160 = 172. Stream 1 has its
    // code in the byte after stream 0's.
    EXPECT_EQ(f[9], 12 + (5 << 5));

    // No event table, or an empty window: no capture.
    halsRerDwell_t empty{};
    dspmtest_dwell_t none = dwell;
    none.rer = &empty;
    EXPECT_EQ(dspmtest_CaptureDwell(processing->test, &none, "x"), nullptr);
    EXPECT_EQ(dspmtest_Capture(processing->test, &dwell, 10, 0, "x"), nullptr);

    // A file that cannot be made: logged and reported, the request completes.
    std::vector<std::string> reported;
    static std::vector<std::string>* sink = &reported;
    processing->test.env.report = [](const std::string& t) { sink->push_back(t); };
    // This subfolder is not created, so opening the file fails.
    processing->test.env.folder = folder + "missing/";
    req = dspmtest_CaptureDwell(processing->test, &dwell, "lost");
    dspmtest_Run(*hal, req);
    ASSERT_EQ(reported.size(), 1u);
    // The number is 2 because the two refused captures above used none up.
    EXPECT_EQ(reported[0], "Error: " + folder + "missing/SB_2_lost.sbc");
    EXPECT_EQ(log.back(), reported[0]);
}

}  // namespace
