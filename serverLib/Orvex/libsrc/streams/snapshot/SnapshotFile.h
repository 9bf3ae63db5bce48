#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A snapshot file read back: the sensor's snapshot records as stored by a capture, joined into
// the one dwell capture they carry, checked against its CRC trailer, with the header values and
// the I/Q samples of receiver channel A.
class SnapshotFile {
public:
    // False, with the reason in error(), when a record or the capture inside is malformed,
    // cut short or fails its CRC.
    bool parse(std::span<const uint8_t> file);

    const std::string& error() const { return error_; }
    uint32_t captureNumber() const { return captureNumber_; }
    uint32_t dwellNumber() const { return dwellNumber_; }
    uint32_t centreKHz() const { return centreKHz_; }
    uint32_t sampleRateHz() const { return sampleRateHz_; }
    unsigned sampleBits() const { return sampleBits_; }
    // Each component scaled to [-1, 1).
    const std::vector<std::complex<float>>& channelA() const { return channelA_; }

    // The capture's trailer: the one's complement of this over every byte before it.
    static uint16_t crc(std::span<const uint8_t> bytes);

private:
    bool fail(std::string why);
    bool parseCapture(std::span<const uint8_t> capture);

    std::string error_;
    uint32_t captureNumber_ = 0;
    uint32_t dwellNumber_ = 0;
    uint32_t centreKHz_ = 0;
    uint32_t sampleRateHz_ = 0;
    unsigned sampleBits_ = 0;
    std::vector<std::complex<float>> channelA_;
};
