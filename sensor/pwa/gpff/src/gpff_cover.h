#pragma once
// Whether a pulse or a band belongs to a transmitter another classifier already tracks: a jammer,
// or a continuous (waveform or video) transmitter. GPFF and the GC classifiers skip such pulses.

#include <cstdint>

struct pdPulse_t;

// True when an up jammer overlaps [cf - bw/2, cf + bw/2].
bool gpffJamCover(uint32_t cf, uint32_t bw);
// True when a waveform narrower than 2 MHz overlaps the pulse (GC match 0), or a wider waveform or
// a video sender lies near it (GC match 1).
bool gpffGcCover(const pdPulse_t* pulse);
