#pragma once

#include "kestrane/src/dialogs/SensorSetupModel.h"

#include <cstdint>
#include <optional>
#include <string>

// What the sensor set-up loop asks of the main frame's windows.
class SensorSetupHost {
public:
    virtual ~SensorSetupHost() = default;
    // Runs the sensor set-up dialog over these values; nothing when it was not confirmed.
    virtual std::optional<SensorSetupModel> RunSetupDialog(const SensorSetupModel::Sources& sources) = 0;
    // The sensor error dialog for a code: 4 retry, 5 keep the sensor, anything else closed.
    virtual int ShowSensorError(int code, bool retryOffered) = 0;
    // A message box of one text.
    virtual void ShowMessage(std::uint32_t textId) = 0;
    virtual void UpdateStatusBar(bool periodic) = 0;
    virtual void UpdateDeviceFinderVisibility() = 0;
    // Both spectrum views load their band type's default view.
    virtual void LoadDefaultViews() = 0;
};
