#pragma once
// The pdRaw dump file: a 24-byte header of six little-endian words (time stamp low and high,
// dwell number, pulse-detector offset, event count, chip record count), the dwell's receiver
// events (32 bytes each), its chip pulse-detector records (16 bytes each), then a trailer with
// the dwell's parameters so that the file replays on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sensor/pid/src/hals1_pd.h"

constexpr uint32_t PD_RAW_HEADER_BYTES = 24;
constexpr uint32_t PD_RAW_EVENT_BYTES = 32;
constexpr uint32_t PD_RAW_TRAILER_MAGIC = 0x31504450;  // "PDP1"

// A dump as read back.
struct pdRawFile_t {
    uint64_t Tstmp = 0;
    uint32_t Nr = 0;
    int32_t pdOff = 0;
    std::vector<halsRerEvent_t> events;
    std::vector<uint32_t> words;        // four per chip record
    bool hasParams = false;             // the trailer was present
    pdDwell_t params{};                 // the dwell's parameters (no buffers)
    std::vector<pdFbb_t> fbb;           // its known fixed-band transmitters
};

// Sink of the serialised bytes: returns false on a short or failed write.
class pdRawSink {
public:
    virtual ~pdRawSink() = default;
    virtual bool write(const uint8_t* data, size_t size) = 0;
};

// Writes the file field by field; returns the number of failed writes.
int pdRawWrite(pdRawSink& sink, const pdDwell_t& dwell, const uint32_t* words, int32_t records, const pdFbb_t* fbb, int nFbb);

// Reads a dump; false with a reason when it is cut short or inconsistent.
bool pdRawParse(const uint8_t* data, size_t size, pdRawFile_t* out, std::string* error);
bool pdRawLoad(const std::string& path, pdRawFile_t* out, std::string* error);

// A dwell view over a loaded dump, its records handed out by pdRawPull (as one buffer).
struct pdRawSource {
    const pdRawFile_t* file = nullptr;
    std::vector<uint8_t> bytes;  // the records as the chip delivered them
    bool pulled = false;
};
void pdRawDwell(const pdRawFile_t& file, pdRawSource* source, pdDwell_t* dwell);
uint32_t pdRawPull(void* user, void* data, const uint8_t** out);
