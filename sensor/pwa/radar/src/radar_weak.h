#pragma once
// Weak radar pulses from a dwell's samples. A 1 us pulse 10 dB over the noise of its own
// megahertz lies under the noise of a 20 or 40 MHz dwell: the receiver's level hardly moves and
// no time-domain record shows it. In a channel as narrow as the pulse it stands out: the samples
// are cut into frames of 0.8 us, each transformed into channels of 1.25 MHz, and a short rise of
// one or two neighbouring channels over their own noise is a weak pulse. Noise gives such rises
// too, at random; a radar gives them at its interval in one channel, so a train needs pulses on
// most positions of an interval in the window: a whole snapshot holds a dozen or more of a radar's.

#include <cstdint>
#include <vector>

struct radarWeakPulse_t {
    int32_t frame;  // frame of its strongest value, from the window's start
    int16_t chan;   // channel of it, 0 the lowest frequency of the dwell
    int16_t level;  // that value over the channel's noise, 1/16 units
    int16_t toMiddle2 = 0;  // twice the frames from that frame to the middle of the pulse's run
};

struct radarWeakTrain_t {
    int16_t chan;     // channel of the pulse it was searched from
    int16_t count;    // positions of the interval in the window that hold a pulse
    int16_t slots;    // positions of the interval in the window
    int32_t first;    // frame of its first pulse
    int32_t period;   // interval, 1/16 frame
    int16_t level;    // that pulse's value over the channel's noise, 1/16 units
    int32_t score;    // the values of its pulses summed, 1/16 units
    int16_t weakest;  // the lowest value of its pulses, 1/16 units
};

// Frames of `len` samples (16-bit I/Q words) to the power of each channel: `power` gets
// frames x len values, frame by frame, channels from the lowest frequency. len: 8 to 64, a power
// of two. Channel c is centred (c - len/2) channels from the dwell's centre, or with `half` half a
// channel higher: a signal between two channels of one grid lies on a channel of the other.
void radarWeakSpectra(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power);

// The weak pulses of such spectra, in frame order: a channel's value at least 5 times its
// noise (its quarter-lowest level over blocks of 16 frames, at most 256 blocks spread over the
// window), a peak among its neighbours, in a frame where few channels rise (an 802.11 frame
// lights most of them), lasting at most 8 frames (6.4 us) and with its channel quiet for 16
// frames before and after it (a mean of at most twice the noise: the edge of a packet that lights
// only a channel or two at a dwell's edge is no pulse); the outermost channels (a
// sixteenth of the span each side, where signals from beyond the span fold in) and the centre
// one (the receiver's own offset; with `half` the two either side of it) are not searched. Returns
// the pulses found, or -1 when more than `max` (a band too busy to pick pulses from).
int32_t radarWeakPulses(const float* power, int32_t frames, int32_t len, bool half, radarWeakPulse_t* out, int32_t max);

// Work buffers kept from dwell to dwell.
struct radarWeakWork_t {
    std::vector<uint32_t> iq;
    std::vector<float> power;
    std::vector<radarWeakPulse_t> pulses;
    std::vector<uint64_t> own, around;  // the window's pulses as bits (all clear between searches)
    std::vector<int32_t> partners, anchors;  // of the train search
    std::vector<radarWeakPulse_t> strong;    // of the strong train search
};

// The train of pulses at one interval (minFrames to maxFrames) in one channel (or beside it) that
// holds the most positions of its interval in the window: searched from pulses 9 times over
// their noise (the 64 strongest), each with a pulse 6 times over one or two intervals away, its
// positions foreseen from pulse to pulse and then counted on the line fitted to them (within a
// frame: a radar's interval is constant); three or more positions and at least half of them
// must hold a pulse, and not as many half-way between (a train twice as fast). False when there
// is none. `work` lends the bit buffers of the search (left clear for the next).
bool radarWeakTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                    radarWeakWork_t& work, radarWeakTrain_t* out);

// Pulses at least this many times over their channel's noise are strong: noise gives about six
// such values in a million, a few a snapshot, so four of them on one line at a constant interval
// are no noise's.
constexpr int16_t RADAR_WEAK_STRONG = 12;

// The same search over the strong pulses alone: a radar whose interval is long against the window
// shows only four or five pulses in it, fewer than a train of weak ones needs among noise's, but
// standing far over the noise (noise's many weak pulses would make a longer train of their own).
bool radarWeakStrongTrain(const radarWeakPulse_t* p, int32_t n, int32_t frames, int32_t minFrames, int32_t maxFrames,
                          radarWeakWork_t& work, radarWeakTrain_t* out);
