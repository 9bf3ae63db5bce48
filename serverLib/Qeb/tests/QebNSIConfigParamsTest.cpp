/*
 * Checks how QebNSIConfigParams reads its text file of one number per line, where the position of
 * a line decides which field it sets. The fields start with defaults, and reading stops at the
 * first line that does not parse, so earlier lines take effect and later fields keep their
 * defaults. Numbers too wide for their field are cut to its width.
 */
#include "serverLib/Qeb/QebNSIConfigParams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path writeFile(const std::string& name, const std::string& text)
{
    const fs::path p = fs::temp_directory_path() / (name + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(p) << text;
    return p;
}

} // namespace

TEST(QebNSIConfigParams, DefaultsWithoutAFile)
{
    QebNSIConfigParams p;
    p.readConfigFile("/nonexistent/nsiconfig.txt");
    EXPECT_EQ(p.debugFlags, 0u);
    EXPECT_EQ(p.defaultDwellMs, 35u);
    EXPECT_EQ(p.configValue, 0x7FFu);
    EXPECT_EQ(p.aqFieldMask, 0x17Fu);
    EXPECT_EQ(p.pvfWord24, 0x1C50);
    EXPECT_EQ(p.protoMonitorWord10Type1Alt, 1);
    EXPECT_EQ(p.bandByte44DefaultSub2G, 20);
    EXPECT_NE(QebNSIConfigParams::defaultConfigPath().find("/Tellum/Brisvane/config/nsiconfig.txt"),
              std::string::npos);
}

TEST(QebNSIConfigParams, BadLineEndsTheReading)
{
    const auto p1 = writeFile("nsiconfig_bad", "1\n500\nabc\n7\n");
    QebNSIConfigParams p;
    p.readConfigFile(p1.string());
    EXPECT_EQ(p.debugFlags, 1u);
    EXPECT_EQ(p.defaultUpdateMs, 500u);
    EXPECT_EQ(p.defaultUpdateMs5G, 2000u);
    EXPECT_EQ(p.defaultDwellMs, 35u);
    fs::remove(p1);

    // Line 10 must carry the 0x prefix; decimal there ends the reading.
    const auto p2 = writeFile("nsiconfig_hex", "0\n1\n2\n3\n4\n5\n6\n7\n8\n2047\n0x1\n");
    QebNSIConfigParams q;
    q.readConfigFile(p2.string());
    EXPECT_EQ(q.value9, 8u);
    EXPECT_EQ(q.configValue, 0x7FFu);
    EXPECT_EQ(q.aqFieldMask, 0x17Fu);
    fs::remove(p2);
}

TEST(QebNSIConfigParams, AllLinesWithWidthTruncation)
{
    std::string text;
    const char* lines[36] = {"3",    "1",    "2",    "3",     "4",    "5",    "6",    "7",   "8",
                             "0xabc", "0x3", "65537", "13",   "258",  "15",   "16",   "17",  "18",
                             "19",   "0x14", "0x15", "0x16", "23",    "24",   "25",   "26",  "27",
                             "28",   "29",   "30",   "31",   "32",    "33",   "34",   "35",  "36"};
    for (const char* l : lines)
        text += std::string(l) + "\n";
    const auto path = writeFile("nsiconfig_all", text);
    QebNSIConfigParams p;
    p.readConfigFile(path.string());
    fs::remove(path);
    EXPECT_EQ(p.debugFlags, 3u);
    EXPECT_EQ(p.configValue, 0xABCu);
    EXPECT_EQ(p.aqFieldMask, 3u);
    EXPECT_EQ(p.value12, 1);   // 65537 in 16 bits
    EXPECT_EQ(p.value14, 2);   // 258 in 8 bits
    EXPECT_EQ(p.pvtWord28, 0x14);
    EXPECT_EQ(p.pvfWord24, 0x16);
    EXPECT_EQ(p.protoMonitorByte14, 27);
    EXPECT_EQ(p.value35, 35);
    EXPECT_EQ(p.bandByte44DefaultSub2G, 36);
}
