#pragma once

#include "serverLib/Orvex/libsrc/capture/PlaybackMonitoredBand.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackRadioBand.h"
#include "serverLib/Qeb/NsiClient.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/QebTypes.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"
#include "common/LogHandle.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DiskIO;

// Where one stream's block lies in a capture file.
struct StreamIndexEntry {
    uint32_t initLength = 0;     // bytes of the init block
    int64_t initOffset = 0;      // file position of the init block
    uint32_t messageCount = 0;   // messages in the block
    int64_t messagesOffset = 0;  // file position of the first message
    int64_t blockEnd = 0;        // file position just past the block
};

// A capture file's header, checked and read into memory, with an index of its stream blocks.
// Every count and size in the file is held to what the file can hold before anything is
// allocated or read. Embedded files are extracted into a folder of this object's own (made
// when the header is parsed, removed with the object), under their bare file names.
class PlaybackData {
public:
    explicit PlaybackData(std::wstring capturePath);
    virtual ~PlaybackData();
    // A copy holds the header values, records, bands and index but neither the open file nor
    // the extracted files: those stay with the original, which alone removes them.
    PlaybackData(const PlaybackData& other);
    PlaybackData& operator=(const PlaybackData& other);

    // 0, or 20 to 25 (qeb::OpenStatus). The file stays open after success.
    qeb::OpenStatus parseHeader();

    int16_t major = 0;                                  // file's major version
    int16_t minor = 0;                                  // file's minor version
    std::wstring capturePath;                           // the capture file
    std::filesystem::path settingsCopyPath;             // extracted settings file; empty until extracted
    FILE* file = nullptr;                               // the open capture file
    uint32_t initTime = 0;                              // when monitoring last (re)started
    uint32_t startTime = 0;                             // recording start
    uint32_t endTime = 0;                               // recording end
    uint32_t sizeKB = 0;                                // (file length + 512) / 1024
    uint64_t fileLength = 0;                            // bytes in the file
    int32_t timezone = -1;                              // seconds west of UTC; -1 without a time-zone block
    int32_t daylight = 0;                               // the zone has daylight-saving time
    int32_t dstbias = 0;                                // daylight-saving bias, seconds
    std::optional<std::string> standardName;            // standard zone abbreviation
    std::optional<std::string> daylightName;            // daylight zone abbreviation
    uint64_t consoleVersion = 0;                        // recording console's version; 0 when absent
    uint32_t sensorMode = 1;                            // bit 0: master session
    std::vector<NsiClient> clients;                     // the sensor's clients
    std::vector<std::filesystem::path> configFiles;     // extracted spectrum-view files
    QebNSIConfigParams nsiConfig;                       // protocol tuning values
    WifiNICs wifiNics;                                  // the sensor's Wi-Fi interfaces
    SensorStatus sensorStatus;                          // the sensor's status record
    std::vector<std::unique_ptr<PlaybackRadioBand>> radioBands;         // the sensor's radio bands
    std::optional<std::vector<std::unique_ptr<PlaybackRadioBand>>> masterBands; // a slave file's master bands
    std::vector<std::unique_ptr<PlaybackMonitoredBand>> monitoredBands; // bound to radioBands
    std::map<uint32_t, StreamIndexEntry> streamIndex;   // stream blocks by stream id

protected:
    LogHandle log;

private:
    qeb::OpenStatus readHeader();
    // The header's parts, in the file's order: OPEN_OK to go on, else the status to return.
    qeb::OpenStatus readPreamble(DiskIO& d);
    qeb::OpenStatus readTimeInfo(DiskIO& d);
    qeb::OpenStatus readClients(DiskIO& d, uint32_t version);  // with a slave file's master bands
    qeb::OpenStatus readSensorState(DiskIO& d, uint32_t version);
    qeb::OpenStatus readBands(DiskIO& d, uint32_t version);
    qeb::OpenStatus readEmbeddedFiles(DiskIO& d);  // settings and spectrum-view files
    qeb::OpenStatus readTimes(DiskIO& d);
    // Whether count bodies of at least minBytes each fit in what is left of the file.
    bool fits(uint64_t count, uint64_t minBytes) const;
    int offset() const;
    qeb::OpenStatus corrupted();
    bool readStreamIndex();
    bool makeTempFolder();
    // The embedded file's bare name, or empty when it names no file of its own.
    static std::string bareName(const std::wstring& stored);
    void removeExtracted();
    void copyFrom(const PlaybackData& other);

    bool ownsExtracted_ = false;        // this object made tempFolder_ and removes it
    std::filesystem::path tempFolder_;  // private folder of the extracted files
};
