#include "platform/card/Scene.h"

#include <cmath>

namespace platform {

namespace {
double phaseIn(const SceneEmitter& e, double t) {
    double p = std::fmod(t - e.offsetS, e.periodS);
    return p < 0 ? p + e.periodS : p;
}
}  // namespace

bool Scene::isOn(const SceneEmitter& e, double t) {
    if (e.stopS > 0 && (e.periodS > 0 ? t - phaseIn(e, t) : t) >= e.stopS)
        return false;  // no on-time starts after the emitter stopped
    if (e.periodS <= 0 || (e.duty >= 1 && e.pulseStartsS.empty()))
        return true;
    const double p = phaseIn(e, t);
    if (e.pulseStartsS.empty())
        return p < e.duty * e.periodS;
    for (double s : e.pulseStartsS)
        if (p >= s && p < s + e.pulseWidthS)
            return true;
    return false;
}

double Scene::onTimeStart(const SceneEmitter& e, double t) {
    if (e.periodS <= 0)
        return -INFINITY;
    const double p = phaseIn(e, t);
    double into = p;
    for (double s : e.pulseStartsS)
        if (s <= p)
            into = p - s;  // the starts ascend: the last one at or before p
    return t - into;
}

double Scene::frequencyAt(const SceneEmitter& e, double t) const {
    if (e.hopsHz.empty() || e.periodS <= 0)
        return e.frequencyHz;
    return e.hopsHz[hopIndex(e, static_cast<int64_t>(std::floor((t - e.offsetS) / e.periodS)))];
}

size_t Scene::hopIndex(const SceneEmitter& e, int64_t period) const {
    if (e.hopsHz.empty())
        return 0;
    uint64_t k = static_cast<uint64_t>(period) + seed * 0x9E3779B97F4A7C15ull;
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    return k % e.hopsHz.size();
}

}  // namespace platform
