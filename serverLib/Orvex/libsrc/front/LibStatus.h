#pragma once

#include <atomic>

// The status that gates the library's operations:
// 0 unusable, 1 destroyed, 2 created, 3 sensor started, 4 bands monitored,
// 5 bands monitored with hardware FFT streams open.
class LibStatus {
public:
    enum Value { Unusable = 0, Destroyed = 1, Created = 2, SensorStarted = 3, BandsMonitored = 4, HwFftOpen = 5 };

    LibStatus() : value_(Created) {}
    LibStatus(const LibStatus&) = delete;
    LibStatus& operator=(const LibStatus&) = delete;

    int get() const { return value_.load(); }
    // From the table of allowed changes; a current value outside 0..5 is reported on standard
    // error and becomes 0.
    bool canChangeTo(int next);
    // Changes the value only when the change is allowed; true when it changed.
    bool set(int next);

private:
    std::atomic<int> value_; // read by the sensor link's threads
};
