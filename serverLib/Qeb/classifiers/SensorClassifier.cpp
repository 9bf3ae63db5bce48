/*
 * Lays out the ClassLoad message of one template. The constructor keeps the template's bytes apart
 * from the message, so buildLoadRecord can make a complete message again after buildUnloadRecord
 * has overwritten the header. Both also set the length, channel count and list offset, which must
 * agree with the message.
 */
#include "serverLib/Qeb/classifiers/SensorClassifier.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

using qeb::NsiBytes;

SensorClassifier::SensorClassifier(qeb::SensorQeb* owner, uint32_t id, std::vector<uint8_t> bytes, uint32_t config)
    : session(owner), configValue(config), templateBytes_(std::move(bytes))
{
    templateId = id;
    name = L"unknown";
    category = L"unknown";
    description = L"unknown";
    loaded = 0;
    // A larger template gets no message at all and a record length of 0. Otherwise the header
    // stays zero until buildLoadRecord fills it.
    if (templateBytes_.size() <= kMaxTemplateBytes) {
        loadRecord.assign(kHeaderBytes, 0);
        loadRecord.insert(loadRecord.end(), templateBytes_.begin(), templateBytes_.end());
        loadRecordLength = static_cast<uint16_t>(loadRecord.size());
    }
}

bool SensorClassifier::buildLoadRecord(const std::vector<ChannelPair>& channels, uint32_t nsiVersion)
{
    if (channels.size() > 255)
        return false; // the count is one byte
    size_t listOffset = 0;
    size_t length = kHeaderBytes + templateBytes_.size();
    if (!channels.empty()) {
        // Rounds the list's start up to a multiple of 4: a template of 101 bytes ends at 125, the
        // list starts at 128, and two channels make the length 144.
        listOffset = (length + 3) & ~size_t{3};
        length = listOffset + 8 * channels.size();
    }
    if (length > kMaxRecordBytes)
        return false;

    // Built aside and moved in at the end. The zero fill also supplies the padding before the
    // channel list.
    std::vector<uint8_t> rec(length, 0);
    uint8_t* r = rec.data();
    NsiBytes::putU16(r, static_cast<uint16_t>(length));
    NsiBytes::putU16(r + 2, kClassLoadType);
    NsiBytes::putU16(r + 4, static_cast<uint16_t>(listOffset));
    r[6] = static_cast<uint8_t>(channels.size());
    r[7] = requestByte;
    NsiBytes::putU32(r + 8, templateId);
    NsiBytes::putU16(r + 12, static_cast<uint16_t>(kHeaderBytes));
    // Version 0x01000002 sets neither this byte nor the next one.
    r[14] = nsiVersion > 0x01000002 ? 1 : 0;
    r[15] = nsiVersion == 0x01000001 ? 1 : 0;
    NsiBytes::putU32(r + 16, requestValue);
    NsiBytes::putU32(r + 20, configValue);
    std::copy(templateBytes_.begin(), templateBytes_.end(), r + kHeaderBytes);
    for (size_t i = 0; i < channels.size(); ++i) {
        NsiBytes::putU32(r + listOffset + 8 * i, channels[i].first);
        NsiBytes::putU32(r + listOffset + 8 * i + 4, channels[i].second);
    }
    loadRecord = std::move(rec);
    loadRecordLength = static_cast<uint16_t>(length);
    channelCount = static_cast<uint8_t>(channels.size());
    channelListOffset = static_cast<uint16_t>(listOffset);
    return true;
}

void SensorClassifier::buildUnloadRecord()
{
    // The message is empty when the template was too large for the constructor, so room for the
    // header is made first.
    if (loadRecord.size() < kHeaderBytes)
        loadRecord.resize(kHeaderBytes, 0);
    uint8_t* r = loadRecord.data();
    NsiBytes::putU16(r, static_cast<uint16_t>(kHeaderBytes));
    NsiBytes::putU16(r + 2, kClassLoadType);
    NsiBytes::putU16(r + 4, 0);
    r[6] = 0;
    NsiBytes::putU32(r + 8, templateId);
    NsiBytes::putU16(r + 12, 0);
    NsiBytes::putU32(r + 20, 0);
    // The vector keeps its old size and the template bytes behind the header; this length is what
    // limits loadRecordBytes to 24 bytes. Header bytes 7 and 14 to 19 keep their earlier values.
    loadRecordLength = static_cast<uint16_t>(kHeaderBytes);
    channelCount = 0;
    channelListOffset = 0;
}
