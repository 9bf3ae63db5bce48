#pragma once

#include "serverLib/Orvex/libsrc/DeviceTxValue.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// What the device finder keeps of the followed device: up to eight transmitters (a device may
// report several, such as a base and its handsets), each with its newest valid sample, its peak
// and ten minutes of history. No window: the finder view shows this.
class DevFinderModel {
public:
    static constexpr int kMaxTransmitters = 8;
    static constexpr std::int64_t kHistorySeconds = 600;
    static constexpr float kInvalidDeviation = 255.0f;
    static constexpr double kNoPoint = 1e308;

    struct Transmitter {
        int kind = 0;
        std::deque<DeviceTxValue> history; // oldest first
        DeviceTxValue last;                // level -120
        std::int64_t lastTime = 0;
        DeviceTxValue peak;                // level -120
        std::uint32_t nameId = 0;          // string of its choice entry
        int number = 0;                    // its number among its kind (0 for others)
    };
    // What a batch changed for the selected transmitter.
    struct BatchResult {
        bool resynced = false;  // the transmitters were made anew (the choice entries changed)
        bool level = false;     // a new current reading
        bool peak = false;      // a new peak
    };

    // A new start: the first batch will match the transmitters to it.
    void Start(std::int64_t now);
    BatchResult TakeBatch(const std::vector<DeviceTxValue>& samples);
    // Drops samples older than ten minutes.
    void Prune(std::int64_t now);

    int Count() const { return static_cast<int>(transmitters_.size()); }
    int Selected() const { return selected_; }
    // False when unchanged or out of range.
    bool Select(int index);
    const Transmitter* Current() const;
    const std::vector<Transmitter>& Transmitters() const { return transmitters_; }

    // The set-peak button: the peak becomes the last reading; false without a transmitter.
    bool SetPeakToLast();
    void ClearHistory();
    // The reset of the readings: history gone, the peak back to -120.
    void ResetReadings();

    // The chart's points (x seconds before now, level); fewer than two: one empty point.
    std::vector<std::pair<double, double>> ChartPoints(std::int64_t now) const;
    // The history export's value lines: minutes before now, level.
    std::vector<std::wstring> HistoryLines(std::int64_t now) const;
    // "level ± deviation", each truncated to an integer.
    static std::wstring ReadingText(const DeviceTxValue& sample);
    static bool IsValid(const DeviceTxValue& sample) { return static_cast<int>(sample.deviation) != 255; }

private:
    // Matches the transmitters to a first batch; true when they were made anew.
    bool Sync(const std::vector<DeviceTxValue>& samples);
    void Add(int kind);

    std::vector<Transmitter> transmitters_;
    int selected_ = 0;
    bool firstBatch_ = true;
};
