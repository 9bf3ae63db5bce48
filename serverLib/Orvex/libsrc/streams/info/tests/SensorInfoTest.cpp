/*
 * Checks the serial number and sensor texts, first piece by piece on fixed values and then as the
 * whole text of a fake sensor. The fixture loads the language texts and makes an instance, and the
 * later tests start that sensor, ask the instance for its information object, build the text with
 * getLength and release the object.
 */
#include "platform/card/I2cEeprom.h"
#include "serverLib/Orvex/libsrc/AboutSensorInfo.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"
#include "serverLib/Orvex/libsrc/streams/info/SensorInfo.h"
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(SerialNumberTextTest, EveryFormOfTheSerialNumber)
{
    struct Case {
        uint8_t bytes[6];     // the serial number
        const char* expected; // its printed form
    };
    // The first two bytes pick the form as long as the third is 0. The error rows cover a first
    // byte below 2 and a third byte that is not 0, and the last row has the smallest first byte
    // that reaches the base-36 form.
    const Case cases[] = {
        {{0x02, 0x00, 0x00, 0x01, 0x02, 0x03}, "066051"},
        {{0x02, 0x01, 0x00, 0xAB, 0xCD, 0xEF}, "ABCDEFA7"},
        {{0x02, 0x01, 0x00, 0x00, 0x00, 0x00}, "0000008D"},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "<Error>"},
        {{0x02, 0x00, 0x01, 0x00, 0x00, 0x00}, "<Error>"},
        {{0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, "SN: SLA1101I51C"},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialNumberText::format(c.bytes), c.expected);
    // The simulated card's serial is of the 02 01 00 form.
    EXPECT_EQ(SerialNumberText::format(platform::I2cEeprom::kSerial), "4B530175");
    // The digits 1 to 9 are the customary CRC test input. Their CRC here is 0xD0, and checkByte
    // returns the complement, 0x2F.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SerialNumberText::checkByte(digits, sizeof digits), 0x2F);
    std::wstring text = L"S/N ";
    SerialNumberText::append(cases[0].bytes, text);
    EXPECT_EQ(text, L"S/N 066051");
}

class SensorInfoTest : public FakeSensorFixture {
protected:
    // The language texts have to be loaded before any text is compared, because labels and formats
    // come from them.
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        ASSERT_TRUE(loadOrvexResourceLibrary());
        impl = std::make_unique<OrvexImpl>(std::make_shared<RecordingNotification>(), nullptr, false);
    }
    void TearDown() override
    {
        // The instance may be gone already, as a test can reset it itself. Otherwise it is
        // detached and destroyed before the texts are unloaded.
        if (impl) impl->detachSink();
        impl.reset();
        unloadOrvexResourceLibrary();
        FakeSensorFixture::TearDown();
    }
    std::unique_ptr<OrvexImpl> impl;
};

// Uptime and range texts need the fixture because their formats are loaded; without them formatted
// returns an empty string.
TEST_F(SensorInfoTest, PiecesOfTheText)
{
    EXPECT_EQ(SensorInfo::formatVersion(0x01020003, true), L"1.2.3");
    EXPECT_EQ(SensorInfo::formatVersion(0x01020003, false), L"1.3");
    EXPECT_EQ(SensorInfo::formatUptime(90'061), L"1 days 01:01:01");
    // Right edges above 999,999 kHz are named in GHz (the same rule names the monitored bands).
    EXPECT_EQ(SensorInfo::rangeText(2'400'000, 2'483'500), L"2.400 - 2.483 GHz");
    // 999,999 kHz is the last right edge shown in MHz.
    EXPECT_EQ(SensorInfo::rangeText(902'000, 999'999), L"902 - 999 MHz");
    EXPECT_EQ(SensorInfo::rangeText(100, 999), L"100 - 999 kHz");
    // 1,000 kHz is the first right edge shown in MHz, and the left edge of 100 kHz then truncates
    // to 0.
    EXPECT_EQ(SensorInfo::rangeText(100, 1'000), L"0 - 1 MHz");
    EXPECT_EQ(SensorInfo::complianceRows(2'400'000, 2'483'500), L"\t2402 - 2472 MHz\r\n");
    // The band starts above 4940 MHz, so that row is missing while the four higher ones are
    // covered.
    EXPECT_EQ(SensorInfo::complianceRows(5'150'000, 5'850'000),
              L"\t5170 - 5250 MHz\r\n\t5250 - 5330 MHz\r\n\t5490 - 5710 MHz\r\n\t5735 - 5815 MHz\r\n");
    EXPECT_EQ(SensorInfo::complianceRows(2'402'999, 2'471'001), L"\t2402 - 2472 MHz\r\n") << "low down, high up";
    EXPECT_EQ(SensorInfo::complianceRows(2'403'000, 2'480'000), L"");
    // An exact 2471 MHz is not rounded up, so it falls short of 2472.
    EXPECT_EQ(SensorInfo::complianceRows(2'400'000, 2'471'000), L"");
}

TEST_F(SensorInfoTest, TextOfAStartedSensorAndItsCopyRules)
{
    EXPECT_EQ(impl->getSensorInfo(), nullptr) << "not started";
    impl->addChannel(6, 2'426'000'000LL, 2'448'000'000LL, L"ch6");
    bool master = false;
    ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
    orvex::RfRange band(2'400'000'000LL, 2'483'500'000LL, L"2.4");
    ASSERT_TRUE(impl->monitorBands(&band, 1));

    AboutSensorInfo* info = impl->getSensorInfo();
    ASSERT_NE(info, nullptr);
    const int n = info->getLength();
    ASSERT_GT(n, 0);
    // One element more than the length makes room for the terminator, and the x filling keeps the
    // buffer from being zeroed beforehand.
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1, L'x');
    buffer[0] = L'\0';
    EXPECT_EQ(info->getText(buffer.data(), n + 1), n);
    const std::wstring text(buffer.data());
    EXPECT_NE(text.find(L"Protocol version: 1.2.1\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\nfake sensor\r\n"), std::wstring::npos);
    // This is the sensor's own radio band, up to 2.5 GHz, and not the monitored band, which ends
    // at 2.4835 GHz.
    EXPECT_NE(text.find(L"\tBand: 2.400 - 2.500 GHz\r\n\t\t"), std::wstring::npos);
    // The fake's radio bands: 902 - 928 MHz, 2.4 - 2.5 GHz and 4.9 - 5.9 GHz, every row once.
    EXPECT_NE(text.find(L"Regulatory ranges:\r\n\t902 - 928 MHz\r\n\t2402 - 2472 MHz\r\n\t4940 - 4990 MHz\r\n"
                        L"\t5170 - 5250 MHz\r\n\t5250 - 5330 MHz\r\n\t5490 - 5710 MHz\r\n\t5735 - 5815 MHz\r\n"
                        L"Channels:\r\n\tch6\r\nClassifiers:\r\n"),
              std::wstring::npos)
        << std::string(text.begin(), text.end());

    wchar_t small[5];
    EXPECT_EQ(info->getText(small, 5), 4) << "cut to size - 1 with a terminator";
    // Copying the text out does not clear it, so the new build lands behind the old one.
    EXPECT_EQ(info->getLength(), 2 * n) << "a second call appends a second copy";
    info->release();
}

// A sensor that answers the refresh shows what it counts now; one that cannot be asked (a
// replay, whose recording does not carry the count) shows no line rather than a 0.
TEST_F(SensorInfoTest, LostDwellsOnlyFromASensorThatAnswers)
{
    struct Case {
        std::optional<uint32_t> lost; // the sensor's answer, none for no answer
        const wchar_t* line;          // the line expected, null for none
    };
    // A count of 0 that was really answered still gets its line. Four thousand million exceeds a
    // signed 32-bit integer, so it would print as negative if the count were formatted as signed.
    const Case cases[] = {
        {std::nullopt, nullptr},
        {0u, L"\r\nLost dwells (data buffer overruns) since the sensor started: 0\r\n"},
        {4'000'000'000u, L"\r\nLost dwells (data buffer overruns) since the sensor started: 4000000000\r\n"},
    };
    for (const Case& c : cases) {
        // The answer is put in place before this case's instance is made and started.
        script = [&c](FakeQeb& fake) { fake.setLostDwells(c.lost); };
        impl = std::make_unique<OrvexImpl>(std::make_shared<RecordingNotification>(), nullptr, false);
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        AboutSensorInfo* info = impl->getSensorInfo();
        ASSERT_NE(info, nullptr);
        // Called for its effect: text() is empty until the text has been built.
        info->getLength();
        // Copied, because release destroys the object that holds the text.
        const std::wstring text = static_cast<SensorInfo*>(info)->text();
        info->release();
        if (c.line)
            EXPECT_NE(text.find(c.line), std::wstring::npos) << std::string(text.begin(), text.end());
        else
            EXPECT_EQ(text.find(L"Lost dwells"), std::wstring::npos);
        impl->detachSink();
        impl.reset();
    }
}

} // namespace
