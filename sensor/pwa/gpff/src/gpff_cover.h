#pragma once
// Whether a pulse or a band belongs to a transmitter another classifier already tracks: a jammer,
// a continuous (waveform or video) transmitter or an 802.11 network. GPFF and the GC classifiers
// skip such pulses.

#include <cstdint>

struct pdPulse_t;
struct classCtx_t;

// True when an up jammer overlaps [cf - bw/2, cf + bw/2].
bool gpffJamCover(const classCtx_t& framework, uint32_t cf, uint32_t bw);
// True when a waveform narrower than 2 MHz overlaps the pulse (GC match 0), or a wider waveform or
// a video sender lies near it (GC match 1).
bool gpffGcCover(const classCtx_t& framework, const pdPulse_t* pulse);
// True when the pulse lies in the channel of a known 802.11 network and is a frame of it: at least
// a third of the channel wide, or cut by the span's edge (a frame the Wi-Fi analysis could not
// name: its preamble outside the band or its call shed).
bool gpffWifiCover(const classCtx_t& framework, const pdPulse_t* pulse);
