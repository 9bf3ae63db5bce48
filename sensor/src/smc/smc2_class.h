#pragma once
// Records the monitoring engine shares with the classifiers: the pulse record of pulse
// detection, transmitters and groups as the device-event report sees them, the event-fields
// record and the level tracker. The classifier entry points the engine calls are a plug-in
// (smc_plugins.h).

#include <cstdint>

#include "sensor/src/smc/smc2_chan.h"

struct smc0dwell_t;
struct class_xmit_t;
struct class_xgrp_t;
struct smc2plistEnt_t;
struct smc2plistTag_t;

// Template ids run 1..37.
constexpr int CLASS_TMPL_max = 38;
constexpr int CLASS_TMPL_DFS = 33;

// Transmitter event states.
constexpr uint8_t class_evt_need_up = 0x80;
constexpr uint8_t class_evt_update = 0x40;
constexpr uint8_t class_evt_need_down = 0x20;
constexpr uint8_t class_evt_reported = 0x01;

// Group flags.
constexpr uint8_t class_xgrp_flag_NoGroupId = 0x80;   // one member, no group id in events
constexpr uint8_t class_xgrp_flag_Channelised = 0x40; // range smoothed, bitmap by frequency
constexpr uint8_t class_xgrp_flag_NoList = 0x20;      // left out of the transmitter list
constexpr uint8_t class_xgrp_flag_FixedChan = 0x01;   // every channel indication is 228

// One measured pulse of a dwell.
struct pdPulse_t {
    uint64_t Tstmp;            // start, absolute chip ticks
    uint32_t Dur;              // ticks
    int32_t CF;                // kHz
    int32_t BW;                // kHz
    int32_t FreqLo;            // low edge at the noise floor, kHz
    int32_t FreqHi;            // high edge at the noise floor, kHz
    int16_t PwrPk;             // peak power, 1/128 dB
    int16_t PwrAvg;            // average power, 1/128 dB
    uint64_t Energy;           // linear energy at its reference level
    int16_t Snr;               // peak above the noise floor, 1/128 dB
    uint8_t Type;              // 0x01 chirp, 0x02 802.11
    uint8_t Flags;             // detector flags
    class_xmit_t* Xmit;        // transmitter that took the pulse, or null
    smc0dwell_t* Dwell;        // dwell it belongs to
    smc2plistTag_t* Tags;      // tag chain, ascending keys
    smc2plistEnt_t* Lists;     // pulse-list entries holding it
    int32_t ChirpF0;           // chirp / 802.11 use
    int32_t ChirpF1;
    int16_t ChirpPwr2;
    uint8_t TmplId;            // template the pulse was last attributed to
};

// One channel's accumulator of a transmitter's channel statistics.
struct class_chanAcc_t {
    uint64_t Sum;       // integral of the transmitter's pulses in the channel
    uint32_t Weight;    // observed time, ticks
    uint16_t Samples;   // samples
    uint16_t Adds;      // additions since the last aging
};

// A transmitter's per-channel statistics.
struct class_chanStat_t {
    class_chanAcc_t Chan[SMC2CHAN_MAX_CHANNELS];
    uint32_t GrpObs[SMC2CHAN_MAX_GROUPS];      // largest observed time of the group's channels
    uint32_t GrpSamples[SMC2CHAN_MAX_GROUPS];  // largest sample count of the group's channels
    uint8_t Sent;                              // channel indications were sent
};

// A transmitter as the event report sees it (embedded in a classifier's instance record).
struct class_xmit_t {
    class_xgrp_t* Group;       // its group
    class_xmit_t* evtLink;     // event list
    class_xmit_t* memLink;     // next member of the group
    class_xmit_t* touchLink;   // next transmitter touched by the dwell being released
    void* Owner;               // the instance record
    uint8_t evtState;          // class_evt_*
    uint32_t InstID;           // never 0 once given
    uint64_t NextUpd;          // next report, ticks; 0 = due now
    uint64_t FirstSeen;        // ticks
    uint64_t LastSeen;         // ticks
    uint64_t WinEnd;           // end of the current frequency window, ticks
    int32_t WinLo;             // lowest lower edge of the window, kHz
    int32_t WinHi;             // highest upper edge
    int32_t WinLo2;            // second lowest lower edge
    int32_t WinHi2;            // second highest upper edge
    int32_t OldLo[3];          // older windows, newest first
    int32_t OldHi[3];
    int64_t SumLo;             // channelised groups: edge sums of the dwell being released
    int64_t SumHi;
    int32_t SmLo;              // channelised groups: smoothed edges, 0 = not yet
    int32_t SmHi;
    uint32_t DwellPls;         // pulses in the dwell being released
    int32_t DwellLvl;          // sum of their levels
    uint32_t ChanCnt;          // channel sample count
    uint32_t Cnt;              // pulses since the last report
    class_chanStat_t ChanStat;
};

// A group of transmitters: what the console sees as one device.
struct class_xgrp_t {
    class_xgrp_t* next;        // list of groups with reported members
    class_xmit_t* First;       // first member
    int32_t Template;          // 1..37
    const char* Name;          // label in the event log
    int32_t InstID;            // group id, 0 until given
    uint16_t refCnt;           // instances pointing to it
    uint8_t Flags;             // class_xgrp_flag_*
};

// Event-field presence bits (three bytes as one mask).
constexpr uint32_t class_evt_CF = 0x1;
constexpr uint32_t class_evt_BW = 0x2;
constexpr uint32_t class_evt_Dur = 0x4;
constexpr uint32_t class_evt_Pwr = 0x8;
constexpr uint32_t class_evt_PAPR = 0x10;
constexpr uint32_t class_evt_Duty = 0x20;
constexpr uint32_t class_evt_PPS = 0x40;
constexpr uint32_t class_evt_FDEV = 0x80;
constexpr uint32_t class_evt_SymRate = 0x100;
constexpr uint32_t class_evt_BpSym = 0x200;
constexpr uint32_t class_evt_Mod = 0x400;
constexpr uint32_t class_evt_TxType = 0x800;
constexpr uint32_t class_evt_Period = 0x1000;
constexpr uint32_t class_evt_Phase = 0x2000;
constexpr uint32_t class_evt_Guard = 0x4000;
constexpr uint32_t class_evt_PllErr = 0x8000;
constexpr uint32_t class_evt_NetAddr = 0x10000;
constexpr uint32_t class_evt_DevAddr = 0x20000;
constexpr uint32_t class_evt_Pmac = 0x40000;

// The fields of one device event besides its header.
struct class_evtFields_t {
    uint32_t Present;          // class_evt_* bits
    uint32_t CF;               // kHz
    uint32_t BW;               // kHz
    uint32_t Dur;              // mean pulse duration, ticks
    int16_t Pwr;               // 1/128 dB
    int16_t PAPR;              // 1/128 dB
    uint16_t Duty;             // 25600 = 100 %
    uint16_t PPS;              // pulses per second
    uint32_t FDev[2];          // frequency deviation and its second value
    uint32_t SymRate;
    uint8_t BpSym;
    uint8_t Mod;
    uint8_t TxType;
    uint32_t Period;           // ticks
    int32_t Phase;             // ticks
    uint32_t Guard;
    int32_t PllErr;
    uint8_t NetAddrLen;
    uint8_t NetAddr[7];
    uint8_t DevAddrLen;
    uint8_t DevAddr[7];
    uint8_t PmacLen;
    uint8_t Pmac[12];
};
