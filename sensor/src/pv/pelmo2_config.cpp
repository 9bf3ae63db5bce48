// Turning a stream's requested parameters into a radio configuration the hardware can deliver:
// centre, span or resolution bandwidth, points, FFT size, samples per dwell, sweep time, gain, and
// the monitor schedule the scheduler runs for the stream.

#include "sensor/src/pv/pelmo2.h"

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc_engine.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFitRounds = 8;  // rounds of the PvF fit loop before a one-sided overhang is moved in

// Microseconds in chip ticks of the engine's chip layer.
uint32_t ticks(const pelmo2Inst_t* inst, uint32_t us) { return hals0tmr_UsToTicks(*inst->ctx->engine->If.hal, us); }

uint32_t roundU(uint64_t a, uint64_t b) { return b ? static_cast<uint32_t>((a + b / 2) / b) : 0; }

// Point ends around the displayed centre (Hz) for N points of spacing d.
void placePoints(pelmo2Inst_t* inst)
{
    const int64_t c = int64_t(inst->dispCentre) * 1000, d = inst->rbwHz, n = inst->points;
    if (n % 2 == 0) {
        inst->firstHz = c - d * (n / 2 - 1);
        inst->lastHz = c + d * (n / 2);
    } else {
        inst->firstHz = c - d * ((n - 1) / 2);
        inst->lastHz = c + d * ((n - 1) / 2);
    }
    inst->pointsLBE = static_cast<uint32_t>(pelmo2DivRound(inst->firstHz, 1000));
    inst->pointsRBE = static_cast<uint32_t>(pelmo2DivRound(inst->lastHz, 1000));
    inst->spanHz = static_cast<uint32_t>(n * d);
    inst->spanKhz = static_cast<uint32_t>(pelmo2DivRound(inst->spanHz, 1000));
}

}  // namespace

uint32_t pelmo2NearestMultiple(uint32_t value, uint32_t step)
{
    if (step == 0)
        return value;
    return static_cast<uint32_t>((uint64_t(value) + step / 2) / step * step);
}

uint32_t pelmo2RoundUp(uint32_t value, uint32_t rateKhz)
{
    const uint32_t m = rateKhz / 1000;
    if (m == 0)
        return value;
    return static_cast<uint32_t>((uint64_t(value) + m - 1) / m * m);
}

int64_t pelmo2DivRound(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    const bool neg = (a < 0) != (b < 0);
    const int64_t ua = std::llabs(a), ub = std::llabs(b);
    const int64_t q = (ua + ub / 2) / ub;
    return neg ? -q : q;
}

int pelmo2GetRadioLimits(smcEngine_t& engine, pelmo2RadioLimits_t* lim, uint32_t centre)
{
    *lim = pelmo2RadioLimits_t{};
    lim->ditherShift = 10;
    for (smc1reg_t* r = engine.reg.smc1reg_List; r; r = r->next) {
        if (centre < r->TuneLBE || centre > r->TuneRBE)
            continue;
        const smc1regDf_t* df = r->DecFilt[0];
        lim->tuneLBE = r->TuneLBE;
        lim->tuneRBE = r->TuneRBE;
        lim->bandLBE = r->LBE;
        lim->bandRBE = r->RBE;
        lim->rateMHz = (uint32_t(r->SampleRate) + 2) >> 2;
        lim->tuneStep = r->TuneStep;
        lim->dwellBw = ((df ? df->MaxBins : 0) * lim->rateMHz * 1000 + 128) >> 8;
        lim->sampleLimit = lim->rateMHz * 35000;
        lim->dwellLimit = 35000;
        lim->rssi0 = 0;
        lim->gainMax = r->GainMax;
        lim->gainMin = r->GainMin;
        lim->radio = r;
        deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "smc1reg_t GMax=%d(%d) GMin=%d(%d)", r->GainMax, r->GainMax >> 7,
                     r->GainMin, r->GainMin >> 7);
        return 1;
    }
    return PELMO2_ERR_FREQ;
}

void pelmo2SetTrigParams(pelmo2Inst_t* inst, int32_t trigMode, int32_t hwType, int16_t hwLevel, int32_t vType,
                         int16_t vLevel, uint8_t decimation, int32_t alpha, int32_t avgMode)
{
    inst->trigMode = trigMode;
    inst->hwTrigType = hwType;
    inst->hwTrigLevel = hwLevel;
    inst->videoTrigType = vType;
    inst->videoTrigLevel = vLevel;
    inst->decimation = decimation ? decimation : 1;
    inst->videoAlpha = static_cast<int16_t>(std::clamp(alpha, 0, 0x7FFF));
    inst->videoAvgMode = avgMode;
    inst->hwTrigState = hwType ? 2 : 0;
    inst->videoTrigState = vType ? 2 : 0;
    inst->oneMinusAlpha = static_cast<int16_t>(0x7FFF - inst->videoAlpha);
    inst->settling = 0;
}

void pelmo2SetGain(pelmo2Inst_t* inst, const pelmo2RadioLimits_t* lim, int32_t refAmpDbm)
{
    inst->rssi0 = lim->rssi0;
    int32_t g = int32_t(lim->rssi0) - inst->backoff - refAmpDbm * 128;
    g = std::min<int32_t>(g, lim->gainMax);
    g = std::max<int32_t>(g, lim->gainMin);
    inst->gain = static_cast<int16_t>(g);
    inst->refAmp = static_cast<int16_t>(int32_t(lim->rssi0) - inst->backoff - g);
}

void pelmo2ResetSweep(pelmo2Inst_t* inst)
{
    inst->filled = 0;
    inst->dwellIdx = 0;
    inst->imageWidth = ((inst->fftSize + 10) / 20) | 1;
}

void pelmo2PvfFitSpan(pelmo2Inst_t* inst, uint32_t target)
{
    const int64_t rbw = std::max<uint32_t>(inst->rbwKhz, 1), d = inst->rbwHz;
    const int64_t diff = int64_t(target) - int64_t(inst->spanKhz);
    int64_t k = pelmo2DivRound(std::llabs(diff), rbw);
    if (k == 0)
        return;
    if (diff < 0) {
        k = std::min<int64_t>(k, inst->points - 1);
        for (int64_t i = 0; i < k / 2; ++i) {
            inst->lastHz -= d;
            inst->firstHz += d;
        }
        if (k % 2)
            inst->lastHz -= d;
        inst->points = static_cast<uint16_t>(inst->points - k);
    } else {
        // At most the largest point count, and never past the radio band (points there would
        // never be filled, and the trace never complete).
        const int64_t lo = int64_t(inst->radioLBE) * 1000, hi = int64_t(inst->radioRBE) * 1000;
        int64_t added = 0;
        for (int64_t i = 0; i < k && inst->points + added < PELMO2_MAX_PVF_POINTS; ++i) {
            const bool top = i % 2 == 0;  // pairs: the top first, an odd one at the top
            if (top ? inst->lastHz + d > hi : inst->firstHz - d < lo)
                break;
            (top ? inst->lastHz : inst->firstHz) += top ? d : -d;
            ++added;
        }
        inst->points = static_cast<uint16_t>(inst->points + added);
    }
    inst->pointsLBE = static_cast<uint32_t>(pelmo2DivRound(inst->firstHz, 1000));
    inst->pointsRBE = static_cast<uint32_t>(pelmo2DivRound(inst->lastHz, 1000));
    inst->spanHz = static_cast<uint32_t>(int64_t(inst->points) * d);
    inst->spanKhz = static_cast<uint32_t>(pelmo2DivRound(inst->spanHz, 1000));
}

namespace {

// Step 4: the span held to the band and its least width, the centre on the tuning grid, moved
// inwards when the span hangs over an edge; false when the centre is outside the band.
bool centreSpan(pelmo2Inst_t* inst, const pelmo2RadioLimits_t& lim, uint64_t& spanHz, uint64_t bandHz,
                uint64_t minSpan)
{
    spanHz = spanHz / 2000 * 2000;
    if (inst->points == 0)
        inst->points = 256;
    inst->points = std::min<uint16_t>(inst->points, PELMO2_MAX_PVF_POINTS);
    inst->tunedCentre = pelmo2NearestMultiple(inst->tunedCentre, lim.tuneStep);
    if (inst->tunedCentre < lim.bandLBE || inst->tunedCentre > lim.bandRBE)
        return false;
    spanHz = std::min(spanHz, bandHz);
    spanHz = std::max(spanHz, minSpan);
    const int64_t half = int64_t(spanHz) / 2;
    const int64_t tc = int64_t(inst->tunedCentre) * 1000;
    const bool over = tc + half > int64_t(lim.bandRBE) * 1000, under = tc - half < int64_t(lim.bandLBE) * 1000;
    const uint32_t spanK = static_cast<uint32_t>(spanHz / 1000);
    if (over && under) {
        spanHz = bandHz;
        inst->dispCentre = (lim.bandLBE + lim.bandRBE) / 2;
    } else if (over) {
        inst->dispCentre = (2 * lim.bandRBE - spanK) / 2;
    } else if (under) {
        inst->dispCentre = (spanK + 2 * lim.bandLBE) / 2;
    }
    if (over || under)
        inst->tunedCentre = pelmo2NearestMultiple(inst->dispCentre, lim.tuneStep);
    inst->spanHz = static_cast<uint32_t>(spanHz);
    inst->spanKhz = static_cast<uint32_t>(spanHz / 1000);
    return true;
}

// Steps 5 to 7: the point count within the FFT's reach, the FFT size and the points' places.
void chooseFft(pelmo2Inst_t* inst)
{
    // 5. Point count: the spacing between rate / 4096 and rate / 16.
    if (uint64_t(inst->points) * inst->rate < uint64_t(inst->spanKhz) * 16)
        inst->points = static_cast<uint16_t>(roundU(uint64_t(16) * inst->spanKhz, inst->rate));
    if (uint64_t(inst->points) * inst->rate > uint64_t(inst->spanKhz) * 4096)
        inst->points = static_cast<uint16_t>(std::max<uint32_t>(1, roundU(uint64_t(4096) * inst->spanKhz, inst->rate)));
    // 6. FFT size: the bin width nearest the wanted spacing, the smaller size on a tie.
    const uint32_t want = roundU(inst->spanKhz, inst->points);
    uint16_t best = 8;
    uint32_t bestDist = UINT32_MAX;
    for (uint32_t size = 8; size <= 4096; size *= 2) {
        const uint32_t w = roundU(inst->rate, size);
        const uint32_t dist = w > want ? w - want : want - w;
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<uint16_t>(size);
        }
    }
    inst->fftSize = best;
    inst->fftLog2 = static_cast<uint16_t>(__builtin_ctz(best));
    // 7. Geometry.
    inst->rbwHz = roundU(uint64_t(inst->rate) * 1000, inst->fftSize);
    inst->rbwKhz = roundU(inst->rbwHz, 1000);
    placePoints(inst);
}

// Steps 6 to 8 of a PvT set-up: the frame (samples a point), the sample buffer and the points,
// more of them when the sweep time asks for it and the user prefers the sweep time.
void framePoints(const pelmo2Inst_t* inst, const pelmo2RadioLimits_t& lim, int32_t userPref, uint32_t sweep,
                 uint32_t& points, uint32_t& frame, uint32_t& intSweep)
{
    const uint32_t M = lim.rateMHz;
    const uint32_t samples = M * sweep;
    frame = std::max<uint32_t>(1, roundU(samples, points));
    if (uint64_t(frame) * 1000 < uint64_t(inst->rate) * 5) {
        frame = M * 5;
        points = std::max<uint32_t>(1, samples / frame);
    }
    // 7. Sample buffer.
    uint32_t size = pelmo2RoundUp(frame * points, inst->rate);
    while (size > lim.sampleLimit && points > 1) {
        --points;
        size = pelmo2RoundUp(frame * points, inst->rate);
    }
    intSweep = size / M;
    // 8. Points added to reach the requested sweep time (within the limits).
    if (userPref == 0) {
        while (intSweep < sweep && points < PELMO2_MAX_PVT_POINTS) {
            const uint32_t next = pelmo2RoundUp(size + frame, inst->rate);
            if (next > lim.sampleLimit)
                break;
            size = next;
            ++points;
            intSweep = size / M;
        }
    }
}

// Step 12 of a PvT set-up: the capture's length and points a dwell, held to the sample limit.
void captureSize(pelmo2Inst_t* inst, const pelmo2RadioLimits_t& lim, uint32_t frame, uint32_t& intSweep)
{
    const uint32_t M = lim.rateMHz;
    uint32_t captured;
    if (intSweep > lim.dwellLimit) {
        intSweep = lim.dwellLimit;
        captured = lim.sampleLimit;
    } else {
        captured = M * intSweep;
    }
    uint32_t ppd = std::max<uint32_t>(1, captured / frame);
    uint32_t size = pelmo2RoundUp(frame * ppd, inst->rate);
    while (size > lim.sampleLimit && ppd > 1) {
        --ppd;
        size = pelmo2RoundUp(frame * ppd, inst->rate);
    }
    inst->pointsPerDwell = ppd;
    inst->sbSize = size;
    inst->intSweep = intSweep;
}

}  // namespace

int pelmo2PvfConfigure(pelmo2Inst_t* inst, pelmo2ParamsPvF_t* p)
{
    pelmo2RadioLimits_t lim;
    if (pelmo2GetRadioLimits(*inst->ctx->engine, &lim, p->centre) != 1)
        return PELMO2_ERR_FREQ;
    lim.rssi0 = inst->ctx->env.rssi0;
    inst->tunedCentre = inst->dispCentre = p->centre;
    inst->rate = lim.rateMHz * 1000;
    uint64_t spanHz = uint64_t(p->span) * 1000;
    inst->points = p->points;
    inst->radio = lim.radio;
    inst->radioLBE = lim.bandLBE;
    inst->radioRBE = lim.bandRBE;
    if (p->trigMode & 2) {
        spanHz = uint64_t(lim.dwellBw) * 1000;
        p->userPref = 0;
    }
    const uint32_t wantedSpan = static_cast<uint32_t>(spanHz / 1000);
    const uint64_t bandHz = uint64_t(lim.bandRBE - lim.bandLBE) * 1000;
    const uint64_t minSpan = uint64_t(pelmo2DivRound(pelmo2DivRound(int64_t(lim.rateMHz) * 1000000, 2048), 2000)) * 2000;

    bool fits = false;
    for (int round = 0; round < kFitRounds && !fits; ++round) {
        // 4. Span and centre.
        if (!centreSpan(inst, lim, spanHz, bandHz, minSpan))
            return PELMO2_ERR_FREQ;
        // 5. to 7. Points, FFT size, geometry.
        chooseFft(inst);
        placePoints(inst);
        // 8. Fit.
        const bool lo = inst->pointsLBE < lim.bandLBE, hi = inst->pointsRBE > lim.bandRBE;
        if (!lo && !hi) {
            fits = true;
        } else if (lo && hi) {
            pelmo2PvfFitSpan(inst, lim.bandRBE - lim.bandLBE);
            fits = inst->pointsLBE >= lim.bandLBE && inst->pointsRBE <= lim.bandRBE;
            if (!fits)
                return PELMO2_ERR_FREQ;
        } else {
            spanHz = inst->spanHz;
            if (round == kFitRounds - 1) {
                // The centre on the tuning grid keeps the points hanging over one edge: move
                // the displayed centre inwards by the overhang instead.
                const int64_t by = lo ? int64_t(lim.bandLBE) * 1000 - inst->firstHz : inst->lastHz - int64_t(lim.bandRBE) * 1000;
                const int64_t byK = (by + 999) / 1000;
                inst->dispCentre = static_cast<uint32_t>(int64_t(inst->dispCentre) + (lo ? byK : -byK));
                inst->tunedCentre = pelmo2NearestMultiple(inst->dispCentre, lim.tuneStep);
                placePoints(inst);
                fits = inst->pointsLBE >= lim.bandLBE && inst->pointsRBE <= lim.bandRBE;
            }
        }
    }
    if (!fits)
        return PELMO2_ERR_FREQ;  // a request the band cannot hold

    // 9. FFT tables and the window.
    if (pelmo2AllocFftMemory(inst, inst->fftSize) != 1)
        return PELMO2_ERR_NOMEM;
    pelmo2SetWindow(inst, p->windowKind);
    // 10. Span or points, as the user prefers.
    if (p->userPref == 0)
        pelmo2PvfFitSpan(inst, wantedSpan);
    p->points = inst->points;
    p->span = inst->spanKhz;
    // 11. Displayed centre.
    inst->dispCentre = static_cast<uint32_t>(pelmo2DivRound((inst->firstHz + inst->lastHz) / 2, 1000));
    p->centre = inst->dispCentre;
    // 12. Samples per dwell and the internal sweep time.
    uint32_t samples = pelmo2RoundUp(uint32_t(inst->fftSize) + 32, inst->rate);
    inst->intSweep = static_cast<uint32_t>(uint64_t(samples) * 1000 / inst->rate);
    if (inst->intSweep > lim.dwellLimit) {
        inst->intSweep = lim.dwellLimit;
        samples = lim.rateMHz * lim.dwellLimit;
    } else if (inst->intSweep < 10) {
        inst->intSweep = 10;
    }
    inst->sbSize = samples;
    // 13. Trigger and video.
    pelmo2SetTrigParams(inst, p->trigMode, p->hwTrigType, p->hwTrigLevel, p->videoTrigType, p->videoTrigLevel,
                        p->decimation, p->videoAlpha, p->videoAvgMode);
    // 14. Reference amplitude and gain.
    p->refAmp = std::max(p->refAmp, -128);
    pelmo2SetGain(inst, &lim, p->refAmp);
    p->refAmp = inst->refAmp >> 7;
    // 15. Update interval.
    inst->minUpdate = std::max(p->minUpdate, inst->intSweep);
    p->minUpdate = inst->minUpdate;
    // 16 to 18.
    inst->ditherMask = static_cast<uint16_t>(0xFFFF >> lim.ditherShift);
    inst->kind = 1;
    inst->state = 2;
    pelmo2ResetSweep(inst);
    pelmo2TrimInstMemory(inst);
    return 1;
}

int pelmo2PvtConfigure(pelmo2Inst_t* inst, pelmo2ParamsPvT_t* p)
{
    pelmo2RadioLimits_t lim;
    if (pelmo2GetRadioLimits(*inst->ctx->engine, &lim, p->centre) != 1)
        return PELMO2_ERR_FREQ;
    lim.rssi0 = inst->ctx->env.rssi0;
    lim.dwellLimit = 13000;
    lim.sampleLimit = lim.rateMHz * 13000;
    const uint32_t M = lim.rateMHz;
    inst->rate = M * 1000;
    inst->radio = lim.radio;
    inst->radioLBE = lim.bandLBE;
    inst->radioRBE = lim.bandRBE;
    // 2. Centre.
    if (p->centre < lim.bandLBE || p->centre > lim.bandRBE)
        return PELMO2_ERR_FREQ;
    inst->tunedCentre = pelmo2NearestMultiple(p->centre, lim.tuneStep);
    inst->freqOffset = int32_t(inst->tunedCentre) - int32_t(p->centre);
    inst->dispCentre = p->centre;
    // 3. Points.
    uint32_t points = p->points == 0 ? 100 : std::min<uint32_t>(p->points, PELMO2_MAX_PVT_POINTS);
    // 4. Resolution bandwidth and the filter.
    uint32_t rbw = std::max<uint32_t>(p->rbw, 50000);
    inst->vfOn = 1;
    if (inst->rate <= roundU(rbw, 1000)) {
        rbw = inst->rate * 1000;
        inst->vfOn = 0;
    }
    // 5. Sweep time.
    if (p->sweepTime > lim.dwellLimit)
        return PELMO2_ERR_SWEEP;
    const uint32_t sweep = std::max<uint32_t>(p->sweepTime, 10);
    // 6. to 8. Frame, sample buffer, points.
    uint32_t frame = 0, intSweep = 0;
    framePoints(inst, lim, p->userPref, sweep, points, frame, intSweep);
    inst->points = static_cast<uint16_t>(points);
    inst->frame = frame;
    inst->pvtRbw = rbw;
    inst->rbwHz = rbw;
    inst->dwellsPerSweep = 1;
    p->sweepTime = intSweep;
    p->points = inst->points;
    p->rbw = rbw;
    // 9. Trigger delay in points.
    const uint32_t duration = std::max<uint32_t>(1, roundU(uint64_t(frame) * 1000000, inst->rate));  // ns a point
    const uint64_t delayNs = uint64_t(std::llabs(int64_t(p->trigDelay))) * 1000;
    int64_t k = 0;
    if (delayNs * 2 > duration)
        k = int64_t((delayNs + duration - 1) / duration);
    const int sign = p->trigDelay < 0 ? -1 : 1;
    auto setDelay = [&](int64_t pts) {
        inst->trigDelayPts = static_cast<int32_t>(sign * pts);
        inst->trigDelayUs = static_cast<int32_t>(sign * (pts * duration / 1000));
    };
    setDelay(k);
    // 10. Pre-trigger skip: time for the filter to settle.
    inst->preSkip = 0;
    if (inst->vfOn && intSweep <= 4499) {
        inst->preSkip = M * 80;
        intSweep += 80;
    }
    // 11. A video trigger looks at twice the time.
    if (p->trigMode == 1)
        intSweep *= 2;
    // 12. The capture.
    captureSize(inst, lim, frame, intSweep);
    const uint32_t ppd = inst->pointsPerDwell;
    if (int64_t(ppd) < k)
        setDelay(ppd);
    p->trigDelay = inst->trigDelayUs;
    // 13. Trigger, video, gain.
    pelmo2SetTrigParams(inst, p->trigMode, p->hwTrigType, p->hwTrigLevel, p->videoTrigType, p->videoTrigLevel,
                        p->decimation, p->videoAlpha, p->videoAvgMode);
    p->refAmp = std::max(p->refAmp, -128);
    pelmo2SetGain(inst, &lim, p->refAmp);
    p->refAmp = inst->refAmp >> 7;
    inst->minUpdate = static_cast<uint32_t>(std::max<uint64_t>(p->minUpdate, uint64_t(intSweep) * 2));
    p->minUpdate = inst->minUpdate;
    inst->ditherMask = static_cast<uint16_t>(0xFFFF >> lim.ditherShift);
    inst->kind = 2;
    inst->state = 2;
    inst->windowKind = p->windowKind;
    inst->dwellIdx = 0;
    inst->dcRemoval = 0;
    // 14. The resolution filter.
    if (inst->vfOn && pelmo2DesignVideoFilter(inst->rate * 1000, rbw / 2, 2, &inst->vf) != 1)
        return PELMO2_ERR_FILTER;
    std::fill(inst->recLpf.get(), inst->recLpf.get() + inst->combLen, pelmo2TraceRec_t{});
    pelmo2TrimInstMemory(inst);
    return 1;
}

namespace {

// The fields both kinds of schedule share.
void scheduleBase(pelmo2Inst_t* inst, bool probe)
{
    smc1sched_t& s = inst->sch;
    const uint8_t antenna = s.Antenna;
    const smc1regDf_t* df = inst->radio->DecFilt[0];
    s = smc1sched_t{};
    s.sch = &s;
    s.radio = inst->radio;
    s.Release = probe ? pelmo2ProbeRelease : pelmo2RiuSBClose;
    s.Owner = inst;
    s.DecRate = 1;
    s.Bps = df ? df->Bps : 0;
    s.Bps2 = 0;
    s.Antenna = wrap_AntennaSelect(inst->radio->AntMask, antenna);
    s.MaxSweep = s.MinSweep = inst->minUpdate;
    s.RefLevel = 0;
    s.ManGain = inst->gain;
    s.RerThresh = SMC_LEVEL_NOT_SET;
    s.TrigOffset = 0;
    s.BW = df ? df->MaxBins : 107;
}

// A hardware trigger arms the receiver's threshold: the level must fit the chip's threshold
// byte at the radio's highest gain.
bool hardwareThreshold(pelmo2Inst_t* inst)
{
    if (!hals0sb_CanTrigger(inst->ctx->engine->If.blocks))
        return false;  // the chip's snapshot buffer does not wait for the receiver
    const int32_t lvl = static_cast<int32_t>(pelmo2DivRound(int64_t(inst->hwTrigLevel) * 128, 10));
    if (lvl <= SMC_LEVEL_NOT_SET || lvl + int32_t(inst->radio->GainMax) > 127 * 128 + 63)
        return false;
    inst->sch.RerThresh = static_cast<int16_t>(lvl);
    inst->sch.DwellTime = ticks(inst, 105000);
    return true;
}

int addSchedule(pelmo2Inst_t* inst)
{
    if (const char* why = smc1sched_Check(*inst->ctx->engine->If.hal, inst->ctx->engine->If.blocks, &inst->sch)) {
        deLog2Printf(pelmo2Log(), PELMO2_LOG_TRUE, "Err! schedule refused: %s SID=%d", why, inst->streamId);
        // A hardware trigger the trace cannot take (several centres) is a bad value, not a lack of room.
        return inst->sch.RerThresh != SMC_LEVEL_NOT_SET ? PELMO2_ERR_TRIGGER : PELMO2_ERR_SCHED;
    }
    return smc1sched_Add(*inst->ctx->engine, &inst->sch) == 0 ? 1 : PELMO2_ERR_SCHED;
}

}  // namespace

int pelmo2PvfSchedule(pelmo2Inst_t* inst, bool probe)
{
    scheduleBase(inst, probe);
    smc1sched_t& s = inst->sch;
    // The trace is assembled from the positions in order; its sweeps start spread over the mains cycle.
    s.Flags = smc1sched_flag_SB | smc1sched_flag_RER | smc1sched_flag_Spread;
    s.LBE = inst->pointsLBE;
    s.RBE = inst->pointsRBE;
    s.DwellTime = s.ShortDwellTime = ticks(inst, inst->intSweep) + ticks(inst, 1);
    s.Resolution = inst->fineOffset ? (uint32_t(s.BW) * inst->rate) >> 10 : 0;
    if ((inst->trigMode & 2) && !hardwareThreshold(inst))
        return PELMO2_ERR_TRIGGER;
    deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "PvF smc1sched_t LBE=%u RBE=%u BW=%d Flags=0x%08x ManGain=%d(%d)", s.LBE,
                 s.RBE, s.BW, s.Flags, s.ManGain, s.ManGain >> 7);
    const int rc = addSchedule(inst);
    if (rc != 1)
        return rc;
    inst->dwellsPerSweep = s.CF1_Cnt;
    deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "xyznnnaaa %d %d", s.CF1_Cnt, s.CF2_Cnt);
    for (int i = 0; i < s.CF1_Cnt; ++i)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "CF1[%d]=%u", i, s.CF1[i]);
    for (int i = 0; i < s.CF2_Cnt; ++i)
        deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "CF2[%d]=%u", i, s.CF2[i]);
    return 1;
}

int pelmo2PvtSchedule(pelmo2Inst_t* inst, bool probe)
{
    scheduleBase(inst, probe);
    smc1sched_t& s = inst->sch;
    s.Flags = smc1sched_flag_Fixed | smc1sched_flag_SB | smc1sched_flag_RER;
    s.LBE = inst->tunedCentre;
    s.RBE = 0;
    s.Resolution = 0;
    s.DwellTime = s.ShortDwellTime = ticks(inst, inst->intSweep);
    if (inst->trigMode & 2) {
        if (!hardwareThreshold(inst))
            return PELMO2_ERR_TRIGGER;
        // The capture starts where the trace does, at the trigger plus its delay, less the samples
        // the resolution filter settles on (skipped before the points): the trigger's place in the
        // trace is then known, -delay from its first point. (Starting a microsecond before the
        // delay's place put the trigger inside the first point, and the filter's settling time
        // after it, so the pulse that fired it never reached the trace.)
        const int32_t skipUs = static_cast<int32_t>(uint64_t(inst->preSkip) * 1000 / std::max<uint32_t>(inst->rate, 1));
        const int32_t us = inst->trigDelayUs - skipUs;
        const int32_t t = static_cast<int32_t>(ticks(inst, static_cast<uint32_t>(std::abs(us))));
        s.TrigOffset = us < 0 ? -t : t;
    }
    deLog2Printf(pelmo2Log(), PELMO2_LOG_DEBUG, "PvT smc1sched_t LBE=%u Flags=0x%08x ManGain=%d(%d)", s.LBE, s.Flags,
                 s.ManGain, s.ManGain >> 7);
    const int rc = addSchedule(inst);
    if (rc == 1)
        inst->dwellsPerSweep = 1;
    return rc;
}

void pelmo2PvfRxGeometry(pelmo2Inst_t* inst)
{
    const int64_t d = std::max<uint32_t>(inst->rbwHz, 1);
    uint32_t rx = (uint32_t(inst->fftSize) * inst->sch.BW + 128) >> 8;
    if (rx & 1)
        ++rx;
    inst->rxBins = static_cast<uint16_t>(rx);
    inst->rxBw = static_cast<uint32_t>(pelmo2DivRound(int64_t(rx) * d, 1000));
    if (inst->dwellsPerSweep < 2 || !inst->sch.CF1) {
        inst->stepBins = inst->rxBins;
        inst->stepBw = inst->rxBw;
        return;
    }
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int i = 0; i < inst->sch.CF1_Cnt; ++i) {
        lo = std::min(lo, inst->sch.CF1[i]);
        hi = std::max(hi, inst->sch.CF1[i]);
    }
    const int64_t step = pelmo2DivRound(int64_t(hi - lo) * 1000, inst->dwellsPerSweep - 1);
    uint32_t bins = static_cast<uint32_t>(pelmo2DivRound(step, d));
    if (bins & 1)
        ++bins;
    inst->stepBins = static_cast<uint16_t>(bins);
    inst->stepBw = static_cast<uint32_t>(pelmo2DivRound(step, 1000));
}
