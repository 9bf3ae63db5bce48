#pragma once

#include "kestrane/src/BLocp/BLocpImageElement.h"

// Element 38: how one device category loads one channel, as its ready-to-send 6-byte image.
// Written only.
//   byte 0: LOCP category; byte 1: count; byte 2: maximum RSSI; byte 3: duty cycle;
//   byte 4: severity; byte 5: channel number
class BLocpMsgElmtInterfCategory : public BLocpImageElement<6> {
public:
    BLocpMsgElmtInterfCategory() : BLocpImageElement(kInterfCategory) {}

    void SetCategory(uint8_t category) { image_[0] = category; }
    void SetCount(uint8_t count) { image_[1] = count; }
    void SetMaxRssi(uint8_t rssi) { image_[2] = rssi; }
    void SetDutyCycle(uint8_t percent) { image_[3] = percent; }
    void SetSeverity(uint8_t severity) { image_[4] = severity; }
    void SetChannelNumber(uint8_t number) { image_[5] = number; }
};
