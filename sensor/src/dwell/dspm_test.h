#pragma once

// Dwell captures: everything known about a stretch of one dwell (header, events, pulses,
// pulse-sample records, the snapshot samples) written to "SB_<n>_<name>.sbc" with a CRC trailer.

#include "common/NsiSnapshot.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dspm_test_types.h"
#include "sensor/src/dwell/hals_rer.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int DSPMTEST_STREAMS = 5;
constexpr uint32_t DSPMTEST_CHUNK_WORDS = 0x8000;  // words written per pass of a stream

// One sample stream: packed I/Q samples (width bits per component) in host or chip memory.
struct dspmtest_stream_t {
    const uint32_t* words;  // the block's words in host memory; none: in chip memory or unused
    uint32_t chipAddr;      // the block's chip byte address when in chip memory (with `inChip`)
    bool inChip;            // brought in by the call manager's input copies, a chunk a pass
    uint32_t blockWords;    // words in the block
    uint32_t start;         // first sample
    uint32_t count;         // samples
    uint8_t width;          // 8, 10, 12 or 16
    uint8_t keep;           // keep-order flag
    uint32_t startWord;     // derived: first word written
    uint32_t words32;       // derived: words to write
    uint32_t written;       // words written so far
    bool ring;              // the block is a ring that wrapped: word 0 of the stream is its oldest
    uint32_t ringStart;     // block word holding the oldest word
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
    const uint64_t* pulseTimes;   // per pulse record: start (chip ticks) and duration, two words
    void* owner;                  // the engine's dwell, held while a capture runs
};

// The call section of a DSP-call capture.
struct dspmtest_callInfo_t {
    uint8_t cnfOff, cnfDest, cnfSize;  // the function's first configuration word, iCnfDest, iCnfSize
    uint8_t flags;                     // 0x01..0x04 keep-order of slots 0..2, 0x08/0x10 the function's order bits
    uint8_t pre[2], post[2];           // zero samples around the call's slot 0 and 1 streams
    uint32_t port[3];                  // engine port addresses of slots 0..2
    std::vector<uint32_t> constants;   // the two constant blocks, in order
    std::vector<uint32_t> config;      // configuration words as the function's hook writes them
};

struct dspmtest_req_t {
    dspmtestState_t* captures;    // the dwell processing's captures it was made by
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
    bool toStream;                // an NSI stream target instead of a file
    uint32_t stream;              // its stream identifier
    uint32_t conn;                // and the NSI connection it belongs to
    std::vector<uint8_t> record;  // the stream record being filled (capture data only)
    bool hasCall;                 // a DSP call is captured: call section, constants, configuration
    dspmtest_callInfo_t call;
    dspm_call_t* host;            // the host call writing the capture, or none (written at once)
    dspm_blk_t chipBlk[DSPMTEST_STREAMS];  // chip-memory streams as the call manager sees them
    int pending;                  // stream whose chunk the input copy brings, -1 none
    uint32_t pendingWords;        // its words
    bool stopWhenDone;            // an engine-death capture: its completion stops the daemon
};

constexpr uint8_t DSPMTEST_FUNC = 0;     // the capture's entry in the function table
constexpr uint8_t DSPMTEST_PRI = 6;
constexpr uint16_t DSPMTEST_RECORD_TYPE = NsiSnapshot::Record::type;
constexpr uint32_t DSPMTEST_RECORD_DATA = 32752;  // capture bytes a stream record holds

// A capture of [max(start, 0), min(start + length, dwell time)); none when the dwell has no event
// table or the length is not positive. Streams 0 and 1 are SB channels A and B. An empty name
// sends the capture to the pending snapshot-buffer stream (taken and cleared here).
dspmtest_req_t* dspmtest_Capture(dspmtestState_t& t, const dspmtest_dwell_t* dwell, int32_t start, int32_t length,
                                 const std::string& name);
dspmtest_req_t* dspmtest_CaptureDwell(dspmtestState_t& t, const dspmtest_dwell_t* dwell, const std::string& name);
// The pulse's dwell from 1,024 ticks before the pulse to 1,024 after it; the tag is the pulse's.
dspmtest_req_t* dspmtest_CapturePulse(dspmtestState_t& t, const dspmtest_dwell_t* dwell, uint64_t pulseTime,
                                      uint32_t duration, uint32_t tag, const std::string& name);
// The buffers of a DSP call (streams 2 to 4 from its slots); a name beginning with '~' also
// records the call section, constants and configuration, and is used without the '~'.
dspmtest_req_t* dspmtest_CaptureCall(dspmtestState_t& t, const dspmtest_dwell_t* dwell, const dspm_call_t* call,
                                     const std::string& name);
void dspmtest_SetStream(dspmtest_req_t* req, int idx, const uint32_t* words, uint32_t blockWords, uint32_t start,
                        uint32_t count, uint8_t width, bool keep);
// A stream in chip memory, brought in by the call manager's input copies.
void dspmtest_SetChipStream(dspmtest_req_t* req, int idx, uint32_t chipAddr, uint32_t blockWords, uint32_t start,
                            uint32_t count, uint8_t width, bool keep);
// Marks stream `idx` as read from a ring block that wrapped (`circular`: the block's ring flag):
// stream words count from the ring's oldest word, at block word `oldestWord`, and wrap at the
// block's end. A block that is not a ring, or an offset beyond the ring, stops the daemon.
void dspmtest_SetRing(dspmtest_req_t* req, int idx, bool circular, uint32_t oldestWord);
// The stream the next capture without a file name goes to (set by the NSI snapshot request).
void dspmtest_SetPendingStream(dspmtestState_t& t, uint32_t stream, uint32_t conn);
// Holds the dwell and submits the capture on the manager as host call 0 (priority 6, repeated while its input
// copy has words); without a call record it is written at once. False when nothing was started.
bool dspmtest_Start(dspmCtx_t& m, dspmtest_req_t* req);
// The capture's host routine and completion, and their place in the function table.
void dspmtest_Host(dspm_call_t* call, uint32_t* s0, uint32_t* s2, uint32_t* s1);
void dspmtest_CallDone(dspm_call_t* call);
void dspmtest_Install(dspmCtx_t& m);
// The call manager's engine-death capture: "~DEATH" of the call and its dwell, whose completion
// stops the daemon with "MOlK Dumped"; false when the call has no dwell.
bool dspmtest_DeathCapture(dspmtestState_t& t, dspm_call_t* call);
// One pass of the host routine; false when the capture is finished.
bool dspmtest_Pass(halCtx_t& hal, dspmtest_req_t* req);
// Runs every pass and completes the request; returns the passes made.
int dspmtest_Run(halCtx_t& hal, dspmtest_req_t* req);
void dspmtest_Write(dspmtest_req_t* req, const void* bytes, int32_t length);
void dspmtest_Done(dspmtest_req_t* req);
// The reflected CRC-16 (0x8408) of the capture files.
uint16_t dspmtest_Crc(uint16_t crc, const uint8_t* p, size_t n);
