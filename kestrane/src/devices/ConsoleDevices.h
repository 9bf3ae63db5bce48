#pragma once

#include "kestrane/src/devices/SessionDeviceSession.h"
#include "kestrane/src/devices/OrvexDeviceSources.h"

#include <cstdint>
#include <functional>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseView;
class CDevicePane;
class CDevicesView;
class Interferer;
class NetworkDevice;
class QWidget;

// The devices view and the device pane on the console's session and settings: made for the main
// frame's view slot and docking pane, wired to each other (a network's category follows from
// one to the other) and to the management services.
class ConsoleDevices {
public:
    static constexpr int kDevicesViewCommand = 32809;

    struct Management {
        std::function<void(bool running)> runningChanged;
        std::function<void(const Interferer& record)> interferer;
    };

    ConsoleDevices(BSensorStateMachine& session, BLocalSettings& settings, BBCManager* catalogue);

    void SetManagement(Management management) { management_ = std::move(management); }
    // The devices view for its command, null for another.
    CBaseView* MakeView(int command);
    QWidget* MakePane(QWidget* parent);
    // Runs the summary dialog on a record snapshot.
    void OpenDetails(const NetworkDevice& record, int kind);

private:
    SessionDeviceSession session_;
    OrvexDeviceSources sources_;
    BLocalSettings& settings_;
    BBCManager* catalogue_;
    Management management_;
};
