#pragma once

#include "kestrane/src/devices/DisplayDevice.h"

#include <memory>

class Classifier;
class Interferer;

// A classified transmitter in the device pane, filed under its classifier's supercategory,
// category and, as one transmitter of a network, that network.
class DisplayDeviceInterferer : public DisplayDevice {
public:
    DisplayDeviceInterferer(std::unique_ptr<Interferer> record, DisplayContext& context);

    bool IsFindable() const override;
    bool SetCategory(int) override { return false; }
    void UpdateNode() override;

protected:
    void UpdateTexts() override;

private:
    struct Texts {
        std::wstring category, network, name;
        bool fallback = false; // filed under the fallback category without supercategory
    };
    Texts Compute() const;
    bool NetworkForm() const;
    // Takes the record's classifier and the group texts that follow from it.
    void Classify();

    std::shared_ptr<Classifier> classifier_;
};
