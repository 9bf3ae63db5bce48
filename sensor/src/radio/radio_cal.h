#pragma once

// Radio calibration: the calibration record in the card's EEPROM and its check, EEPROM access
// over the card's I2C block, the per-band gain tables, the AGC RAM and the gain programming
// done at every tuning.

#include <cstdint>
#include <memory>

struct halCtx_t;

struct radCtx_t;

constexpr uint32_t RAD_EEPROM_SIZE = 512;
constexpr uint32_t RAD_CAL_OFFSET = 288;  // the checked part of the record starts here
constexpr int AGC_RAM_SIZE = 128;
constexpr int RAD_MAX_LNA = 4;
constexpr int RAD_GAIN_OFFSET = 7168;  // reported gains carry 56 dB

// The calibration record as read from EEPROM address 0 (only bytes 288 on are used).
struct radCal_t {
    uint8_t raw[RAD_EEPROM_SIZE];  // the EEPROM image
    uint8_t Cal_Ver;               // calibration version, must be 6
    uint8_t Len;                   // checked area in 16-byte units (1..14)
    uint8_t SerNr[6];              // serial number, also the sensor's MAC
    uint32_t Date;                 // date, host order after loading
    uint8_t Radio_Type;            // 3 = tri-band
    uint8_t HwRev1;                // hardware revision byte 1
    uint8_t HwRev2;                // hardware revision byte 2
    uint8_t PcbType;               // PCB type
    uint8_t Ref[10];               // reference values (bytes 304..313)
    uint8_t Ref5;                  // 5 GHz reference value (byte 314)
    int8_t Corr[24][2];            // 1/16 dB: {gain, noise figure} per point x 3 + LNA state
};

// One row of a band table.
struct radBandRow_t {
    uint32_t freq;     // kHz
    int16_t gain[4];   // 1/128 dB per LNA state
    int16_t nf[4];     // noise-figure offset per LNA state, 1/128 dB
};
constexpr int RAD_ROWS_24 = 11;
constexpr int RAD_ROWS_5 = 51;

// The steps of the receive gain, per LNA state, that the AGC RAM is built from.
struct radAgcRamDef_t {
    const int16_t* gain;      // per step, 1/128 dB, rising within a state
    const int16_t* nf;        // per step, 1/128 dB
    const uint32_t* ctrl;     // per step: the radio's control word
    uint8_t steps[RAD_MAX_LNA];  // steps per LNA state, states in order
    uint8_t nLna;             // LNA states (at most 4)
    int16_t dBOverLap[RAD_MAX_LNA - 1];  // overlap between adjacent states, whole dB
    uint8_t interleaved;      // the trimming flag
};

// What loading the AGC RAM leaves for the tuning.
struct radAgcConf_t {
    int16_t nomGain[RAD_MAX_LNA];      // gain of each state's first step
    int16_t nomNFOffset[RAD_MAX_LNA];  // smallest noise figure (<= 0), low 5 bits clear
    int16_t startInd[RAD_MAX_LNA];     // first RAM word of each state
    int16_t firstStep[RAD_MAX_LNA];    // first step used by each state
    int16_t ramUsed;                   // RAM words in use
    uint8_t ramStep[AGC_RAM_SIZE];     // step behind each RAM word
};

// Calibration tables chosen by PCB type and loaded state.
struct radCalState_t {
    radBandRow_t band24[RAD_ROWS_24];
    radBandRow_t band5[RAD_ROWS_5];
    const radAgcRamDef_t* ramDef;
    radAgcConf_t conf;
    int overlapBound;        // 1/128 dB: largest gain step between LNA states in the tables
    int maxGain;             // highest usable gain index after the last tuning
    uint32_t savedRam0;      // AGC RAM word 0 while a gain override holds its place
    bool ram0Saved;
};

// RFC 1662 FCS-16 (reflected 0x8408, initial 0xFFFF), no final complement.
uint16_t radFcs16(uint16_t fcs, const uint8_t* p, uint32_t n);

int eepromRead(const halCtx_t& hal, uint32_t addr, uint32_t len, uint8_t* buf);
int eepromWrite(const halCtx_t& hal, uint32_t addr, const uint8_t* data, uint32_t len);
// Reads and checks the record; 0 when valid, else -1 with the record cleared.
int radCtrlLoadEeprom(radCtx_t& r);

// Built-in tables for a PCB type: copies the band tables and picks the AGC RAM definition.
void radCalSelectTables(radCtx_t& r, uint8_t pcbType);
// Adds the record's corrections to a band table (band 0: one point, 1: seven points).
void radCalMerge(radBandRow_t* table, int rows, const radCal_t& cal, int band);
void radCalMergeAll(radCtx_t& r, const radCal_t& cal);
// Writes the AGC RAM from the definition; fills radCal.conf.
void radLoadAgcRam(radCtx_t& r);
// Programs the per-LNA words for a frequency on chain 0 (A) or 1 (B); returns the gain error.
// overrideIndex >= 0 pins the gain to that RAM word.
int radTuningGain(radCtx_t& r, uint32_t freqKhz, int chain, int overrideIndex);

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/radio/radio2.h"

struct halCtx_t;
struct dspmCtx_t;

// The settling timer with the radio control it belongs to: its callback's way back.
struct radTimer_t {
    hals0tmr_t tmr;            // first, so the chip timer's address is the record's
    radCtx_t* owner = nullptr;  // the radio control that armed it
};

// Radio control as one record: its interface, state, the two tuning ranges, the calibration
// record and tables, and the layers under it that it programs. The daemon's stack creates it;
// every radio function works on the record it is given. Tests create a fresh one for every test.
struct radCtx_t;
// The next step of a factory test, given the engine's test values of the dwell it waited for.
using radTestStep_t = void (*)(radCtx_t& radio, const int32_t* values);

// The one factory test that may run: its command, steps and what it has measured.
struct radTestRun_t {
    bool busy = false;                    // a test is running
    const char* cmd = "";                 // its command's name
    int radio = 0;                        // receive chains asked for
    int cableLoss = 0;                    // gaincal: cable loss, 1/128 dB
    int testNum = 0;                      // test point or radiotest number
    int step = 0;                         // steps taken
    int lo = 0, hi = 0;                   // maxgaincal search bounds; nfcal sweep gain index
    int results[2] = {};                  // maxgaincal: the gain index found per band
    int32_t first[3] = {};                // radiotest: values of the first dwell
    const int32_t (*spurs)[2] = nullptr;  // spurTest: frequency and reference level per spur
    int nSpurs = 0;                       // entries in spurs
    uint32_t freq = 0;                    // frequency of the current dwell, kHz
    radTestStep_t done = nullptr;         // the step that takes the current dwell's values
};

struct radCtx_t {
    radEnv_t radEnv;
    halCtx_t* hal = nullptr;    // the chip layer: register window, chip kind, gain index
    dspmCtx_t* dspm = nullptr;  // the call manager: its memory test follows the card's memory
    radState_t rad{};
    radDesc_t radDesc[2] = {};  // 2.4 GHz, then 5 GHz
    radCal_t radEeprom{};
    radCalState_t radCal{};
    peComponentId_t cmdComp = 0;  // where command answers go
    radTimer_t radTimer{};        // settling and the triband steps
    radTestRun_t test;            // the factory test that runs
};
// Creates radio control over its chip layer and call manager.
std::unique_ptr<radCtx_t> rad_Create(const radEnv_t& env, halCtx_t& hal, dspmCtx_t& dspm);
// The radio control a component or command is given as context.
inline radCtx_t& rad_Of(void* context) { return *static_cast<radCtx_t*>(context); }
