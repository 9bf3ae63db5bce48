#pragma once
// The parameter blocks of the radar's two engine programs (16 envelope, 17 frequency track), from
// the call's radarCallParams_t.

#include <cstdint>

struct dspm_call_t;

// Track: blocks of 16 << shift samples, `blocks` of them; both work bytes 0.
int radarTrackFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Envelope: the 23 samples before the pulse and k of it; second work byte 3.
int radarEnvFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
