#pragma once

// The engine program table: for each program number the engine ports of its three buffers, its
// microcode image and the descriptor word that sizes its code and configuration. The owners of
// the programs install their routines through it.

#include <cstdint>

#include "sensor/src/dspm/dspm_main.h"

struct dspm_prog_t {
    uint32_t port[3];    // engine port of each buffer (input, output 1, output 2)
    uint32_t desc;       // code words | configuration words << 8 | constants' place << 16 | flags << 24
    uint16_t codeBytes;  // microcode image
};

// The program's entry, or none for a program without microcode (a host program).
const dspm_prog_t* dspm_ProgOf(uint8_t prog);
// The program's microcode image (codeBytes / 4 words), or none.
const uint32_t* dspm_ProgCode(uint8_t prog);

// Installs program `prog` on the call manager: its routines and, from the table, its ports, code
// and sizes. With a host routine the program runs on the host runner (the fill is kept for the
// engine) unless it was sent to the engine (dspm_ProgsOnEngine); without one the fill becomes its
// configuration hook and its calls go to the engine.
void dspm_ProgInstall(dspmCtx_t& m, uint8_t prog, dspm_host_t host, dspm_pre_t pre, dspm_fill_t fill);

// Sends the calls of programs `progs` (bit per number) to the engine batch from now on, those
// installed already and those installed later: their host routine stands in for the microcode on
// the card's engine, fed from the streams the batch sends. A program needs a descriptor and a fill
// for it; one without stays a host call.
void dspm_ProgsOnEngine(dspmCtx_t& m, uint32_t progs);

// The configuration hook built on a program's fill: the fill's 16-bit words packed two to a frame
// word from the function's first configuration word on (the first word in the low half), and its
// two work bytes as the zero samples fed before and after slot 0's stream.
void dspm_FillConfig(dspm_call_t* call, uint32_t* frame);

// The mixing word of programs that mix: the offset (kHz) as a turn per sample of rate `rateKhz`
// in 2^-15 turns, rounded half away from zero and negated.
int16_t dspm_NcoWord(int32_t offsetKhz, uint32_t rateKhz);

// Largest parameter block a fill writes (16-bit words): twice the largest configuration size.
constexpr int DSPM_FILL_MAX = 2 * 255;
