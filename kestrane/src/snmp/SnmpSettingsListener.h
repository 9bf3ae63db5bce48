#pragma once

// Told after the SNMP settings were loaded or saved.
class SnmpSettingsListener {
public:
    virtual ~SnmpSettingsListener() = default;
    virtual void OnSettingsChanged() = 0;
};
