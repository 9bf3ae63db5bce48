#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

#include <array>

namespace qeb {

// 802.11 events of the whole sensor; may serve one Wi-Fi geiger on a single channel.
class SensorPrt1Stream : public SensorQebStream {
public:
    SensorPrt1Stream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    bool updateRequest(QebStreamRequest* request) override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;

    // Sends what the stream watches; opening also starts detection (master) or asks for the
    // network list (slave). True when the sensor took either.
    bool requestMonitoring(bool opening, QebStreamRequest* request);
    // Follows one device for a Wi-Fi geiger, or (mac null) stops following.
    void setWifiGeiger(const uint8_t* mac, uint16_t channelMHz);
    bool servesWifiGeiger() const { return wifiGeiger_; }

protected:
    void closeOnSensor() override;

private:
    bool wifiGeiger_ = false;              // a Wi-Fi geiger is served
    std::array<uint8_t, 6> wifiGeigerMac_{}; // the device it follows
    uint16_t wifiGeigerChannel_ = 0;       // its channel, MHz
};

} // namespace qeb
