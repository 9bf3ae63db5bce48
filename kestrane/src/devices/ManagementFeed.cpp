/*
 * Converts an interferer record once, together with its category text, and hands the same
 * converted object to whichever sinks are set. With neither set, the conversion is skipped
 * altogether.
 */
#include "kestrane/src/devices/ManagementFeed.h"

#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

void ManagementFeed::OnInterferer(const Interferer& record) const {
    if (!snmp_ && !locp_) return;
    const SnmpInterferer converted = SnmpdOrvexSource::Convert(record, DeviceTexts::GetDeviceCategoryText(record, sources_));
    if (snmp_) snmp_(&converted);
    if (locp_) locp_(&converted);
}

void ManagementFeed::OnRunningChanged(bool running) const {
    if (snmpRunning_) snmpRunning_(running);
}
