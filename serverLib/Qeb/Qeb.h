#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ChannelMap;
class Classifier;
class QebStream;
class QebStreamRequest;
class RadioBand;
class SensorStatus;
class WifiNICs;
struct NsiClient;
struct QebNSIConfigParams;

// The sensor link as the analysis library sees it: one sensor, live or replayed.
class Qeb {
public:
    using ClassifierMap = std::map<uint32_t, std::shared_ptr<Classifier>>;

    // address null: the local sensor. masterAddress, when given, receives the master's dotted
    // address when the sensor already has one. mode 1 selects the mode-1 port.
    virtual qeb::OpenStatus openSensor(bool* isMaster, const wchar_t* address, std::wstring* masterAddress, int mode,
                                       const wchar_t* key, bool noDaemon) = 0;
    virtual void setChannelMap(ChannelMap* map) = 0;
    virtual QebStream* createEventStream(QebStreamRequest* request) = 0;
    // Null-terminated; owned by the session. Null before the session is open.
    virtual RadioBand** getRadioBands(bool masterBands) = 0;
    virtual ClassifierMap getClassifierMap() = 0;
    virtual bool isTemplateLoaded(uint32_t templateId) = 0;
    virtual std::vector<uint32_t> getLoadedTemplateIds() = 0;
    virtual bool setAntenna(qeb::AntennaSelect antenna) = 0;
    virtual std::shared_ptr<SensorStatus> getSensorStatus() = 0;
    // Asks the sensor for its platform record again, so the status holds what the sensor counts
    // now (lost dwells); false when there is no sensor to ask (a replay) or it did not answer.
    virtual bool refreshSensorStatus() { return false; }
    virtual std::shared_ptr<WifiNICs> getWifiNICs() = 0;
    virtual std::shared_ptr<NsiClient[]> getClients(int* count) = 0;
    // address: dotted IPv4 text (at most 16 bytes), null for 0.0.0.0.
    virtual bool kickClient(const char* address, uint16_t port, uint8_t value) = 0;
    virtual bool setDebug(uint32_t flags) = 0;
    virtual bool restartSensor(uint32_t value) = 0;
    virtual QebNSIConfigParams* getNSIConfigParams() = 0;
    virtual uint32_t getNSIVersion() = 0;
    // The caller is closing the session: from now on no call waits for the sensor past the
    // deadline, so a sensor that stopped answering cannot hold the close up.
    virtual void limitWaits(std::chrono::steady_clock::time_point deadline) {}
    virtual ~Qeb() = default;

    // The template of one id from getClassifierMap, or empty.
    std::shared_ptr<Classifier> getClassifier(uint32_t templateId);
};
