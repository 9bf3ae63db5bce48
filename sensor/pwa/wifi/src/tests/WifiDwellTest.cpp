// Which of a dwell's pulses the Wi-Fi analysis takes: the pulses the detector measured, and the
// receiver's own 802.11 pulses where the dwell's span tells which 20 MHz half found them.

#include "sensor/pwa/wifi/src/tests/WifiFixture.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_reg.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    uint32_t spanKhz;
    uint8_t dec;
    uint8_t type;    // the pulse's
    int32_t cfOff;   // its centre from the dwell's, kHz
    int32_t bw;
    uint8_t flags;
    bool taken;
};

std::vector<pdPulse_t*>* taken = nullptr;

// Stands for the analysis: notes the pulse and lets it go.
void note(smc2plistHdr_t* list, void* entry)
{
    pdPulse_t* p = static_cast<smc2plistEnt_t*>(entry)->Pulse;
    taken->push_back(p);
    smc2plist_Del(list, p);
}

class WifiDwellTest : public WifiFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        WifiFixture::SetUp();
        wifiCtx().list->AddHook = note;
        taken = &seen;
    }
    void TearDown() override
    {
        taken = nullptr;
        WifiFixture::TearDown();
    }
    std::vector<pdPulse_t*> seen;
};

TEST_P(WifiDwellTest, TakesMeasuredPulsesAndTheReceiversOwnWhereItsHalfIsKnown)
{
    const Case& c = GetParam();
    smc1reg_t radio;
    std::memset(&radio, 0, sizeof radio);
    radio.SampleRate = 160;
    smc0blk_t buffer;
    std::memset(&buffer, 0, sizeof buffer);
    smc0dwell_t d;
    std::memset(&d, 0, sizeof d);
    d.CF = 5190000;
    d.BW = c.spanKhz;
    d.DecRate = c.dec;
    d.radio = &radio;
    d.Sb[0] = &buffer;
    pdPulse_t p;
    std::memset(&p, 0, sizeof p);
    p.Tstmp = 4000;
    p.Dur = 12000;
    p.Type = c.type;
    p.CF = static_cast<int32_t>(d.CF) + c.cfOff;
    p.BW = c.bw;
    p.FreqLo = p.CF - c.bw / 2;
    p.FreqHi = p.CF + c.bw / 2;
    p.Flags = c.flags;
    p.PwrAvg = p.PwrPk = -55 * 128;
    p.Dwell = &d;
    d.Pulses = &p;
    d.nPulses = 1;
    pwaWifiDwell(wifiCtx(), &d);
    EXPECT_EQ(seen.size(), c.taken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pulses, WifiDwellTest,
    ::testing::Values(Case{"Measured", 20000, 2, 0, 3000, 18000, 0x04, true},
                      // 40 Msample/s: the receiver found the frame on both halves, or on one.
                      Case{"ReceiversOnBothHalves", 40000, 1, 2, 0, 39688, 0x04, true},
                      Case{"ReceiversOnTheLowerHalf", 40000, 1, 2, -10000, 19844, 0x04, true},
                      // 20 Msample/s: its centre is only the dwell's.
                      Case{"ReceiversInATwentyMegahertzSpan", 20000, 2, 2, 0, 19844, 0x04, false},
                      Case{"ReceiversFromTheWindowsStart", 40000, 1, 2, 0, 39688, 0x24, false},
                      Case{"Chirp", 40000, 1, 1, 0, 12000, 0x04, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
