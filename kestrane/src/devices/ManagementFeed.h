#pragma once

#include "kestrane/src/snmp/SnmpInterferer.h"

#include <functional>

class DeviceSources;
class Interferer;

// The devices view's feed of the management services: every interferer record the view
// receives, in the services' form, to the SNMP manager first and then the LOCP manager (each reads
// it during the call only); and the running flag to the SNMP manager before the view opens or
// closes its buffers. A service the console does not run is left empty.
class ManagementFeed {
public:
    using Sink = std::function<void(const SnmpInterferer* record)>;

    ManagementFeed(const DeviceSources& sources, Sink snmp, Sink locp, std::function<void(bool)> snmpRunning)
        : sources_(sources), snmp_(std::move(snmp)), locp_(std::move(locp)), snmpRunning_(std::move(snmpRunning)) {}

    void OnInterferer(const Interferer& record) const;
    void OnRunningChanged(bool running) const;

private:
    const DeviceSources& sources_;
    Sink snmp_, locp_;
    std::function<void(bool)> snmpRunning_;
};
