#include "sensor/src/dwell/hals_st.h"

#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The data buffers' host copies (descriptors are hals0bufData_t).
uint32_t pullBuffer(void* descriptor, const uint8_t** out) {
    uint32_t* words = nullptr;
    uint32_t n = hals1buf_pull(static_cast<hals0bufData_t*>(descriptor), &words);
    *out = reinterpret_cast<const uint8_t*>(words);
    return n;
}

}  // namespace

uint32_t hals_PullBuffer(void* descriptor, const uint8_t** out) { return pullBuffer(descriptor, out); }


namespace {

constexpr uint32_t ST_CTRL = 0x940;
constexpr uint32_t ST_SHIFT = 0x944;
constexpr uint32_t ST_FFTCNT = 0x950;
constexpr uint32_t SumMax = 0x7FFF;
constexpr uint64_t MaxAvePerFft = 0x3FFFFFF;
constexpr int32_t kRefOffset = 13871;  // fixed level term of the statistics block, 1/128 dB
constexpr int32_t kFrac16 = 6165;      // 16 bits of fraction, 1/128 dB

// Reads fields most significant bit first, continuing across words.
class BitReader {
public:
    BitReader(const uint32_t* words, size_t n) : w_(words), n_(n) {}
    uint64_t get(int bits) {
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            HAL_ASSERT("hals1_st", pos_ / 32 < n_);
            v = v << 1 | ((w_[pos_ / 32] >> (31 - pos_ % 32)) & 1);
            ++pos_;
        }
        return v;
    }
    int32_t getSigned(int bits) {
        uint64_t v = get(bits);
        return static_cast<int32_t>(static_cast<int64_t>(v << (64 - bits)) >> (64 - bits));
    }

private:
    const uint32_t* w_;
    size_t n_;
    size_t pos_ = 0;
};

// v × the factor, rounded.
uint64_t linScale(uint64_t v, smc2aq_lin_t f) {
    if (f.Mant == 0)
        return 0;
    unsigned __int128 p = static_cast<unsigned __int128>(v) * f.Mant;
    return static_cast<uint64_t>((p + (static_cast<unsigned __int128>(1) << (f.Shift - 1))) >> f.Shift);
}

int32_t roundDiv32(int32_t v) { return v >= 0 ? (v + 16) / 32 : -((-v + 16) / 32); }

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Replaces v[s-1], v[s], v[s+1] by the values 1/4, 1/2, 3/4 of the way from v[s-2] to v[s+2].
template <typename T>
void interpolate(T* v, int s) {
    for (int k = 1; k <= 3; ++k)
        v[s - 2 + k] = static_cast<T>(v[s - 2] + (static_cast<double>(v[s + 2]) - v[s - 2]) * k / 4);
}

void setOccupancy(halsStSched_t* sch, int b) {
    sch->Occupancy[0][b / 8] |= 1 << (b % 8);
    sch->Occupancy[1][b / 64] |= 1 << ((b / 8) % 8);
    sch->Occupancy[2][b / 512] |= 1 << ((b / 64) % 8);
}

void clearOccupancy(halsStSched_t* sch, int b) {
    sch->Occupancy[0][b / 8] &= ~(1 << (b % 8));
    if (sch->Occupancy[0][b / 8] != 0)
        return;
    sch->Occupancy[1][b / 64] &= ~(1 << ((b / 8) % 8));
    if (sch->Occupancy[1][b / 64] != 0)
        return;
    sch->Occupancy[2][b / 512] &= ~(1 << ((b / 64) % 8));
}

}  // namespace

int32_t hals_Db64(uint64_t x, int frac) { return smc2aq_Db64(x, frac); }

namespace {

// The level of an average power sum / count, 1/128 dB: the average keeps 16 fraction bits, so a
// bin averaging under one chip unit (the AGC lowered the gain) is not lost to the division.
int32_t averageDb(uint64_t sum, uint64_t count) {
    if (count == 0)
        return hals_Db64(0, 7);
    unsigned __int128 avg = ((static_cast<unsigned __int128>(sum) << 16) + count / 2) / count;
    if (avg == 0)
        return hals_Db64(0, 7);
    const uint64_t v = avg > ~0ull ? ~0ull : static_cast<uint64_t>(avg);
    return hals_Db64(v, 7) - kFrac16;
}

}  // namespace

namespace {

constexpr uint32_t ST_THRESH01 = 0x948;
constexpr uint32_t ST_THRESH23 = 0x94C;
constexpr uint32_t ST_RANGES = 0x1200;
constexpr int ST_CLASSES = 4;

// The statistics block's ranges for the schedule's monitors that meet the dwell's bins: sorted
// by level, one class per (width, threshold) pair, at most four classes whose ranges never
// overlap within a class, at most 31 ranges.
void setupRanges(halsStDwell_t* dwell) {
    halsStSched_t* sch = dwell->Sched;
    const int half = std::min(std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2, 124);
    const int lo = 128 - half, hi = 128 + half;
    const int base = 128 - std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2;
    struct Cand {
        halsStMon_t* mon;
        int first, last;
    };
    std::vector<Cand> cands;
    for (halsStMon_t* m = sch->Monitors; m; m = m->next) {
        const int first = std::max(lo, m->FirstBin - dwell->FirstBin + base);
        const int last = std::min(hi, m->LastBin - dwell->FirstBin + base);
        if (first <= last)
            cands.push_back({m, first, last});
    }
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.mon->Level < b.mon->Level; });
    struct Class {
        uint8_t width;
        int16_t level;
    };
    Class cls[ST_CLASSES];
    int nCls = 0;
    int n = 0;
    for (const Cand& c : cands) {
        if (n == HALS_ST_MAX_RANGES)
            break;
        int k = -1;
        for (int j = 0; j < nCls && k < 0; ++j) {
            if (cls[j].width != c.mon->Width || cls[j].level != c.mon->Level)
                continue;
            bool overlap = false;
            for (int i = 0; i < n && !overlap; ++i) {
                const halsStRange_t& r = dwell->Ranges[i];
                overlap = r.Class == j && c.first <= r.FirstBin + r.nBins - 1 && r.FirstBin <= c.last;
            }
            if (!overlap)
                k = j;
        }
        if (k < 0) {
            if (nCls == ST_CLASSES)
                continue;
            k = nCls++;
            cls[k] = {c.mon->Width, c.mon->Level};
        }
        halsStRange_t& r = dwell->Ranges[n++];
        r = halsStRange_t{};
        r.FirstBin = static_cast<uint8_t>(c.first);
        r.nBins = static_cast<uint8_t>(c.last - c.first + 1);
        r.Class = static_cast<uint8_t>(k);
        r.Mon = c.mon;
        ++c.mon->Slots;
    }
    dwell->nRanges = n;
    if (n == 0)
        return;
    sch->RangeCount += n;
    uint32_t cw[ST_CLASSES] = {}, dw[ST_CLASSES] = {};
    for (int k = 0; k < nCls; ++k) {
        const int32_t c = std::clamp(roundDiv32(cls[k].level + dwell->SaLevel), -512, 511);
        const int32_t db = smc2aq_Db32((static_cast<uint32_t>(cls[k].width) + 1) << 24, 7) + 5389;
        const int32_t d = db >= 0 ? (db + 64) / 128 : -((-db + 64) / 128);
        cw[k] = static_cast<uint32_t>(c) & 0x3FF;
        dw[k] = static_cast<uint32_t>(d) & 0x3F;
    }
    ZURN_REGWRITE(ST_THRESH01, cw[1] | dw[1] << 10 | cw[0] << 16 | dw[0] << 26);
    ZURN_REGWRITE(ST_THRESH23, cw[3] | dw[3] << 10 | cw[2] << 16 | dw[2] << 26);
    const uint32_t r4 = 4u * static_cast<uint32_t>(n);
    ZURN_REGWRITE(ST_CTRL, 0x80480000 + r4 + 0x40000000);
    for (int i = 0; i < n; ++i) {
        const halsStRange_t& r = dwell->Ranges[i];
        ZURN_REGWRITE(ST_RANGES + 4 * i,
                      static_cast<uint32_t>(r.Class) << 16 | static_cast<uint32_t>(r.FirstBin + r.nBins - 1) << 8 | r.FirstBin);
    }
}

}  // namespace

void hals0st_Setup(halsStDwell_t* dwell) {
    ZURN_REGWRITE(ST_FFTCNT, 0);
    int32_t d = roundDiv32(dwell->Sched->LevelOffset + dwell->SaLevel);
    if (d > 511)
        halFatal("hals0_st", __LINE__, "stmp <= 511");
    d = std::max(d, -512);
    uint32_t shift = (static_cast<uint32_t>(d) & 0x3FF) | 0x3000;
    if (dwell->Flags & hals_st_flag_SumMode)
        shift |= 0x10000;
    ZURN_REGWRITE(ST_SHIFT, shift);
    dwell->nRanges = 0;
    if (hal_Ctx().wrap.gainIndex < 0 && dwell->Sched->Monitors)
        setupRanges(dwell);
    const uint32_t r4 = 4u * static_cast<uint32_t>(dwell->nRanges);
    ZURN_REGWRITE(ST_CTRL, 0x80480001 + r4);
}

void hals0st_End(halsStDwell_t* dwell, int accept) {
    ZURN_REGWRITE(ST_CTRL, ZURN_REGREAD(ST_CTRL) & ~1u);
    if (dwell->nRanges > 0) {
        halsStSched_t* sch = dwell->Sched;
        for (int k = 0; k < dwell->nRanges; ++k) {
            halsStMon_t* m = dwell->Ranges[k].Mon;
            if (!m)
                continue;
            if (m->Slots)
                --m->Slots;
            if (accept) {
                ++m->Age;
                m->MaxAge = std::max(m->MaxAge, m->Age);
            }
        }
        if (!accept) {
            sch->RangeCount = std::max(0, sch->RangeCount - dwell->nRanges);
            dwell->nRanges = 0;
        }
    }
    int tmo = 10000;
    while (ZURN_REGREAD(ST_CTRL) & 2)
        if (--tmo == 0)
            halFatal("hals0_st", __LINE__, "--TMO != 0");
    dwell->statNumFFT = ZURN_REGREAD(ST_FFTCNT);
    const halsStEnv_t& halsStEnv = dwell_Ctx().st.env;
    if (halsStEnv.collect)
        halsStEnv.collect(dwell, accept != 0);
    if (!accept)
        dwell->Flags &= ~0x04u;  // smc1sched_flag_Stats
}

int hals1st_Process(halsStDwell_t* dwell) {
    halsStState_t& st = dwell_Ctx().st;
    const halsStEnv_t& halsStEnv = st.env;
    const halsStCal_t& hals_Cal = st.hals_Cal;
    int32_t* const hals1st_Agc = st.hals1st_Agc;
    int32_t* const hals1st_Noise = st.hals1st_Noise;
    wrapState_t& wrap = hal_Ctx().wrap;
    halsStSched_t* sch = dwell->Sched;
    const bool sumMode = dwell->Flags & hals_st_flag_SumMode;
    if (sch->FirstTstamp == 0)
        sch->FirstTstamp = dwell->Tstamp;

    // Join the pulled pieces; a record may span two of them.
    std::vector<uint32_t> words;
    const uint8_t* piece = nullptr;
    for (uint32_t len; (len = halsStEnv.pull(dwell->StData, &piece)) != 0;)
        for (uint32_t i = 0; i + 4 <= len; i += 4)
            words.push_back(piece[i] | piece[i + 1] << 8 | piece[i + 2] << 16 | static_cast<uint32_t>(piece[i + 3]) << 24);
    halsStEnv.pull(dwell->StData, &piece);  // frees the host copy

    const int R = dwell->nRanges;
    const size_t recWords = 466 + 2 * static_cast<size_t>(R);
    std::vector<uint64_t> sum(HALS_ST_BINS), rec(HALS_ST_BINS);
    std::vector<int32_t> max(HALS_ST_BINS, INT32_MIN);
    std::vector<uint32_t> duty(HALS_ST_BINS);
    uint64_t rSum[HALS_ST_MAX_RANGES] = {}, rRec[HALS_ST_MAX_RANGES] = {};
    uint32_t rDuty[HALS_ST_MAX_RANGES] = {};
    uint32_t SumFFT = 0;
    int32_t A = 0, B = 0, refB = 0, shift = 0;
    uint64_t agcMaxAve1 = 0;
    bool first = true;

    HAL_ASSERT("hals1_st", words.size() % recWords == 0);
    for (size_t off = 0; off < words.size(); off += recWords) {
        const uint32_t header = words[off];
        BitReader r(&words[off + 1], recWords - 1);
        r.get(2);
        A = r.getSigned(10);
        B = r.getSigned(9);
        uint32_t nFFT = static_cast<uint32_t>(r.get(11));
        SumFFT += nFFT;
        HAL_ASSERT("hals1_st", nFFT >= 8 && SumFFT <= SumMax);
        uint64_t recMax = 0;
        for (int b = 0; b < HALS_ST_BINS; ++b) {
            uint32_t Duty = static_cast<uint32_t>(r.get(11));
            uint64_t Ave = r.get(37);
            int32_t m = r.getSigned(10);
            HAL_ASSERT("hals1_st", Duty <= nFFT);
            if (sumMode) {
                sum[b] += Ave;
            } else {
                uint64_t MaxAve = nFFT * MaxAvePerFft;
                HAL_ASSERT("hals1_st", Ave <= MaxAve);
                rec[b] = Ave;
                recMax = std::max(recMax, Ave);
            }
            duty[b] += Duty;
            max[b] = std::max(max[b], m * 128);
        }
        agcMaxAve1 = std::max(agcMaxAve1, recMax);
        for (int k = 0; k < R; ++k) {
            uint32_t Duty = static_cast<uint32_t>(r.get(11));
            uint64_t Ave = r.get(37);
            r.get(16);
            HAL_ASSERT("hals1_st", Duty <= nFFT);
            HAL_ASSERT("hals1_st", Ave <= (((uint64_t)Duty) << 26) - Duty);
            HAL_ASSERT("hals1_st", sumMode || Ave <= agcMaxAve1);
            rDuty[k] += Duty;
            rRec[k] = Ave;
            if (sumMode)
                rSum[k] += Ave;
        }
        if (first && halsStEnv.randomAdd) {
            uint8_t bytes[2] = {static_cast<uint8_t>((max[128] / 128) ^ header), static_cast<uint8_t>(duty[128] ^ (header >> 8))};
            halsStEnv.randomAdd(bytes, 2);
        }
        if (!sumMode) {
            // All records count at one gain reference: a record at a higher gain is scaled down;
            // at a lower gain the accumulated sums are scaled down and the reference moves.
            if (first)
                refB = B;
            smc2aq_lin_t recF{0x8000, 15}, accF{0x8000, 15};
            if (B > refB) {
                recF = smc2aq_DbToLin(-(B - refB) * 32);
            } else if (B < refB) {
                accF = smc2aq_DbToLin(-(refB - B) * 32);
                shift += (B - refB) * 32;
                refB = B;
            }
            for (int b = 0; b < HALS_ST_BINS; ++b)
                sum[b] = linScale(sum[b], accF) + linScale(rec[b], recF);
            for (int k = 0; k < R; ++k)
                rSum[k] = linScale(rSum[k], accF) + linScale(rRec[k], recF);
        }
        first = false;
    }

    if (dwell->statNumFFT == 0) {
        wrap.ledWarning |= 1;
        halLog("hals1_st", 0, "*** AGC Death: CF=%d Events=%d", dwell->CF, dwell->nEvents);
        std::fill(hals1st_Agc, hals1st_Agc + 3, 0);
        std::fill(hals1st_Noise, hals1st_Noise + 2, 0);
        for (int k = 0; k < R; ++k) {
            halsStRange_t& rg = dwell->Ranges[k];
            rg.DutySum = rg.SumFFT = 0;
            rg.MaxLevel = 0;
            rg.BinSum = rg.RecSum = rg.Average = 0;
        }
        return 0;
    }
    HAL_ASSERT("hals1_st", SumFFT > 0 && SumFFT + 0 == dwell->statNumFFT);

    // AGC figures and centre bins.
    const int32_t SA = dwell->SaLevel;
    hals1st_Agc[1] = A * 32 - SA;
    hals1st_Agc[2] = B * 32 + SA - shift;
    if (st.debugFlags & 0x01) {
        hals1st_Agc[0] = sumMode ? 0 : averageDb(sum[127] + sum[128] + sum[129], SumFFT) + refB * 32 - shift + kRefOffset;
    } else {
        hals1st_Agc[0] = 0;
        interpolate(sum.data(), 128);
        interpolate(max.data(), 128);
        interpolate(duty.data(), 128);
    }
    const int32_t ref = SA + shift - kRefOffset;

    // Spurs the SA programmed: their maxima, and their sums when the spur accounts for the power.
    if (!(st.debugFlags & 0x04)) {
        for (int i = 0; i < 4; ++i) {
            int s = dwell->SpurBin[i];
            if (s < 2 || s > HALS_ST_BINS - 3)
                continue;
            int32_t L = dwell->SpurLvl[i];
            if ((SA + L) * 2 >= max[s - 1] && (SA + L) * 2 >= max[s] && (SA + L) * 2 >= max[s + 1])
                interpolate(max.data(), s);
            bool spurPower;
            if (sumMode) {
                spurPower = static_cast<int64_t>(SumFFT) * (SA + L - 1024) >= 32 * static_cast<int64_t>(sum[s]);
            } else {
                const int32_t spurLevel = L + ref - 1024;
                unsigned __int128 lin;
                if (spurLevel >= 0) {
                    lin = ~static_cast<unsigned __int128>(0);
                } else {
                    smc2aq_lin_t f = smc2aq_DbToLin(spurLevel);
                    lin = f.Mant == 0 ? 0 : (static_cast<unsigned __int128>(f.Mant) << (64 - f.Shift)) * SumFFT;
                }
                spurPower = lin >= sum[s] && lin >= sum[s - 1] && lin >= sum[s + 1];
            }
            if (spurPower)
                interpolate(sum.data(), s);
        }
    }

    // Noise floor.
    hals1st_Noise[0] = hals1st_Noise[1] = 0;
    if (hals_Cal.BinWidth != 0 && !sumMode) {
        HAL_ASSERT("hals1_st", hals_Cal.BinOffset > 2 && hals_Cal.BinOffset < 64 && hals_Cal.BinWidth < 64);
        auto floorAt = [&](int from) {
            int best = from;
            for (int b = from; b < from + hals_Cal.BinWidth; ++b)
                if (sum[b] > sum[best])
                    best = b;
            uint64_t three = sum[best - 1] + sum[best] + sum[best + 1];
            return averageDb(three, 3 * static_cast<uint64_t>(SumFFT)) - ref;
        };
        hals1st_Noise[0] = floorAt(128 + hals_Cal.BinOffset);
        if (st.debugFlags & 0x02)
            hals1st_Noise[1] = floorAt(128 - hals_Cal.BinOffset - hals_Cal.BinWidth + 1);
    }

    // Per-bin results within the schedule's usable bins.
    const int half = std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2;
    bool busyMarked = false;
    for (int b = 128 - half; b < 128 + half; ++b) {
        int sb = dwell->FirstBin + (b - (128 - half));
        if (sb < 0 || sb > sch->LastBin)
            continue;
        int32_t level;
        if (sumMode) {
            int64_t v = static_cast<int64_t>(sum[b]) * 32;
            level = static_cast<int32_t>((v + SumFFT / 2) / SumFFT) - SA;
        } else {
            level = averageDb(sum[b], SumFFT) - ref;
        }
        int32_t maxLevel = max[b] / 2 - SA;
        halsStResult_t& res = sch->Result[sb];
        res.Level = clamp16(level);
        res.MaxLevel = clamp16(std::max(maxLevel, level));
        res.Duty = static_cast<uint16_t>((static_cast<uint64_t>(duty[b]) * 25600 + SumFFT / 2) / SumFFT);
        if (duty[b] > 0) {
            if (sch->Activity[sb] == 0) {
                ++sch->ActiveBins;
                setOccupancy(sch, sb);
                if ((dwell->Flags & hals_st_flag_MarkBusy) && !busyMarked) {
                    busyMarked = true;
                    sch->Busy = true;
                    if (halsStEnv.makeBusy)
                        halsStEnv.makeBusy(sch);
                }
            }
            sch->Activity[sb] = 8;
        } else if (sch->Activity[sb] > 0 && --sch->Activity[sb] == 0) {
            --sch->ActiveBins;
            clearOccupancy(sch, sb);
        }
        if (!sumMode) {
            uint8_t h = static_cast<uint8_t>(sch->PeakHist[sb] << 1);
            if (b >= 3 && b + 3 < HALS_ST_BINS && sum[b] / 8 > sum[b - 3] && sum[b] / 8 > sum[b + 3] && level >= -12799)
                h |= 1;
            sch->PeakHist[sb] = h;
        }
    }

    if (!sumMode && halsStEnv.channels) {
        const halsStBins_t bins{sum.data(), duty.data(), max.data(), SumFFT, ref, SA, 128 - half, 128 + half, dwell->FirstBin};
        halsStEnv.channels(dwell, &bins);
    }

    // Range results.
    for (int k = 0; k < R; ++k) {
        halsStRange_t& rg = dwell->Ranges[k];
        rg.DutySum = rDuty[k];
        rg.SumFFT = SumFFT;
        int32_t m = INT32_MIN;
        uint64_t bins = 0;
        for (int b = rg.FirstBin; b < rg.FirstBin + rg.nBins && b < HALS_ST_BINS; ++b) {
            m = std::max(m, max[b]);
            bins += sum[b];
        }
        rg.MaxLevel = m / 2 - SA;
        rg.BinSum = bins;
        rg.RecSum = rSum[k] << rg.Class;
        rg.Average = std::min(rg.RecSum, agcMaxAve1 * SumFFT);
        rg.RefLvl = ref;
    }

    // Whole-dwell level: the nine centre bins and the outermost bins left out.
    if (hals_Cal.BinWidth != 0 && !sumMode && R == 0) {
        uint64_t total = 0;
        for (int b = 2; b <= 123; ++b)
            total += sum[b];
        for (int b = 133; b <= 254; ++b)
            total += sum[b];
        dwell->WholeLevel = averageDb(total, 244ull * SumFFT) - ref;
    }

    uint32_t maxDuty = *std::max_element(duty.begin(), duty.end());
    uint32_t v = (SumFFT / 2 + maxDuty * 256) / SumFFT;
    uint32_t result = v | 1;
    uint8_t activity = wrap.ledActivity.load();
    wrap.ledActivity = result > 255 ? 255 : std::max<uint32_t>(activity, result);
    return static_cast<int>(result);
}
