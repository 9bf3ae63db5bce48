#include "platform/card/IqWaveform.h"

#include "platform/card/PhaseTable.h"
#include "platform/card/VectorClones.h"

#include <cstring>

namespace platform {

void IqWaveform::addPhasor(double* i, double* q, uint32_t first, uint32_t end, double re, double im, double stepRe, double stepIm,
                           uint64_t lead) {
    auto turn = [&] {
        const double r = re * stepRe - im * stepIm;
        // Needs the old re, which is therefore replaced last.
        im = re * stepIm + im * stepRe;
        re = r;
    };
    for (uint64_t k = 0; k < lead; ++k)
        turn();
    for (uint32_t k = first; k < end; ++k) {
        i[k] += re;
        q[k] += im;
        turn();
    }
}

namespace {

CARD_VECTOR_CLONES void turnInto(double* i, double* q, uint32_t first, uint32_t end, double amplitude, double& zr, double& zi,
                                 double tr, double ti) {
    using v4 = double __attribute__((vector_size(32)));
    // Vectors stay inside this function: passing one to a helper changes the call's ABI under the default clone.
    v4 v;
    uint32_t k = first;
    double ar = amplitude * zr, ai = amplitude * zi;
    if (end - first >= 8) {
        // Four phasors a turn apart, each turned by four turns a step.
        const double t2r = tr * tr - ti * ti, t2i = 2 * tr * ti;
        const double t4r = t2r * t2r - t2i * t2i, t4i = 2 * t2r * t2i;
        const double a1r = ar * tr - ai * ti, a1i = ar * ti + ai * tr;
        const double a2r = ar * t2r - ai * t2i, a2i = ar * t2i + ai * t2r;
        const double a3r = a1r * t2r - a1i * t2i, a3i = a1r * t2i + a1i * t2r;
        v4 lr = {ar, a1r, a2r, a3r}, li = {ai, a1i, a2i, a3i};
        for (; k + 4 <= end; k += 4) {
            std::memcpy(&v, i + k, sizeof v);
            v += lr;
            std::memcpy(i + k, &v, sizeof v);
            std::memcpy(&v, q + k, sizeof v);
            v += li;
            std::memcpy(q + k, &v, sizeof v);
            const v4 t = lr * t4r - li * t4i;
            li = lr * t4i + li * t4r;
            lr = t;
        }
        // Lane 0 now stands at sample k, so the scalar loop carries on from it: with first 0 and
        // end 10, the vectors cover 0 to 7 and the loop adds 8 and 9.
        ar = lr[0];
        ai = li[0];
    }
    for (; k < end; ++k) {
        i[k] += ar;
        q[k] += ai;
        const double r = ar * tr - ai * ti;
        ai = ar * ti + ai * tr;
        ar = r;
    }
    // The amplitude was multiplied in above and is divided out again; at zero that would be 0/0
    // and lose the phase.
    if (amplitude > 0) {
        zr = ar / amplitude;
        zi = ai / amplitude;
    } else {
        // Nothing to add: the phasor is only turned.
        for (uint32_t n = first; n < end; ++n) {
            const double r = zr * tr - zi * ti;
            zi = zr * ti + zi * tr;
            zr = r;
        }
    }
}

}  // namespace

void IqWaveform::addTurning(double* i, double* q, uint32_t first, uint32_t end, double amplitude, double& zr, double& zi,
                            double tr, double ti) {
    turnInto(i, q, first, end, amplitude, zr, zi, tr, ti);
}

uint32_t IqWaveform::addAccumulated(double* i, double* q, uint32_t first, uint32_t end, double amplitude, uint32_t phase, uint32_t step) {
    const PhaseTable& table = PhaseTable::get();
    for (uint32_t k = first; k < end; ++k) {
        i[k] += amplitude * table.cos(phase);
        q[k] += amplitude * table.sin(phase);
        // Unsigned wrap-around is a whole cycle: 0xC0000000 plus 0x80000000 gives 0x40000000, a
        // quarter cycle.
        phase += step;
    }
    return phase;
}

}  // namespace platform
