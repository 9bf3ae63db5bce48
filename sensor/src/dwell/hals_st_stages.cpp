/*
 * Turns the packed records of one dwell into bin, range and whole-dwell figures. hals1st_Sum
 * decodes the records through hals1st_DecodeRecord and adds them into one halsStSums_t, which the
 * later functions share. hals1st_Levels must come next, as it yields the reference the others
 * subtract, and it and hals1st_Spurs overwrite bins of the sums in place, so results taken earlier
 * would still hold the centre and the spurs. A failed check comes back as its text and leaves the
 * sums half filled. hals1st_BinResults and hals1st_Activity divide by SumFFT, so they need at
 * least one record.
 */
#include "sensor/src/dwell/hals_st_stages.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// With at most 32767 FFTs and 2^26 - 1 of power in each, a bin's normalised sum stays below about
// 2^41, and the 244 bins added by hals1st_WholeLevel below 2^49, so 64 bits are enough.
constexpr uint32_t SumMax = 0x7FFF;
constexpr uint64_t MaxAvePerFft = 0x3FFFFFF;
constexpr int32_t kRefOffset = 13871;  // fixed level term of the statistics block, 1/128 dB
// A factor of 2^16 is 16 × 3.0103 = 48.16 dB, which times 128 gives 6165.
constexpr int32_t kFrac16 = 6165;      // 16 bits of fraction, 1/128 dB

// Reads fields most significant bit first, continuing across words; reading past the end
// gives zeros and marks the reader.
class BitReader {
public:
    BitReader(const uint32_t* words, size_t n) : w_(words), n_(n) {}
    uint64_t get(int bits) {
        // A field inside the words (at most 64 bits from any place in a word: three words at
        // most) is cut out of them at once; one that runs past the end is read bit by bit.
        if (bits > 0 && bits <= 64 && pos_ + bits <= n_ * 32) {
            const size_t w = pos_ / 32;
            const unsigned off = pos_ % 32;
            const unsigned __int128 span = static_cast<unsigned __int128>(w_[w]) << 64 |
                                           static_cast<unsigned __int128>(w + 1 < n_ ? w_[w + 1] : 0) << 32 |
                                           (w + 2 < n_ ? w_[w + 2] : 0);
            pos_ += bits;
            // Moves the field to the bottom of the 96-bit span: 37 bits starting at bit 20 of a
            // word are shifted down by 39. The mask then drops the 20 bits in front of it.
            const uint64_t v = static_cast<uint64_t>(span >> (96 - off - bits));
            return bits == 64 ? v : v & ((uint64_t{1} << bits) - 1);
        }
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (pos_ / 32 >= n_) {
                overrun_ = true;
                return 0;
            }
            v = v << 1 | ((w_[pos_ / 32] >> (31 - pos_ % 32)) & 1);
            ++pos_;
        }
        return v;
    }
    // Moves the field's top bit to bit 63 and shifts back arithmetically to copy the sign down, so
    // ten one bits read as -1. The width must be 1 to 64.
    int32_t getSigned(int bits) {
        uint64_t v = get(bits);
        return static_cast<int32_t>(static_cast<int64_t>(v << (64 - bits)) >> (64 - bits));
    }
    bool overrun() const { return overrun_; }

private:
    const uint32_t* w_;
    size_t n_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

// v × the factor, rounded.
uint64_t linScale(uint64_t v, smc2aq_lin_t f) {
    // With any other mantissa the shift must be at least 1, because the rounding term is half of 1
    // << Shift. The pair {0x8000, 15} is a factor of exactly 1 and returns v unchanged.
    if (f.Mant == 0)
        return 0;
    unsigned __int128 p = static_cast<unsigned __int128>(v) * f.Mant;
    return static_cast<uint64_t>((p + (static_cast<unsigned __int128>(1) << (f.Shift - 1))) >> f.Shift);
}

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Replaces v[s-1], v[s], v[s+1] by the values 1/4, 1/2, 3/4 of the way from v[s-2] to v[s+2].
template <typename T>
void interpolate(T* v, int s) {
    // The two outer values are only read, so working in place is sound; s needs two neighbours on
    // each side. Outer values 100 and 200 give 125, 150 and 175. The difference is taken as a
    // double so that a falling slope does not wrap in the unsigned arrays.
    for (int k = 1; k <= 3; ++k)
        v[s - 2 + k] = static_cast<T>(v[s - 2] + (static_cast<double>(v[s + 2]) - v[s - 2]) * k / 4);
}

// Each level's bit says that a byte of the level below is not zero. Bin 700 sets bit 4 of byte 87,
// bit 7 of byte 10 and bit 2 of byte 1.
void setOccupancy(halsStSched_t* sch, int b) {
    sch->Occupancy[0][b / 8] |= 1 << (b % 8);
    sch->Occupancy[1][b / 64] |= 1 << ((b / 8) % 8);
    sch->Occupancy[2][b / 512] |= 1 << ((b / 64) % 8);
}

// A higher bit may go only when the whole byte under it is empty, hence the early returns: other
// bins still need that bit.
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

int32_t hals1st_AverageDb(uint64_t sum, uint64_t count) {
    // The average keeps 16 fraction bits, so a bin averaging under one chip unit (the AGC
    // lowered the gain) is not lost to the division.
    if (count == 0)
        return smc2aq_Db64(0, 7);
    // A sum of 3 over 4 FFTs becomes 49152 here, where a plain division would give 0. The 128-bit
    // type keeps the shifted sum from overflowing, and half the count rounds the result.
    unsigned __int128 avg = ((static_cast<unsigned __int128>(sum) << 16) + count / 2) / count;
    if (avg == 0)
        return smc2aq_Db64(0, 7);
    const uint64_t v = avg > ~0ull ? ~0ull : static_cast<uint64_t>(avg);
    return smc2aq_Db64(v, 7) - kFrac16;
}

const char* hals1st_DecodeRecord(const uint32_t* words, int nRanges, halsStRecord_t* out) {
    out->Header = words[0];
    // The header word stays outside the bit stream. The next four fields fill 32 bits, the 256
    // bins take 58 bits each, or 464 words, and a range takes 64 bits, which adds up to
    // hals1st_RecordWords. nRanges may not exceed HALS_ST_MAX_RANGES, the size of the output
    // arrays.
    BitReader r(words + 1, hals1st_RecordWords(nRanges) - 1);
    r.get(2);
    out->A = r.getSigned(10);
    out->B = r.getSigned(9);
    out->nFFT = static_cast<uint32_t>(r.get(11));
    const uint32_t nFFT = out->nFFT;
    if (nFFT < 8)
        return "nFFT >= 8 && SumFFT <= SumMax";
    const char* failed = nullptr;
    for (int b = 0; b < HALS_ST_BINS; ++b) {
        out->Duty[b] = static_cast<uint32_t>(r.get(11));
        out->Ave[b] = r.get(37);
        out->Max[b] = r.getSigned(10);
        // The first failed check is kept while decoding goes on, so the reader stays in step with
        // the fields.
        if (!failed && out->Duty[b] > nFFT)
            failed = "Duty <= nFFT";
    }
    for (int k = 0; k < nRanges; ++k) {
        const uint32_t Duty = static_cast<uint32_t>(r.get(11));
        const uint64_t Ave = r.get(37);
        r.get(16);
        out->RangeDuty[k] = Duty;
        out->RangeAve[k] = Ave;
        if (!failed && Duty > nFFT)
            failed = "Duty <= nFFT";
        // The limit is Duty × (2^26 - 1), the same power per FFT as MaxAvePerFft; a range with no
        // active FFT must therefore have a sum of 0.
        if (!failed && Ave > ((static_cast<uint64_t>(Duty)) << 26) - Duty)
            failed = "Ave <= (((uint64_t)Duty) << 26) - Duty";
    }
    if (r.overrun())
        return "pos_ / 32 < n_";
    return failed;
}

halsStGainStep_t hals1st_GainStep(bool first, int32_t refB, int32_t B) {
    halsStGainStep_t g{{0x8000, 15}, {0x8000, 15}, first ? B : refB, 0};
    // The reference ends up as the lowest gain seen, so factors only scale down. From a reference
    // of 40, a record at 44 is itself scaled by -128 (1 dB) and the reference stays; a record at
    // 36 scales the earlier sums by -128, and the reference becomes 36 with Shift -128.
    if (B > g.RefB) {
        g.Rec = smc2aq_DbToLin(-(B - g.RefB) * 32);
    } else if (B < g.RefB) {
        g.Acc = smc2aq_DbToLin(-(g.RefB - B) * 32);
        g.Shift = (B - g.RefB) * 32;
        g.RefB = B;
    }
    return g;
}

const char* hals1st_Sum(const uint32_t* words, size_t nWords, int nRanges, bool sumMode, halsStSums_t* out) {
    halsStSums_t& s = *out;
    s = halsStSums_t{};
    // Maxima can be negative, so starting from 0 would hide them.
    std::fill(std::begin(s.Max), std::end(s.Max), INT32_MIN);
    const size_t recWords = hals1st_RecordWords(nRanges);
    if (nWords % recWords != 0)
        return "words.size() % recWords == 0";
    halsStRecord_t rec;
    for (size_t off = 0; off < nWords; off += recWords) {
        if (const char* failed = hals1st_DecodeRecord(words + off, nRanges, &rec))
            return failed;
        s.A = rec.A;
        s.B = rec.B;
        s.SumFFT += rec.nFFT;
        if (s.SumFFT > SumMax)
            return "nFFT >= 8 && SumFFT <= SumMax";
        uint64_t recMax = 0;
        for (int b = 0; b < HALS_ST_BINS; ++b) {
            if (sumMode) {
                s.Sum[b] += rec.Ave[b];
            } else {
                if (rec.Ave[b] > rec.nFFT * MaxAvePerFft)
                    return "Ave <= MaxAve";
                recMax = std::max(recMax, rec.Ave[b]);
            }
            s.Duty[b] += rec.Duty[b];
            s.Max[b] = std::max(s.Max[b], rec.Max[b] * 128);
        }
        // Must precede the range checks: on the first record MaxAve would otherwise still be 0 and
        // any range with power would fail.
        s.MaxAve = std::max(s.MaxAve, recMax);
        for (int k = 0; k < nRanges; ++k) {
            if (!sumMode && rec.RangeAve[k] > s.MaxAve)
                return "sumMode || Ave <= agcMaxAve1";
            s.RangeDuty[k] += rec.RangeDuty[k];
            if (sumMode)
                s.RangeSum[k] += rec.RangeAve[k];
        }
        // Only now do Max[128] and Duty[128] hold the first record's values alone; dividing by 128
        // gives back the maximum as it was read.
        if (s.nRecords == 0) {
            s.Seed[0] = static_cast<uint8_t>((s.Max[128] / 128) ^ rec.Header);
            s.Seed[1] = static_cast<uint8_t>(s.Duty[128] ^ (rec.Header >> 8));
        }
        // The bins are added only here, since the record may move the reference and the earlier
        // sums must be rescaled in the same step. In sum mode RefB and Shift stay 0.
        if (!sumMode) {
            const halsStGainStep_t g = hals1st_GainStep(s.nRecords == 0, s.RefB, rec.B);
            s.RefB = g.RefB;
            s.Shift += g.Shift;
            for (int b = 0; b < HALS_ST_BINS; ++b)
                s.Sum[b] = linScale(s.Sum[b], g.Acc) + linScale(rec.Ave[b], g.Rec);
            for (int k = 0; k < nRanges; ++k)
                s.RangeSum[k] = linScale(s.RangeSum[k], g.Acc) + linScale(rec.RangeAve[k], g.Rec);
        }
        ++s.nRecords;
    }
    return nullptr;
}

halsStLevels_t hals1st_Levels(halsStSums_t* sums, int32_t saLevel, bool sumMode, bool keepCentre) {
    halsStSums_t& s = *sums;
    halsStLevels_t l{};
    // A and B count 1/4 dB, so 32 brings them to 1/128 dB.
    l.Agc[1] = s.A * 32 - saLevel;
    l.Agc[2] = s.B * 32 + saLevel - s.Shift;
    if (keepCentre) {
        // The three bins are divided by SumFFT and not by three times it, so this is their total
        // power, not their mean. It has to read them before any interpolation; in the other branch
        // Agc[0] stays 0.
        l.Agc[0] = sumMode ? 0 : hals1st_AverageDb(s.Sum[127] + s.Sum[128] + s.Sum[129], s.SumFFT) + s.RefB * 32 - s.Shift + kRefOffset;
    } else {
        interpolate(s.Sum, 128);
        interpolate(s.Max, 128);
        interpolate(s.Duty, 128);
    }
    // Shift is zero or negative, so a reference moved to a lower gain raises the levels by the
    // same amount.
    l.Ref = saLevel + s.Shift - kRefOffset;
    return l;
}

int hals1st_Spurs(halsStSums_t* sums, const uint8_t spurBin[4], const int8_t spurLvl[4], int32_t saLevel, int32_t ref,
                  bool sumMode) {
    halsStSums_t& s = *sums;
    const int32_t SA = saLevel;
    int taken = 0;
    for (int i = 0; i < 4; ++i) {
        const int b = spurBin[i];
        // Drops the unused entries, which are 0, and bins without the two neighbours that
        // interpolate reads.
        if (b < 2 || b > HALS_ST_BINS - 3)
            continue;
        const int32_t L = spurLvl[i];
        // Max counts 1/256 dB, hence the doubling. The spur must reach all three bins; one
        // stronger bin means another signal is there, and the maxima are kept. Duty is left alone
        // in either case.
        if ((SA + L) * 2 >= s.Max[b - 1] && (SA + L) * 2 >= s.Max[b] && (SA + L) * 2 >= s.Max[b + 1]) {
            interpolate(s.Max, b);
            taken |= 1 << i;
        }
        bool spurPower;
        if (sumMode) {
            // Says that the average level, Sum × 32 / SumFFT - SA, is at least 1024 (8 dB) below
            // L, multiplied out to avoid a division. Only the spur's own bin is tested in this
            // mode.
            spurPower = static_cast<int64_t>(s.SumFFT) * (SA + L - 1024) >= 32 * static_cast<int64_t>(s.Sum[b]);
        } else {
            const int32_t spurLevel = L + ref - 1024;
            unsigned __int128 lin;
            // The power limit on the scale of the sums, where 0 dB is 2^64 per FFT. At 0 dB or
            // above it is set to the largest value, so every sum passes.
            if (spurLevel >= 0) {
                lin = ~static_cast<unsigned __int128>(0);
            } else {
                smc2aq_lin_t f = smc2aq_DbToLin(spurLevel);
                lin = f.Mant == 0 ? 0 : (static_cast<unsigned __int128>(f.Mant) << (64 - f.Shift)) * s.SumFFT;
            }
            spurPower = lin >= s.Sum[b] && lin >= s.Sum[b - 1] && lin >= s.Sum[b + 1];
        }
        if (spurPower) {
            interpolate(s.Sum, b);
            taken |= 1 << (4 + i);
        }
    }
    return taken;
}

// These limits keep hals1st_NoiseFloor inside the array and off the centre: offset 63 with width
// 63 searches up to bin 253 and reads 254, or down to bin 3 and reads 2, while offset 3 reads no
// nearer than bins 126 and 130.
bool hals1st_CalValid(const halsStCal_t& cal) { return cal.BinOffset > 2 && cal.BinOffset < 64 && cal.BinWidth < 64; }

halsStNoise_t hals1st_NoiseFloor(const halsStSums_t& sums, const halsStCal_t& cal, int32_t ref, bool second) {
    auto floorAt = [&](int from) {
        int best = from;
        for (int b = from; b < from + cal.BinWidth; ++b)
            if (sums.Sum[b] > sums.Sum[best])
                best = b;
        const uint64_t three = sums.Sum[best - 1] + sums.Sum[best] + sums.Sum[best + 1];
        return hals1st_AverageDb(three, 3 * static_cast<uint64_t>(sums.SumFFT)) - ref;
    };
    halsStNoise_t n{};
    n.Noise[0] = floorAt(128 + cal.BinOffset);
    // The mirror image of the upper range: offset 8 and width 16 give bins 136 to 151 above the
    // centre and 105 to 120 below.
    if (second)
        n.Noise[1] = floorAt(128 - cal.BinOffset - cal.BinWidth + 1);
    return n;
}

bool hals1st_BinResults(halsStDwell_t* dwell, const halsStSums_t& sums, int32_t ref, void (*makeBusy)(halsStDwell_t*),
                        void (*reportPeak)(halsStDwell_t*, int bin, int16_t level)) {
    halsStSched_t* sch = dwell->Sched;
    const bool sumMode = dwell->Flags & hals_st_flag_SumMode;
    const int32_t SA = dwell->SaLevel;
    const uint32_t SumFFT = sums.SumFFT;
    const int half = std::min(sch->BinsPerDwell, HALS_ST_BINS) / 2;
    bool busyMarked = false;
    // The centre plus half the bin count either side, both ends included.
    for (int b = 128 - half; b <= 128 + half && b < HALS_ST_BINS; ++b) {
        // Dwell bin 128 - half lands on FirstBin: with 200 bins per dwell, bin 28 does. Bins that
        // fall outside the schedule are skipped.
        const int sb = dwell->FirstBin + (b - (128 - half));
        if (sb < 0 || sb > sch->LastBin)
            continue;
        int32_t level;
        if (sumMode) {
            const int64_t v = static_cast<int64_t>(sums.Sum[b]) * 32;
            level = static_cast<int32_t>((v + SumFFT / 2) / SumFFT) - SA;
        } else {
            level = hals1st_AverageDb(sums.Sum[b], SumFFT) - ref;
        }
        const int32_t maxLevel = sums.Max[b] / 2 - SA;
        halsStResult_t& res = sch->Result[sb];
        res.Level = clamp16(level);
        // Keeps the maximum from being reported below the average.
        res.MaxLevel = clamp16(std::max(maxLevel, level));
        res.Duty = static_cast<uint16_t>((static_cast<uint64_t>(sums.Duty[b]) * 25600 + SumFFT / 2) / SumFFT);
        if (sums.Duty[b] > 0) {
            // ActiveBins and the bitmaps change only when Activity leaves or reaches 0, so they
            // match the bins whose countdown is running. makeBusy is called in mid-loop, before
            // this bin's countdown is set and before the later bins have their results.
            if (sch->Activity[sb] == 0) {
                ++sch->ActiveBins;
                setOccupancy(sch, sb);
                if ((dwell->Flags & hals_st_flag_MarkBusy) && !busyMarked) {
                    busyMarked = true;
                    sch->Busy = true;
                    if (makeBusy)
                        makeBusy(dwell);
                }
            }
            // A bin that falls quiet stays marked for seven dwells and is cleared in the eighth.
            sch->Activity[sb] = 8;
        } else if (sch->Activity[sb] > 0 && --sch->Activity[sb] == 0) {
            --sch->ActiveBins;
            clearOccupancy(sch, sb);
        }
        if (!sumMode) {
            // The newest dwell is bit 0, and the oldest of the eight drops out.
            uint8_t h = static_cast<uint8_t>(sch->PeakHist[sb] << 1);
            // A peak is more than eight times (9 dB) as strong as the bins three away on both
            // sides, and above -100 dB, which is -12800. The index limits also cover the five bins
            // averaged below.
            if (b >= 3 && b + 3 < HALS_ST_BINS && sums.Sum[b] / 8 > sums.Sum[b - 3] && sums.Sum[b] / 8 > sums.Sum[b + 3] &&
                level >= -12799) {
                h |= 1;
                if (reportPeak) {
                    const uint64_t five = sums.Sum[b - 2] + sums.Sum[b - 1] + sums.Sum[b] + sums.Sum[b + 1] + sums.Sum[b + 2];
                    reportPeak(dwell, b, clamp16(hals1st_AverageDb(five, 5ull * SumFFT) - ref));
                }
            }
            sch->PeakHist[sb] = h;
        }
    }
    return busyMarked;
}

void hals1st_RangeResults(halsStDwell_t* dwell, const halsStSums_t& sums, int32_t ref) {
    for (int k = 0; k < dwell->nRanges; ++k) {
        halsStRange_t& rg = dwell->Ranges[k];
        rg.DutySum = sums.RangeDuty[k];
        rg.SumFFT = sums.SumFFT;
        // A range without bins keeps this value and so reports a very low MaxLevel.
        int32_t m = INT32_MIN;
        uint64_t bins = 0;
        for (int b = rg.FirstBin; b < rg.FirstBin + rg.nBins && b < HALS_ST_BINS; ++b) {
            m = std::max(m, sums.Max[b]);
            bins += sums.Sum[b];
        }
        rg.MaxLevel = m / 2 - dwell->SaLevel;
        rg.BinSum = bins;
        // RangeSum comes from the records' own range fields and is not touched by interpolation,
        // so it can differ from BinSum, which adds the bins as they now stand.
        rg.RecSum = sums.RangeSum[k] << rg.Class;
        // In sum mode MaxAve is 0, and so is Average.
        rg.Average = std::min(rg.RecSum, sums.MaxAve * sums.SumFFT);
        rg.RefLvl = ref;
    }
}

int32_t hals1st_WholeLevel(const halsStSums_t& sums, int32_t ref) {
    uint64_t total = 0;
    // Bins 2 to 123 and 133 to 254 are 122 each, hence the 244 in the division.
    for (int b = 2; b <= 123; ++b)
        total += sums.Sum[b];
    for (int b = 133; b <= 254; ++b)
        total += sums.Sum[b];
    return hals1st_AverageDb(total, 244ull * sums.SumFFT) - ref;
}

uint32_t hals1st_Activity(const halsStSums_t& sums) {
    const uint32_t maxDuty = *std::max_element(std::begin(sums.Duty), std::end(sums.Duty));
    // A busiest bin active in 50 of 200 FFTs gives 64, returned as 65. Setting the low bit keeps
    // the figure from being 0, so it runs from 1 to 257.
    return ((sums.SumFFT / 2 + maxDuty * 256) / sums.SumFFT) | 1;
}
