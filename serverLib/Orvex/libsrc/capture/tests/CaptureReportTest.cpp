/*
 * Checks the text users get about a capture, both through the capinfo program and by calling
 * CaptureReport directly. The program tests write a SmallSession to a temporary folder, run
 * capinfo on it and look at its output and exit status. The direct test needs no file, because it
 * sets the version fields by hand.
 */
#include "CaptureFixture.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"
#include "serverLib/Orvex/libsrc/capture/tools/CaptureReport.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <cstdio>


TEST(Capinfo, PrintsTheHeaderAndTheStreamIndex)
{
    TempFolder dir;
    SmallSession s;
    const auto path = dir.file("show.jrf");
    s.write(path);
    const ToolRun r = runCapinfo(path);
    EXPECT_EQ(r.status, 0);
    // Substrings are matched, so other output may change freely. Start time 200 prints as
    // 00:03:20, and id 0x1FE02 splits into sub-type 1, band 0xFE = 254 and type 2.
    for (const char* expected : {
             "version: 1.22\n",
             "console version: 4.1.2.3\n",
             "names \"CET\" / \"CEST\"",
             "sensor session: master\n",
             "  127.0.0.1:4321 master",
             "radio bands: 1\n  2400000-2500000 kHz\n",
             "  2450000-2550000 kHz, 1 points, radio band 0\n",
             "  900000-950000 kHz, 1 points, no radio band\n",
             "spectrum-view files: 1\n  v.xml\n",
             "start time: 1970-01-01 00:03:20 UTC\n",
             "streams: 1\n  0x0001fe02 hardware FFT, band 254, sub-type 1: init 1 bytes at",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST(Capinfo, ARefusedFileGetsOneLineAndAFailingStatus)
{
    TempFolder dir;
    SmallSession s;
    const auto path = dir.file("cut.jrf");
    std::vector<uint8_t> bytes = s.write(path);
    // The byte dropped is the final "y" of the only message, which leaves the file one byte
    // shorter than the size its header records.
    bytes.resize(bytes.size() - 1);
    writeBytes(path, bytes);
    const ToolRun r = runCapinfo(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "capinfo: " + path.string() + ": the capture is damaged or its recording never stopped\n");
    // A file that does not exist ends with the same status as a damaged one.
    EXPECT_EQ(runCapinfo(dir.file("none.jrf")).status, 1);
}

TEST(CaptureReport, RefusalsSayWhatIsWrong)
{
    PlaybackData c(L"/x/y.jrf");
    c.major = 1;
    // One minor version above the 1.22 this code reads, the smallest step that counts as too new.
    c.minor = 23;
    EXPECT_EQ(CaptureReport::refusal(capture::OPEN_FILE_TOO_NEW, c),
              "/x/y.jrf: capture version 1.23 is newer than this program reads (1.22)");
    EXPECT_EQ(CaptureReport::refusal(capture::OPEN_FILE_NOT_CAPTURE, c), "/x/y.jrf: not a capture file");
    EXPECT_EQ(CaptureReport::refusal(capture::OPEN_FILE_BUSY, c).find("being recorded") != std::string::npos, true);
    EXPECT_EQ(CaptureReport::streamKind(0x50706), "channel-summary cache");
    // The middle byte of 0x10305 is the band, 3, and the low byte, 5, selects the kind.
    EXPECT_EQ(CaptureReport::streamKind(0x10305), "air-quality aggregates, band 3");
}
