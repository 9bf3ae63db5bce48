#pragma once

#include "serverLib/Qeb/classifiers/Classifier.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace qeb {
class SensorQeb;
}

// A live template of a session: the description read from the archive and the ClassLoad
// message that downloads its bytes to the sensor.
class SensorClassifier : public Classifier, public std::enable_shared_from_this<SensorClassifier> {
public:
    static constexpr uint16_t kClassLoadType = 0x2019;
    static constexpr size_t kHeaderBytes = 24;
    static constexpr size_t kMaxRecordBytes = 65535;
    // Largest template whose message fits the 16-bit record length.
    static constexpr size_t kMaxTemplateBytes = kMaxRecordBytes - kHeaderBytes;

    // One channel of the download's list: low and high edge in kHz.
    using ChannelPair = std::pair<uint32_t, uint32_t>;

    SensorClassifier(qeb::SensorQeb* session, uint32_t templateId, std::vector<uint8_t> templateBytes,
                     uint32_t configValue);
    ~SensorClassifier() override = default;

    // Rebuilds the ClassLoad message: header, template, and the channel list when given. False
    // (the message left as it was) when the message would not fit the record length field.
    bool buildLoadRecord(const std::vector<ChannelPair>& channels, uint32_t nsiVersion);
    // Turns the message into the 24-byte unload form.
    void buildUnloadRecord();

    std::span<const uint8_t> loadRecordBytes() const { return {loadRecord.data(), loadRecordLength}; }
    const std::vector<uint8_t>& templateBytes() const { return templateBytes_; }

    qeb::SensorQeb* session;         // owning session; not owned
    std::vector<uint8_t> loadRecord; // the ClassLoad message
    uint16_t loadRecordLength = 0;   // bytes of loadRecord in use
    uint8_t channelCount = 0;        // channel pairs appended, 0 for none
    uint16_t channelListOffset = 0;  // where the channel list starts, 0 for none
    uint32_t configValue;            // the session's tenth tuning value at creation
    uint32_t requestValue = 0;       // set at the first download
    uint8_t requestByte = 0;         // set at the first download
    uint8_t wasLoaded = 0;           // loaded as it was when the interferer stream last closed
    uint8_t downloadPending = 1;     // downloaded at the next interferer stream opening

private:
    std::vector<uint8_t> templateBytes_; // the archive member's bytes
};
