/*
 * Builds a running instance on top of the fake sensor and makes the interferer and network records
 * that tests send into it. SetUp prepares only the callback, so a test has to call startMonitoring
 * before it uses the instance. The static helpers fill in a record, and the deliver overloads pass
 * it to the current fake link under the matching request. TearDown undoes this in reverse, ending
 * with the base fixture.
 */
#pragma once

#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Orvex/libsrc/tests/FakeSensorFixture.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

// An instance over the scripted sensor, started and monitoring the 2.4 GHz band, with helpers
// that make and deliver device events as the sensor link would.
class DeviceFixture : public FakeSensorFixture {
protected:
    void SetUp() override
    {
        FakeSensorFixture::SetUp();
        console = std::make_shared<RecordingNotification>();
    }
    void TearDown() override
    {
        // The instance is missing if a test never started monitoring. Otherwise its sink is
        // detached before it is destroyed, and both happen before the base fixture is torn down.
        if (impl) impl->detachSink();
        impl.reset();
        FakeSensorFixture::TearDown();
    }
    // Started and monitoring; channels 1-13 of 2.4 GHz added first when asked.
    void startMonitoring(bool addChannels = true)
    {
        impl = std::make_unique<OrvexImpl>(console, nullptr, false);
        if (addChannels) {
            for (int n = 1; n <= 13; ++n) {
                // Channel centres lie 5 MHz apart and each channel is 20 MHz wide: channel 6 is
                // centred on 2412 + 25 = 2437 MHz and covers 2427-2447 MHz.
                const int64_t centre = (2412LL + 5 * (n - 1)) * 1'000'000;
                impl->addChannel(n, centre - 10'000'000, centre + 10'000'000, L"ch");
            }
        }
        bool master = false;
        ASSERT_EQ(impl->startSensor(&master, nullptr, nullptr, 0, nullptr), 0);
        orvex::RfRange band{2'400'000'000LL, 2'483'500'000LL, L"2.4"};
        ASSERT_TRUE(impl->monitorBands(&band, 1));
    }
    // Fetches the current link on each call, so nothing here holds on to an earlier one; a link
    // has to exist by then.
    FakeQeb& fake() { return *link->current(); }

    static std::shared_ptr<InterfererEventData> interferer(uint32_t eventType, uint32_t instance, int templateId,
                                                           int time, std::initializer_list<uint32_t> channels = {},
                                                           bool power = true)
    {
        auto e = std::make_shared<InterfererEventData>(time);
        e->eventType = eventType;
        e->instanceId = instance;
        // A negative id makes an event without a template.
        if (templateId >= 0) {
            e->hasTemplateId = 1;
            e->templateId = static_cast<uint32_t>(templateId);
        }
        e->hasTxPower = power ? 1 : 0;
        // The level is filled in even when the flag above says there is none.
        e->txPower = -50.0f;
        if (channels.size() > 0) {
            e->hasChannelMap = 1;
            e->channelMap = std::make_shared<ChannelMap>();
            for (uint32_t c : channels) e->channelMap->entries.push_back(ChannelMapEntry{c, 0, 0});
        }
        return e;
    }
    static std::shared_ptr<Wifi802EventData> network(uint32_t kind, uint8_t macLast, uint32_t channelId,
                                                     uint32_t freqMHz, float rssi, int time, const char* ssid = "net")
    {
        auto e = std::make_shared<Wifi802EventData>(time);
        e->kind = kind;
        // Only the last byte varies, so records with the same macLast describe the same network.
        // The 02 in front marks a locally administered address.
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
        std::memcpy(e->mac, mac, 6);
        e->channelId = channelId;
        e->freqMHz = freqMHz;
        e->rssi = rssi;
        // Copies no terminator and cuts the name to the field's size, so a name that fills the
        // field ends without a zero.
        std::memcpy(e->ssid, ssid, std::min<size_t>(std::strlen(ssid), sizeof e->ssid));
        return e;
    }
    int deliver(const std::shared_ptr<InterfererEventData>& e) { return fake().deliver(qeb::REQ_INTERFERER, e); }
    int deliver(const std::shared_ptr<Wifi802EventData>& e) { return fake().deliver(qeb::REQ_WIFI802, e); }

    std::shared_ptr<RecordingNotification> console; // the instance's callback
    std::unique_ptr<OrvexImpl> impl;                // the instance
};
