#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// The composite signal of one video frame as pieces of constant level: two interlaced fields,
// each opened by its vertical interval (equalizing pulses, broad pulses of field sync, equalizing
// pulses, each half a line apart), then blank lines with line sync, then picture lines of three
// soft bars. Every whole line carries a colour burst on its back porch. 625 lines a frame at a
// 64 us line (field sync 5 half-lines of each pulse kind, a 4.43 MHz burst of 10 cycles 5.6 us
// after the sync's leading edge), 525 at shorter lines (6 of each; 9 cycles of 3.58 MHz at 5.3 us).
// Level 0 is the sync tip, kBlank blanking, 1 peak white.
class VideoFrame {
public:
    static constexpr double kBlank = 0.3;
    static constexpr double kLineSyncS = 4.7e-6;
    static constexpr double kEqualizingS = 2.35e-6;
    static constexpr int kBlankLines = 22;  // lines of a field before its picture
    static constexpr double kBurstAmplitude = 0.15;  // half the burst's swing, as the sync's depth is 0.3

    explicit VideoFrame(double lineS);
    // The frame of a line period, built once and shared: a frame has thousands of pieces, and
    // every render of a dwell makes its senders' waveforms anew.
    static std::shared_ptr<const VideoFrame> of(double lineS);

    int lines() const { return lines_; }
    double lineS() const { return lineS_; }
    double frameS() const { return lines_ * lineS_; }
    // Pieces in time order: piece k runs from start(k) to start(k + 1) at level(k); start(size()) is frameS().
    size_t size() const { return level_.size(); }
    double start(size_t k) const { return start_[k]; }
    double level(size_t k) const { return level_[k]; }
    // The level's integral from the frame's start to start(k), in level-seconds; k <= size().
    double levelSum(size_t k) const { return levelSum_[k]; }
    // The piece holding `t` (0 <= t < frameS()).
    size_t pieceAt(double t) const;
    // The half-lines, from a field's start, its vertical interval's pulses of each kind take.
    int pulsesOfEachKind() const { return lines_ == 625 ? 5 : 6; }
    // A colour burst's piece: level kBlank on average, kBlank + kBurstAmplitude x
    // sin(2 pi subcarrierHz() x (t - start(k))) within it, whole cycles long.
    bool burst(size_t k) const { return burst_[k] != 0; }
    double subcarrierHz() const { return lines_ == 625 ? 4.43361875e6 : 3.579545e6; }
    double burstStartS() const { return lines_ == 625 ? 5.6e-6 : 5.3e-6; }  // from the line sync's leading edge
    int burstCycles() const { return lines_ == 625 ? 10 : 9; }

private:
    void add(double durationS, double level, bool burst = false);
    void addBackPorch(double untilS);  // blanking from the line sync's end to `untilS` past its start, with the burst
    void addHalfLine(int halfLine);

    int lines_;
    double lineS_;
    std::vector<double> start_{0.0};
    std::vector<double> level_;
    std::vector<char> burst_;
    std::vector<double> levelSum_;
};

}  // namespace platform
