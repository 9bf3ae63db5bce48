/*
 * Chooses and builds the signal generator for a scene emitter from its kind, modulation, width and
 * timing. forEmitter tries its cases from top to bottom and the first match wins: swept or pulsed
 * carriers, then plain carriers, then the modulated kinds, with noise as the last resort. Kinds
 * that need an address get the configured one or one hashed from the emitter's name, so a device's
 * identity does not depend on the seed.
 */
#include "platform/card/WaveformFactory.h"

#include "platform/card/CanopyWaveform.h"
#include "platform/card/CarrierWaveform.h"
#include "platform/card/ControllerWaveform.h"
#include "platform/card/DectHandsetWaveform.h"
#include "platform/card/DectWaveform.h"
#include "platform/card/DsssWaveform.h"
#include "platform/card/FhWaveform.h"
#include "platform/card/GfskWaveform.h"
#include "platform/card/MicrowaveWaveform.h"
#include "platform/card/NoiseWaveform.h"
#include "platform/card/OqpskWaveform.h"
#include "platform/card/OfdmWaveform.h"
#include "platform/card/RadarWaveform.h"
#include "platform/card/VideoWaveform.h"
#include "platform/card/WimaxUplinkWaveform.h"
#include "platform/card/WimaxWaveform.h"

#include <string>
#include <vector>

namespace platform {

namespace {

// A device without a configured address takes one from its name.
uint32_t defaultLap(const std::string& name) {
    // 32-bit FNV-1a over the name's bytes; the low 24 bits are kept.
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return h & 0xFFFFFF;
}

// A device without a configured address keeps one taken from its name (and, unnamed, from the
// line that defined it), so it is the same device in every dwell.
std::vector<uint8_t> nameAddress(const SceneEmitter& e, size_t bytes) {
    // A configured address of any other length is ignored and a derived one used instead.
    if (e.addr.size() == bytes || (bytes == 2 && e.addr.size() == 8))  // ZigBee: short or long
        return e.addr;
    // 64-bit FNV-1a; eight bytes are the most it can fill, as a longer address would shift by 64
    // bits or more.
    uint64_t h = 14695981039346656037ull;
    auto add = [&](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
    for (unsigned char c : e.name)
        add(c);
    if (!e.named)
        for (char c : std::to_string(e.line))
            add(static_cast<unsigned char>(c));
    // Brings high bits down into the low ones, since a two-byte address uses just the lowest 16.
    h ^= h >> 29;
    std::vector<uint8_t> out(bytes);
    for (size_t k = 0; k < bytes; ++k)
        out[k] = static_cast<uint8_t>(h >> (8 * k));
    if (bytes == 2 && out[0] == 0xFF)
        out[0] = 0x7F;  // 0xFFFE and 0xFFFF are no short address
    if (bytes == 6)
        out[0] = static_cast<uint8_t>((out[0] & 0xFC) | 0x02);  // locally administered, unicast
    return out;
}

}  // namespace

// Repeats the tests forEmitter makes first, so the two must change together or callers would be
// told of a tone where another generator runs.
bool WaveformFactory::isCarrier(const SceneEmitter& e) {
    using K = SceneEmitter::Kind;
    using M = SceneEmitter::Modulation;
    // A Cw emitter with a sweep but no period, or with a hop list, is not swept here and goes on
    // to be a plain carrier.
    if ((e.kind == K::Radar && e.modulation == M::Pulse) || (e.sweepHz > 0 && e.periodS > 0 && e.hopsHz.empty() && e.modulation == M::Cw))
        return false;  // a gated or swept carrier
    if (e.modulation == M::Cw)
        return true;
    // Packets whose width is their modulation's need no bandwidth; the others spread over it.
    const bool ownWidth = ((e.kind == K::Bluetooth || e.kind == K::Dect || e.kind == K::FhStation || e.kind == K::Controller) && e.modulation == M::Fsk) ||
                          (e.kind == K::Zigbee && e.modulation == M::Oqpsk) || (e.kind != K::Wimax && e.modulation == M::Ofdm) ||
                          (e.kind == K::Wifi && e.modulation == M::Dsss);
    // With no bandwidth given, Wifi with Dsss still gets its own generator, while Video with Fm or
    // Wimax with Ofdm becomes a carrier.
    return e.bandwidthHz <= 0 && !ownWidth;
}

std::unique_ptr<IqWaveform> WaveformFactory::forEmitter(const SceneEmitter& e, double sampleRateHz, uint64_t seed) {
    // Radar pulses, and any carrier that sweeps (a swept jammer): a gated, swept carrier.
    if ((e.kind == SceneEmitter::Kind::Radar && e.modulation == SceneEmitter::Modulation::Pulse) ||
        (e.sweepHz > 0 && e.periodS > 0 && e.hopsHz.empty() && e.modulation == SceneEmitter::Modulation::Cw))
        return std::make_unique<RadarWaveform>(sampleRateHz, e.sweepHz, e.onTimeS(), seed);
    // Comes before the kinds below, so those that take bandwidthHz and are not in the own-width
    // list are reached only with a positive width.
    if (isCarrier(e))
        return std::make_unique<CarrierWaveform>(sampleRateHz, seed);
    // A lap of zero counts as not configured.
    if (e.kind == SceneEmitter::Kind::Bluetooth && e.modulation == SceneEmitter::Modulation::Fsk)
        return std::make_unique<GfskWaveform>(sampleRateHz, e.lap ? e.lap : defaultLap(e.name), seed);
    // The on-time passed is duty times period, for example 0.25 of 8 ms giving 2 ms, or 0 when the
    // emitter has no period.
    if (e.kind == SceneEmitter::Kind::Zigbee && e.modulation == SceneEmitter::Modulation::Oqpsk)
        return std::make_unique<OqpskWaveform>(sampleRateHz, nameAddress(e, 2), e.periodS > 0 ? e.duty * e.periodS : 0, seed);
    // The uplink case must precede the general Dect one, which would match handsets too.
    if (e.kind == SceneEmitter::Kind::Dect && e.modulation == SceneEmitter::Modulation::Fsk && e.uplink)
        return std::make_unique<DectHandsetWaveform>(sampleRateHz, nameAddress(e, 5), seed);
    if (e.kind == SceneEmitter::Kind::Dect && e.modulation == SceneEmitter::Modulation::Fsk)
        return std::make_unique<DectWaveform>(sampleRateHz, nameAddress(e, 5), seed);
    if (e.kind == SceneEmitter::Kind::FhStation && e.modulation == SceneEmitter::Modulation::Fsk)
        return std::make_unique<FhWaveform>(sampleRateHz, nameAddress(e, 6), e.periodS > 0 ? e.duty * e.periodS : 0, seed, e.fhRateMbps);
    if (e.kind == SceneEmitter::Kind::Controller && e.modulation == SceneEmitter::Modulation::Fsk)
        return std::make_unique<ControllerWaveform>(sampleRateHz, seed);
    if (e.kind == SceneEmitter::Kind::Wifi && e.modulation == SceneEmitter::Modulation::Dsss)
        return std::make_unique<DsssWaveform>(sampleRateHz, e.onTimeS(), seed);
    // Wimax is left out because its own two cases follow further down.
    if (e.kind != SceneEmitter::Kind::Wimax && e.modulation == SceneEmitter::Modulation::Ofdm)
        return std::make_unique<OfdmWaveform>(sampleRateHz, e.bandwidthHz, seed);
    // Takes whatever modulation is left: Cw and Ofdm have been answered above.
    if (e.kind == SceneEmitter::Kind::Microwave)
        return std::make_unique<MicrowaveWaveform>(sampleRateHz, e, seed);
    if (e.kind == SceneEmitter::Kind::Video && e.modulation == SceneEmitter::Modulation::Fm)
        return std::make_unique<VideoWaveform>(sampleRateHz, e.linePeriodS, e.bandwidthHz, seed);
    if (e.kind == SceneEmitter::Kind::Canopy && e.modulation == SceneEmitter::Modulation::Fsk)
        return std::make_unique<CanopyWaveform>(sampleRateHz, e.bandwidthHz, seed, e.onePeakShare);
    // Tested before the general Wimax case for the same reason as the Dect handset.
    if (e.kind == SceneEmitter::Kind::Wimax && e.modulation == SceneEmitter::Modulation::Ofdm && e.uplink)
        return std::make_unique<WimaxUplinkWaveform>(sampleRateHz, e.bandwidthHz, seed);
    if (e.kind == SceneEmitter::Kind::Wimax && e.modulation == SceneEmitter::Modulation::Ofdm)
        return std::make_unique<WimaxWaveform>(sampleRateHz, e.bandwidthHz, seed);
    // Also catches kinds paired with a modulation that has no case above, such as Bluetooth with
    // Dsss.
    return std::make_unique<NoiseWaveform>(sampleRateHz, e.bandwidthHz, seed);
}

}  // namespace platform
