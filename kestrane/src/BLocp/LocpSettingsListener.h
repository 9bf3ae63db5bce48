#pragma once

// Told by the LOCP settings after each load and save (the LOCP manager).
class LocpSettingsListener {
public:
    virtual ~LocpSettingsListener() = default;
    virtual void OnSettingsChanged() = 0;
};
