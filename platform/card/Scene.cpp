/*
 * Answers when and where an emitter transmits as pure functions of time, without stored state.
 * Time is split into a period index and a phase within that period; the index drives the back-off
 * and the hop, the phase decides on or off. Since both draws are hashes of the index, times can be
 * asked in any order and repeated with the same result.
 */
#include "platform/card/Scene.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
double phaseIn(const SceneEmitter& e, double t) {
    // fmod keeps the sign of its first argument: 0.3 s before the offset with a 1 s period becomes
    // 0.7.
    double p = std::fmod(t - e.offsetS, e.periodS);
    return p < 0 ? p + e.periodS : p;
}

int64_t periodOf(const SceneEmitter& e, double t) { return static_cast<int64_t>(std::floor((t - e.offsetS) / e.periodS)); }

uint64_t mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}
}  // namespace

double Scene::backoffS(const SceneEmitter& e, int64_t period) {
    if (e.kind != SceneEmitter::Kind::Wifi || e.contentionWindow <= 0 || e.periodS <= 0 || e.duty >= 1 || !e.pulseStartsS.empty())
        return 0;
    const double slotS = e.frequencyHz > 4e9 ? 9e-6 : 20e-6;
    // The small addend keeps a quotient just under a whole slot count from losing a slot. With 500
    // us free at 5 GHz, 55 slots fit and a window of 15 then sets the limit.
    const double room = std::floor((e.periodS - e.onTimeS()) / slotS + 1e-9);
    const uint64_t most = static_cast<uint64_t>(std::clamp(room, 0.0, double(e.contentionWindow)));
    if (most == 0)
        return 0;
    return double(mix(e.backoffSeed ^ mix(static_cast<uint64_t>(period))) % (most + 1)) * slotS;
}

bool Scene::isOn(const SceneEmitter& e, double t) {
    // The period's start is compared, not t: with 0.1 s periods, no offset and a stop at 0.25 s,
    // the period begun at 0.2 s still plays out.
    if (e.stopS > 0 && (e.periodS > 0 ? t - phaseIn(e, t) : t) >= e.stopS)
        return false;  // no on-time starts after the emitter stopped
    if (e.periodS <= 0 || (e.duty >= 1 && e.pulseStartsS.empty()))
        return true;
    const double p = phaseIn(e, t);
    if (e.pulseStartsS.empty()) {
        const double b = backoffS(e, periodOf(e, t));
        return p >= b && p < b + e.duty * e.periodS;
    }
    for (double s : e.pulseStartsS)
        if (p >= s && p < s + e.pulseWidthS)
            return true;
    return false;
}

double Scene::onTimeStart(const SceneEmitter& e, double t) {
    if (e.periodS <= 0)
        return -INFINITY;
    const double p = phaseIn(e, t);
    if (e.pulseStartsS.empty()) {
        // Before this period's back-off ends, the last on-time is the previous period's.
        const int64_t k = periodOf(e, t);
        const double b = backoffS(e, k);
        return p >= b ? t - p + b : t - p - e.periodS + backoffS(e, k - 1);
    }
    double into = p;
    for (double s : e.pulseStartsS)
        if (s <= p)
            into = p - s;  // the starts ascend: the last one at or before p
    return t - into;
}

double Scene::frequencyAt(const SceneEmitter& e, double t) const {
    if (e.hopsHz.empty() || e.periodS <= 0)
        return e.frequencyHz;
    // The hop changes at the period's start, not at the on-time's.
    return e.hopsHz[hopIndex(e, static_cast<int64_t>(std::floor((t - e.offsetS) / e.periodS)))];
}

size_t Scene::hopIndex(const SceneEmitter& e, int64_t period) const {
    if (e.hopsHz.empty())
        return 0;
    // Links hop independently: each hopper's sequence is its own, so two of them meet on one
    // frequency only by chance.
    uint64_t k = static_cast<uint64_t>(period) + seed * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(e.hopPlace) * 0xC2B2AE3D27D4EB4Full;
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    return k % e.hopsHz.size();
}

}  // namespace platform
