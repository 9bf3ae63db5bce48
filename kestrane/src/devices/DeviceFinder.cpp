/*
 * Keeps one shared pointer to the current finder, set by the first one that publishes and cleared
 * when that one is destroyed, and decides whether the finder may run and how its menu command
 * appears.
 */
#include "kestrane/src/devices/DeviceFinder.h"

#include "kestrane/src/settings/BLocalSettings.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

namespace {
DeviceFinder* g_current = nullptr;
}

DeviceFinder::~DeviceFinder() {
    // A second finder that was never published must not withdraw the first.
    if (g_current == this) g_current = nullptr;
}

DeviceFinder* DeviceFinder::GetCurrent() { return g_current; }

void DeviceFinder::Publish() {
    if (!g_current) g_current = this;
}

bool DeviceFinder::Allowed(int sensorMode, const std::wstring& remoteIP, bool slave, int state) {
    const bool remote = sensorMode == 2 && remoteIP != BLocalSettings::kRemoteLoopbackAddress;
    return !remote && !slave && state != 3;
}

DeviceFinder::Command DeviceFinder::CommandState(bool allowed, const NetworkDevice& record, bool findable) {
    if (!allowed) return Command::Absent;
    return record.status == 1 && findable ? Command::Enabled : Command::Greyed;
}
