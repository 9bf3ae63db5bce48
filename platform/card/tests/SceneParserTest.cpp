/*
 * Pins down the scene text format from both sides: what a valid scene turns into, and which
 * message a bad one produces. Text goes through SceneParser::parse, files through load, and the
 * file chosen by KESTRANE_SCENE through fromEnvironment; a refusal from any of them arrives as a
 * SceneError whose text begins with the file name. The expected wording is part of the checks, so
 * changing a parser message or limit means changing the tables here. The environment variable is
 * shared by the whole process, so the test that sets it also clears it.
 */
#include "platform/card/SceneParser.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>

#include <cstdlib>
#include <fstream>

using platform::Scene;
using platform::SceneEmitter;
using platform::SceneError;
using platform::SceneParser;

// Scene text uses MHz, kHz, percent and microseconds, while the parsed emitter holds Hz, a
// fraction and seconds: duty=30 becomes 0.3 and period=625 becomes 625e-6.
TEST(SceneParserTest, ReadsStatementsKeysAndComments) {
    Scene s = SceneParser::parse(
        "# a scene\n"
        "seed 42\n"
        "noise -170   # floor\n"
        "\n"
        "emitter tone freq=2450.5 power=-50\n"
        "emitter bluetooth name=bt freq=2402 bw=1000 power=-60 duty=30 period=625 offset=10 hops=2402:1:79 lap=9e8b33\n"
        "emitter burst freq=5000 power=-40 bw=200 duty=12.5 period=1000 hops=5000,5010 mod=ofdm\n",
        "t.scene");
    EXPECT_EQ(s.seed, 42u);
    EXPECT_DOUBLE_EQ(s.noiseDbmPerHz, -170);
    // A fatal check, because the lines below index the vector and would read past its end if an
    // emitter were lost.
    ASSERT_EQ(s.emitters.size(), 3u);
    const SceneEmitter& tone = s.emitters[0];
    EXPECT_EQ(tone.kind, SceneEmitter::Kind::Tone);
    // Neither the tone nor the bluetooth line gives mod=, so their modulations follow from the
    // kind; the burst line sets its own.
    EXPECT_EQ(tone.modulation, SceneEmitter::Modulation::Cw);
    EXPECT_DOUBLE_EQ(tone.frequencyHz, 2450.5e6);
    EXPECT_DOUBLE_EQ(tone.duty, 1.0);
    EXPECT_EQ(tone.line, 5);
    const SceneEmitter& bt = s.emitters[1];
    EXPECT_EQ(s.emitters[1].lap, 0x9E8B33u);
    EXPECT_EQ(bt.name, "bt");
    EXPECT_EQ(bt.modulation, SceneEmitter::Modulation::Fsk);
    ASSERT_EQ(bt.hopsHz.size(), 79u);
    // hops=2402:1:79 means first, step and count, so the last hop is 2402 + 78 x 1 = 2480 MHz.
    EXPECT_DOUBLE_EQ(bt.hopsHz.back(), 2480e6);
    EXPECT_DOUBLE_EQ(bt.duty, 0.3);
    EXPECT_DOUBLE_EQ(bt.periodS, 625e-6);
    EXPECT_DOUBLE_EQ(bt.offsetS, 10e-6);
    EXPECT_EQ(s.emitters[2].modulation, SceneEmitter::Modulation::Ofdm);
    EXPECT_EQ(s.emitters[2].hopsHz.size(), 2u);
}

// The pri list holds the gaps between pulses. Pulses start at 0, 1000 and 1000 + 1250 = 2250 us,
// and the last gap of 1400 us closes the pattern at 3650 us, which becomes the period.
TEST(SceneParserTest, RadarPulsePatterns) {
    Scene s = SceneParser::parse("emitter radar freq=5300 power=-50 pw=2 pri=1000,1250,1400 sweep=5\n"
                                 "emitter radar freq=5500 power=-50 pw=1 period=1000\n",
                                 "r.scene");
    ASSERT_EQ(s.emitters.size(), 2u);
    const SceneEmitter& st = s.emitters[0];
    ASSERT_EQ(st.pulseStartsS.size(), 3u);
    EXPECT_DOUBLE_EQ(st.pulseStartsS[1], 1000e-6);
    EXPECT_DOUBLE_EQ(st.pulseStartsS[2], 2250e-6);
    EXPECT_DOUBLE_EQ(st.periodS, 3650e-6);
    EXPECT_DOUBLE_EQ(st.onTimeS(), 2e-6);
    // The third pulse is on from 2250 us for its 2 us width, so 2251 lies inside it and 2253 after
    // it.
    EXPECT_TRUE(Scene::isOn(st, 2251e-6));
    EXPECT_FALSE(Scene::isOn(st, 2253e-6));
    // A time in the second period must map to the start of the pulse in that same period, not to
    // the one in the first.
    EXPECT_DOUBLE_EQ(Scene::onTimeStart(st, 3650e-6 + 2251e-6), 3650e-6 + 2250e-6);
    // With period= and no pri= the pattern is a single pulse at the start of each period.
    EXPECT_EQ(s.emitters[1].pulseStartsS, std::vector<double>{0.0});
    EXPECT_DOUBLE_EQ(s.emitters[1].onTimeS(), 1e-6);
}

TEST(SceneParserTest, BadInputNamesFileAndLine) {
    // Each row is a scene, the line its error must name and a fragment of the message. Some limits
    // apply to derived values: hops=10:-5:3 runs 10, 5, 0 and is refused for the 0. Text that is
    // no finite number, such as nan or the overflowing 1e400, gets "needs a number" instead of a
    // range error.
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"bogus 1\n", 1, "unknown statement 'bogus'"},
        {"seed -1\n", 1, "'seed' needs one unsigned number"},
        {"seed 1 2\n", 1, "'seed' needs one unsigned number"},
        {"noise\n", 1, "'noise' needs one value"},
        {"noise -50\n", 1, "outside"},
        {"\n\nemitter\n", 3, "needs a kind"},
        {"emitter laser freq=1 power=1\n", 1, "unknown emitter kind 'laser'"},
        {"# ok\nemitter tone power=-50\n", 2, "needs freq="},
        {"emitter tone freq=2400\n", 1, "needs power="},
        {"emitter tone freq=abc power=-50\n", 1, "'freq' needs a number, got 'abc'"},
        {"emitter tone freq=2400 power=-50 duty=150 period=10\n", 1, "'duty' = 150 is outside"},
        {"emitter tone freq=2400 power=-50 duty=30\n", 1, "duty cycle but no period"},
        {"emitter tone freq=2400 power=-50 hops=1,2\n", 1, "hops but has no period"},
        {"emitter tone freq=2400 power=-50 hops=1:2 period=5\n", 1, "<first MHz>:<step MHz>:<count>"},
        {"emitter tone freq=2400 power=-50 hops=2404:1e90:10 period=5\n", 1, "'hops' = 1e+90 is outside"},
        {"emitter tone freq=2400 power=-50 hops=10:-5:3 period=5\n", 1, "'hops' = 0 is outside"},
        {"emitter tone freq=2400 power=-50 colour=red\n", 1, "unknown emitter key 'colour'"},
        {"emitter tone freq=2400 power=-50 mod=am\n", 1, "unknown modulation 'am'"},
        {"emitter wimax freq=2441 power=-50 link=sideways\n", 1, "'link' is up or down"},
        {"emitter fh freq=2441 power=-50 rate=5.5\n", 1, "'rate' is 1 or 2"},
        {"emitter tone freq=2400 power=-50 =3\n", 1, "expected key=value"},
        {"emitter tone freq=nan power=-50\n", 1, "'freq' needs a number"},
        {"emitter bluetooth freq=2402 power=-50 lap=1000000\n", 1, "'lap' needs at most six hex digits"},
        {"emitter bluetooth freq=2402 power=-50 lap=12g4\n", 1, "'lap' needs at most six hex digits"},
        {"emitter bluetooth freq=2402 power=-50 lap=\n", 1, "'lap' needs at most six hex digits"},
        {"emitter radar freq=5300 power=-50 pw=1\n", 1, "pulse width but no period"},
        {"emitter radar freq=5300 power=-50 pri=1000,1200\n", 1, "pulse intervals but no pw"},
        {"emitter radar freq=5300 power=-50 pw=2 pri=1000,1.5\n", 1, "shorter than its pulse width"},
        {"emitter radar freq=5300 power=-50 pw=1 pri=1000,,1200\n", 1, "'pri' needs a number"},
        {"emitter wifi freq=2437 power=-50 duty=20 period=2048 cw=1024\n", 1, "'cw'"},
        {"emitter wifi freq=2437 power=-50 duty=20 period=2048 cw=7.5\n", 1, "'cw' needs a whole number"},
        {"emitter canopy freq=2437 power=-50 duty=20 period=2500 onepeak=101\n", 1, "'onepeak' = 101 is outside"},
        // Keys past the physics the card renders: each would stall it or pass as nonsense.
        {"emitter burst freq=2430 power=-45 duty=50 period=1e-300\n", 1, "'period' = 1e-300 is outside"},
        {"emitter burst freq=2430 power=-45 duty=50 period=0\n", 1, "'period' = 0 is outside"},
        {"emitter burst freq=2430 power=-45 duty=50 period=1e10\n", 1, "'period' = 1e+10 is outside"},
        {"emitter burst freq=2430 power=-45 bw=1e-300\n", 1, "'bw' = 1e-300 is outside"},
        {"emitter burst freq=2430 power=-45 bw=-5\n", 1, "'bw' = -5 is outside"},
        {"emitter burst freq=2430 power=-45 bw=2e6\n", 1, "'bw' = 2e+06 is outside"},
        {"emitter tone freq=1e-300 power=-50\n", 1, "'freq' = 1e-300 is outside"},
        {"emitter tone freq=2400 power=1e300\n", 1, "'power' = 1e+300 is outside"},
        {"emitter tone freq=2400 power=-50 duty=1e-300 period=10\n", 1, "'duty' = 1e-300 is outside"},
        {"emitter tone freq=2400 power=-50 duty=50 period=10 offset=-1\n", 1, "'offset' = -1 is outside"},
        {"emitter tone freq=2400 power=-50 sweep=1e300 period=10\n", 1, "'sweep' = 1e+300 is outside"},
        {"emitter radar freq=5300 power=-50 pw=1e-300 period=1000\n", 1, "'pw' = 1e-300 is outside"},
        {"emitter radar freq=5300 power=-50 pw=1 pri=1e-300\n", 1, "'pri' = 1e-300 is outside"},
        {"emitter tone freq=2400 power=-50 stop=1e-300\n", 1, "'stop' = 1e-300 is outside"},
        {"emitter video freq=2400 power=-50 line=1e-300\n", 1, "'line' = 1e-300 is outside"},
        {"emitter tone freq=2400 power=-50 hops=2400:1:1e9 period=5\n", 1, "'hops count' = 1e+09 is outside"},
        {"emitter wifi freq=2437 power=-50 channel=1e300\n", 1, "'channel' = 1e+300 is outside"},
        {"noise -1e300\n", 1, "'noise' = -1e+300 is outside"},
        {"noise 1e400\n", 1, "'noise' needs a number"},
    };
    for (const Case& c : cases) {
        try {
            SceneParser::parse(c.text, "bad.scene");
            // This failure does not end the test, so one run lists every row that was wrongly
            // accepted.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.file(), "bad.scene") << c.text;
            EXPECT_EQ(e.line(), c.line) << c.text;
            std::string what = e.what();
            EXPECT_EQ(what.rfind("bad.scene:" + std::to_string(c.line) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

TEST(SceneParserTest, FilesThatAreNoScenesAreErrorsWithPrintableMessages) {
    // The process id keeps test processes running at the same time from sharing, and deleting, one
    // folder.
    const std::string dir = ::testing::TempDir() + "/scene_kinds_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string noise = dir + "/noise.scene";
    {
        // The inner scope closes the stream, so the bytes are on disk before load reads them.
        std::ofstream out(noise, std::ios::binary);
        // The length of 10 is given because the text contains a zero byte, at which a plain C
        // string would end and drop "zap".
        out << std::string("\x1b[2J\x01\xff\x00zap", 10) << " 1\n";
    }
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {dir, "is a folder, not a scene file"},
        {dir + "/missing.scene", "cannot open the scene file: No such file or directory"},
        {noise, "unknown statement '\\x1b[2J\\x01\\xff\\x00zap'"},
    };
    for (const Case& c : cases) {
        try {
            SceneParser::load(c.path);
            ADD_FAILURE() << "accepted: " << c.path;
        } catch (const SceneError& e) {
            const std::string what = e.what();
            // Only the path and a colon are required here, since a folder or a missing file has no
            // line to blame.
            EXPECT_EQ(what.rfind(c.path + ":", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            // The message may hold printable ASCII only, so raw control bytes from a file cannot
            // reach a terminal. The path is part of the message and is held to the same range.
            for (unsigned char ch : what)
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << what;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SceneParserTest, EnvironmentNamesTheFileAndDefaultShipsBesideTheProgram) {
    // A value inherited from the shell would otherwise replace the default scene that this half of
    // the test examines.
    unsetenv("KESTRANE_SCENE");
    Scene def = SceneParser::fromEnvironment();
    // Wi-Fi on channels 1, 6, 11 and 5 GHz, a hopper, an oven, ZigBee, video and radar.
    int wifi = 0, others = 0;
    bool five = false;
    for (const SceneEmitter& e : def.emitters) {
        if (e.kind == SceneEmitter::Kind::Wifi) {
            ++wifi;
            five = five || e.frequencyHz > 5e9;
        } else if (e.kind != SceneEmitter::Kind::Tone && e.kind != SceneEmitter::Kind::Burst) {
            // This counts emitters, not distinct kinds; tones and bursts are left out.
            ++others;
        }
    }
    // An exact count: adding or removing a Wi-Fi emitter in the default scene has to be matched
    // here.
    EXPECT_EQ(wifi, 4);
    EXPECT_TRUE(five);
    EXPECT_GE(others, 7);  // more join as their waveforms are built

    std::string path = ::testing::TempDir() + "/scene_env.scene";
    {
        // The temporary stream closes at the end of the statement, before the file is read. The
        // fault sits in the third line, after a valid seed and a valid emitter.
        std::ofstream(path) << "seed 7\nemitter tone freq=100 power=-30\nemitter tone freq=x power=1\n";
    }
    setenv("KESTRANE_SCENE", path.c_str(), 1);
    try {
        SceneParser::fromEnvironment();
        ADD_FAILURE() << "accepted a bad file";
    } catch (const SceneError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ":3: ", 0), 0u) << e.what();
    }
    // A variable naming a missing file must raise an error, not fall back quietly to the default
    // scene.
    setenv("KESTRANE_SCENE", (path + ".missing").c_str(), 1);
    EXPECT_THROW(SceneParser::fromEnvironment(), SceneError);
    // Cleared so that later tests in this process load the default scene again.
    unsetenv("KESTRANE_SCENE");
}
