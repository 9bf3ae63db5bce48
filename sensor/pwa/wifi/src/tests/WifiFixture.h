#pragma once
// The classification framework with the Wi-Fi classifier as its one kind.

#include "sensor/pwa/class/src/tests/ClassFixture.h"
#include "sensor/pwa/wifi/src/wifi.h"

class WifiFixture : public ClassFixture {
protected:
    classKinds_t kinds() override
    {
        classKinds_t k;
        k.wifi = wifiKind(wifiCreate());
        return k;
    }
};
