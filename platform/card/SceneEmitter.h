#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One emitter of an RF scene. Times in seconds, frequencies in Hz, power in dBm (the whole
// emitter, spread evenly over its bandwidth). An emitter is on for duty × period of every
// period, starting `offset` into it; a hopper moves to the next hop frequency every period; a
// swept emitter moves linearly across `sweepHz` during each on-time (a radar's chirp in its
// snapshot samples too). A pulsed emitter with a pulse pattern (radar) is on for `pulseWidthS` at
// each of its pulse starts within every period instead.
struct SceneEmitter {
    enum class Kind { Tone, Burst, Wifi, Bluetooth, Microwave, Zigbee, Video, Radar, Dect, FhStation, Controller, Jammer, Canopy, Wimax };
    enum class Modulation { Cw, Noise, Ofdm, Fsk, Fm, Pulse, Oqpsk, Dsss };

    std::string name;                  // shown in errors and logs
    bool named = false;                // the scene gave the name (else it is the kind's word)
    Kind kind = Kind::Tone;
    Modulation modulation = Modulation::Cw;
    double frequencyHz = 0;            // centre (the first hop for a hopper)
    double bandwidthHz = 0;            // 0: a pure tone in one bin; FM video: its occupied width
    double powerDbm = -200;
    double duty = 1;                   // 0 < duty <= 1
    double periodS = 0;                // 0: always on
    double offsetS = 0;                // start of the on-time within each period
    std::vector<double> hopsHz;        // hop frequencies; empty: no hopping
    int hopPlace = 0;                  // which hopper of its scene it is (0: the first), set when loaded
    // A Wi-Fi access point's network, as an 802.11 adapter would report it.
    enum class Security { Open, Wep, Wpa, Wpa2 };
    std::string ssid;                  // network name, any bytes, at most 32
    bool hasBssid = false;
    std::array<uint8_t, 6> bssid{};    // its address (else one derived from the name)
    int channel = 0;                   // 802.11 channel number, 0: from the frequency
    Security security = Security::Open;
    uint32_t lap = 0;                  // Bluetooth: lower address part of its access code (24 bits)
    double sweepHz = 0;                // swept: upwards across each on-time, centred on the frequency
    int line = 0;                      // line of the scene file that defined it
    std::vector<uint8_t> addr;         // ZigBee, DECT, 802.11 FH: the device's address, most significant byte first
    double stopS = 0;                  // no on-time starts at or after this time (0: never stops)
    double pulseWidthS = 0;            // pulsed emitter: each pulse's length (0: duty x period)
    std::vector<double> pulseStartsS;  // pulse starts within a period (staggered intervals); empty: one
    // The start of each on-time within a period, and its length.
    double onTimeS() const { return pulseStartsS.empty() ? duty * periodS : pulseWidthS; }
    double linePeriodS = 0;            // video: line period (0: 64 us)
    int fhRateMbps = 1;                // 802.11 FH: the frame body's rate, 1 (2GFSK) or 2 Mbit/s (4GFSK)
    bool uplink = false;               // link=up: a WiMAX subscriber station's uplink bursts, a DECT-like handset's slots (not a base's)
    double onePeakShare = 0;           // Canopy: the share of its bursts of the one-peak form (onepeak=<percent>)
    // Wi-Fi: each burst waits a random back-off of 0..contentionWindow slots after its period's
    // start (0: strictly periodic), drawn from backoffSeed and the period's index.
    int contentionWindow = 15;
    uint64_t backoffSeed = 0;          // set from the scene's seed and the emitter's place when loaded
};

}  // namespace platform
