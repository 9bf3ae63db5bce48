#pragma once

#include <functional>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class QDialog;

// What the options dialog and its pages work on, and the frame's hooks they call.
struct OptionsContext {
    BLocalSettings* settings = nullptr;
    BSensorStateMachine* session = nullptr;
    BBCManager* catalogue = nullptr;
    bool lbr = false;           // a radio covers 902-928 MHz
    bool locpAvailable = false; // the LOCP manager may run
    std::function<void()> refreshViews;    // the date format changed
    std::function<void()> notifyViews;     // the plot colours changed
    std::function<void()> alertsChanged;   // the alert settings changed
    std::function<int(QDialog&)> runDialog; // null: exec
};
