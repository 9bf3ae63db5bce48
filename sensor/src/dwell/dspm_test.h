#pragma once

// Dwell captures: everything known about a stretch of one dwell (header, events, pulses,
// pulse-sample records, the snapshot samples) written to "SB_<n>_<name>.sbc" with a CRC trailer.

#include "sensor/src/dwell/hals_rer.h"

#include <cstdint>
#include <string>

constexpr int DSPMTEST_STREAMS = 5;
constexpr uint32_t DSPMTEST_CHUNK_WORDS = 0x8000;  // words written per pass of a stream

// One sample stream: packed I/Q samples (width bits per component) in host memory.
struct dspmtest_stream_t {
    const uint32_t* words;  // the block's words; none: stream unused
    uint32_t blockWords;    // words in the block
    uint32_t start;         // first sample
    uint32_t count;         // samples
    uint8_t width;          // 8, 10, 12 or 16
    uint8_t keep;           // keep-order flag
    uint32_t startWord;     // derived: first word written
    uint32_t words32;       // derived: words to write
    uint32_t written;       // words written so far
};

// The dwell fields a capture records.
struct dspmtest_dwell_t {
    const halsRerDwell_t* rer;    // base time, dwell time and event table
    uint32_t number;              // dwell number
    int32_t CF;                   // kHz
    uint8_t rateByte;             // radio rate byte
    uint8_t dec;                  // decimation
    uint32_t rateNum, rateDen;    // radio rate numerator and denominator
    int16_t gain;                 // gain word, 1/128 dB
    int16_t refLvl;               // reference level
    uint8_t antenna;
    uint32_t flags;               // dwell flags (0x2000000 full-length channel B, 0x20 RER)
    const uint32_t* pulses;       // pulse records of the window, 11 words each
    uint32_t nPulses;
    const uint32_t* pulseSamples; // pulse-sample records of the window, 4 words each
    uint32_t nPulseSamples;
};

struct dspmtest_req_t {
    const dspmtest_dwell_t* dwell;
    std::string name;             // file name part
    std::string file;             // the file written
    int32_t timeStart, timeEnd;   // window, ticks from the dwell base
    uint32_t tag;                 // pulse the capture was made for (0 none)
    dspmtest_stream_t streams[DSPMTEST_STREAMS];
    int fd;                       // open file or -1
    uint16_t crc;                 // running CRC
    bool error;
    bool started;
    uint32_t captureNo;
};

struct dspmtest_env_t {
    std::string folder;                         // the daemon's working folder ("" = current)
    void (*report)(const std::string& text);    // to the command source
};
extern dspmtest_env_t dspmtest_env;
extern uint32_t dspmtest_Counter;  // captures made

// A capture of [max(start, 0), min(start + length, dwell time)); none when the dwell has no event
// table or the length is not positive. Streams 0 and 1 are SB channels A and B.
dspmtest_req_t* dspmtest_Capture(const dspmtest_dwell_t* dwell, int32_t start, int32_t length, const std::string& name);
dspmtest_req_t* dspmtest_CaptureDwell(const dspmtest_dwell_t* dwell, const std::string& name);
void dspmtest_SetStream(dspmtest_req_t* req, int idx, const uint32_t* words, uint32_t blockWords, uint32_t start,
                        uint32_t count, uint8_t width, bool keep);
// One pass of the host routine; false when the capture is finished.
bool dspmtest_Pass(dspmtest_req_t* req);
// Runs every pass and completes the request; returns the passes made.
int dspmtest_Run(dspmtest_req_t* req);
void dspmtest_Write(dspmtest_req_t* req, const void* bytes, int32_t length);
void dspmtest_Done(dspmtest_req_t* req);
// The reflected CRC-16 (0x8408) of the capture files.
uint16_t dspmtest_Crc(uint16_t crc, const uint8_t* p, size_t n);
