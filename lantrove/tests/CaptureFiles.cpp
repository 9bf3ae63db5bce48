/*
 * Writes small capture files for the tests, each in a temporary folder that goes away with its
 * object. writeCapture fills a header from the spec, writes the start, one stream block and the
 * end, in that order, and then stretches the file if the spec asks for a greater length. Its
 * ASSERT checks return from writeCapture alone, so a calling test runs on after a failure unless
 * it checks for one.
 */
#include "CaptureFiles.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFileWriter.h"
#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackMonitoredBand.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackRadioBand.h"
#include "serverLib/Orvex/libsrc/capture/StreamBlockFile.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A monitored band with the given edges, as a capture's header holds it.
class Band : public PlaybackMonitoredBand {
public:
    Band(std::uint32_t left, std::uint32_t right)
    {
        leftKHz_ = left;
        rightKHz_ = right;
        points_ = 1;
    }
};

} // namespace

TestFolder::TestFolder()
{
    std::string t = (std::filesystem::temp_directory_path() / "lantrove-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so t holds the folder's real name
    // afterwards.
    if (!mkdtemp(t.data()))
        std::abort();
    path_ = t;
}

TestFolder::~TestFolder()
{
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(path_, ec);
}

void writeCapture(const std::filesystem::path& path, const CaptureSpec& spec)
{
    QebNSIConfigParams nsi;
    WifiNICs nics;
    SensorStatus status;
    std::memcpy(status.mac, spec.serial, 6);
    PlaybackRadioBand radio;
    radio.leftKHz = 100;
    radio.rightKHz = 6000000;
    // The header keeps plain pointers to the bands, so this vector owns them until writing is
    // done. Its growth moves the unique_ptrs but not the bands they point to.
    std::vector<std::unique_ptr<Band>> bands;
    CaptureHeader header;
    for (const auto& [left, right] : spec.bandsKHz) {
        bands.push_back(std::make_unique<Band>(left, right));
        header.monitoredBands.push_back(bands.back().get());
    }
    header.consoleVersion = spec.consoleVersion;
    header.zone.timezone = spec.bias;
    header.zone.daylight = spec.daylight;
    // Seconds west like the bias, so minus 3600 puts daylight-saving time one hour ahead.
    header.zone.dstbias = spec.daylight ? -3600 : 0;
    header.zone.standardName = spec.standardName;
    header.zone.daylightName = spec.daylightName;
    header.nsiConfig = &nsi;
    header.wifiNics = &nics;
    header.sensorStatus = &status;
    header.radioBands = {&radio};
    header.settings = {'<', 's', '/', '>'};
    header.initTime = spec.startTime;
    header.startTime = spec.startTime;

    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(CaptureFileWriter::writeStart(f, header), CaptureFileWriter::Result::ok);
    StreamBlockFile block(path.string() + ".s0");
    ASSERT_TRUE(block.writeInit([](FILE* b) { return std::fputc('I', b) != EOF; }));
    const std::int64_t written = CaptureFileWriter::writeEnd(f, spec.endTime, {{0x1FE02u, &block}});
    ASSERT_GT(written, 0);
    // A length of 0, or one no greater than what was written, leaves the file as it is.
    if (spec.length > static_cast<std::uint64_t>(written)) {
        // Bytes past the last stream block are not read: the size field and the length agree.
        ASSERT_EQ(::ftruncate(fileno(f), static_cast<off_t>(spec.length)), 0);
        ASSERT_EQ(std::fseek(f, capture::kSizeOffset, SEEK_SET), 0);
        // The size is stored in 32 bits, low byte first: 1025 KB is 1049600 or 0x00100400, written
        // as 00 04 10 00.
        const std::uint32_t n = static_cast<std::uint32_t>(spec.length);
        const std::uint8_t le[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        ASSERT_EQ(std::fwrite(le, 1, 4, f), 4u);
    }
    ASSERT_EQ(std::fclose(f), 0);
}
