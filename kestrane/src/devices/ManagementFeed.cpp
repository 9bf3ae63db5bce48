#include "kestrane/src/devices/ManagementFeed.h"

#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/snmp/snmpd/SnmpdOrvexSource.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

void ManagementFeed::OnInterferer(const Interferer& record) const {
    if (!snmp_ && !locp_) return;
    const std::shared_ptr<Classifier> classifier = sources_.GetClassifier(record.classifierId);
    const SnmpInterferer converted = SnmpdOrvexSource::Convert(record, classifier ? classifier->name : std::wstring());
    if (snmp_) snmp_(&converted);
    if (locp_) locp_(&converted);
}

void ManagementFeed::OnRunningChanged(bool running) const {
    if (snmpRunning_) snmpRunning_(running);
}
