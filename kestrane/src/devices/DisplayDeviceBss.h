#pragma once

#include "kestrane/src/devices/DisplayDevice.h"

class Bss;

// A Wi-Fi network in the device pane, filed under its network category. Its name stays as it
// was made; only a category change moves it.
class DisplayDeviceBss : public DisplayDevice {
public:
    DisplayDeviceBss(std::unique_ptr<Bss> record, DisplayContext& context);

    bool IsFindable() const override;
    bool SetCategory(int category) override;
    void UpdateNode() override;

private:
    bool AdHoc() const;
};
