#pragma once

// Radio control: brings the tri-band radio up from the card's calibration record, registers
// its two tuning ranges, tunes the synthesizer for every dwell and serves the radio commands.

#include <cstdint>
#include <functional>

#include "sensor/src/kernel/de_cmd.h"

constexpr peComponentId_t RADCTRL_COMP_ID = 11;

struct radCtx_t;

// What the monitoring engine is told of one tuning range.
struct radDesc_t {
    uint32_t LBE;         // band edges, kHz
    uint32_t RBE;
    uint32_t TuneLBE;     // tuning range, kHz
    uint32_t TuneRBE;
    uint32_t TuneStep;    // kHz
    uint32_t TuneErr;     // kHz
    uint32_t TuneUs;      // settle time, microseconds
    uint8_t PcbType;      // from the calibration record
    uint8_t HwRev1;
    uint8_t HwRev2;
    uint8_t CalVer;
    uint32_t Date;
    uint8_t SerNr[6];
    uint8_t RadioType;
    int16_t RefLvl;       // reference value x 128 (bytes 313 / 314 of the record)
    uint8_t Ref0;         // first reference value
    uint8_t Dual;         // two receive chains
    uint8_t AntMask;      // 8 on the older chip, else 10
};

// Hooks into the monitoring engine and the command interpreter, given at creation (rad_Create);
// unset ones do nothing (answers go to the command interpreter).
struct radEnv_t {
    std::function<void(radDesc_t* radio)> regAdd;        // register a tuning range
    std::function<void(int lockA, int lockB)> tuneDone;  // settling ended
    bool smcDisabled = false;                  // the monitoring engine is off
    void (*resp)(const char* text) = nullptr;            // command answer line
    void (*code)(int32_t code) = nullptr;                // command completion code
    // One 50 ms test dwell for the factory commands: frequency, chains (0 both, else A), gain
    // index and the completion, called with the engine's three test values (value 0: the
    // average level of the 64 bins around the centre, 1/128 dB); false when no radio covers
    // the frequency. `done` is called with `self`.
    std::function<bool(uint32_t freqKhz, int radio, int gainIndex, void (*done)(void* self, const int32_t* values),
                       void* self)>
        testDwell;
    // The spur entries of the registered radios: frequency (kHz) and reference level (1/128 dB).
    std::function<int(const int32_t (**list)[2])> spurs;
};

// Radio state.
struct radState_t {
    uint32_t cf;            // current centre frequency, kHz
    int band;               // 0 = 2.4 GHz, 1 = 5 GHz
    bool dual;              // two receive chains
    bool older;             // chip version 0x000302xx
    bool factory;           // factory test mode
    int factoryInit;        // init value of the factory option
    bool skipSynth;         // skip the synthesizer set-up
    bool manualTune;        // tuning started by radSet: not reported
    int gainOverride;       // -1 none, else a fixed gain index
    bool suspect;           // raw register or SPI access happened
    bool lockFail;          // a lock pin read unlocked after tuning
    uint16_t temperature;   // 8 fraction bits; never updated
    int tribandState;       // 0 two-step, 1 settled, 2 VCO check
    uint32_t target;        // remembered target of a two-step tuning
    uint32_t subLower[2][8];  // sub-band tables: lower frequency per entry
    uint16_t subValue[2][8];  // and its register-5 value
    int subIdx[2];          // entry in use per chain
    int subChange[2];       // sub-band steps taken during this tuning
    bool calValid;          // calibration usable
    uint8_t pcbType;
    uint8_t radioType;      // for the SPI test commands
    int gainErr1;           // chain A gain error of the last tuning
    bool initDone;
    int initResult;
};

struct radTuneResult_t {
    uint32_t cfKhz;    // centre frequency tuned, kHz
    int gainErr1;      // chain A
    int gainErr2;      // chain B
    int maxGain;
};

// Factory mode and its init value (the hidden L option); set before the component starts.
void radSetFactory(radCtx_t& r, bool factory, int initValue);
// Radio initialisation, run once; later calls return the stored result.
int radInit(radCtx_t& r);
// Tunes to `cfKhz` (kHz); flags: 1 antenna selected, 2 chain B too (snapshot). 0 on success.
int radTuneSynthesizer(radCtx_t& r, uint32_t cfKhz, uint32_t flags, radTuneResult_t* result);
// The sub-band entry of a chain for a 5 GHz frequency.
int radSubBandIndex(const radCtx_t& r, int chain, uint32_t freqKhz);

// The radio control component; its context is its radCtx_t, which its commands are given too.
int compRadCtrlInit(peComponentId_t compId, void* context);
void compRadCtrlMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);

// The command table: 5 entries, or all 17 in factory mode.
extern const deCmdEntry_t radCmdTable[17];
int radCmdCount(const radCtx_t& r);

// Answers of the commands (through radEnv or the command interpreter).
void radResp(radCtx_t& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void radCode(radCtx_t& r, int32_t code);

// Factory commands (rad_test).
void radTestGainCal(peComponentId_t, void*, int argc, char** argv);
void radTestNfCal(peComponentId_t, void*, int argc, char** argv);
void radTestMaxGainCal(peComponentId_t, void*, int argc, char** argv);
void radTestSpur(peComponentId_t, void*, int argc, char** argv);
void radTestRadio(peComponentId_t, void*, int argc, char** argv);
void radTestAccl(peComponentId_t, void*, int argc, char** argv);
void radTestCompass(peComponentId_t, void*, int argc, char** argv);
void radTestMem(peComponentId_t, void*, int argc, char** argv);
void radTestEepromWrite(peComponentId_t, void*, int argc, char** argv);
void radTestEepromRead(peComponentId_t, void*, int argc, char** argv);
