#pragma once

#include "kestrane/src/devices/DevicesViewFilters.h"
#include "kestrane/src/session/SensorStateCallback.h"

#include <QWidget>

class BBCChannelizationID;
class CDevicesView;
class DeviceSession;
class QComboBox;
class QRadioButton;

// The devices view's control panel: tree or list, the age filter and the channel filter. A
// filter that changes reloads the view.
class CDevicesViewControl : public QWidget, public SensorStateCallback {
    Q_OBJECT
public:
    CDevicesViewControl(CDevicesView& view, DeviceSession* session, CDevicesViewSettings& settings,
                        BBCManager* catalogue, QWidget* parent = nullptr);
    ~CDevicesViewControl() override;

    // A plot's request to show one channel.
    void SetChannelFilter(const BBCChannelizationID& id);
    // Refills the channel entries from the catalogue.
    void FillChannels();
    void SetMode(int mode);

    QComboBox* AgeBox() const { return age_; }
    QComboBox* ChannelBox() const { return channel_; }

    // --- SensorStateCallback ---
    void PostChangeState(int oldState, int newState) override;

private:
    void OnAgeChanged(int index);
    void OnChannelChanged(int index);

    CDevicesView& view_;
    DeviceSession* session_;
    DevicesViewFilters filters_;
    QComboBox* age_ = nullptr;
    QComboBox* channel_ = nullptr;
    QRadioButton* tree_ = nullptr;
    QRadioButton* list_ = nullptr;
    bool filling_ = false; // the panel itself changes the boxes
};
