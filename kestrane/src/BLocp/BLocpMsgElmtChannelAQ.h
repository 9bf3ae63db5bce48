#pragma once

#include "kestrane/src/BLocp/BLocpImageElement.h"

// Element 37: one channel's air quality, held as its ready-to-send 13-byte image. Written only.
//   byte 0: channel number; bytes 1-4: age of the channel data (ms); byte 5: maximum power (dBm);
//   bytes 6 and 7: total duty cycle (percent); byte 8: interferer count; byte 9: maximum
//   interferer power (dBm); byte 10: interferer duty cycle (percent); byte 11: 0; byte 12: 255
class BLocpMsgElmtChannelAQ : public BLocpImageElement<13> {
public:
    BLocpMsgElmtChannelAQ() : BLocpImageElement(kChannelAQ) { image_[12] = 255; }

    void SetChannelNumber(uint8_t number) { image_[0] = number; }
    void SetAgeMs(uint32_t ageMs);
    uint32_t GetAgeMs() const;
    void SetMaxPower(int8_t dbm) { image_[5] = static_cast<uint8_t>(dbm); }
    void SetTotalDutyCycle(uint8_t percent) { image_[6] = percent; }
    void SetTotalDutyCycle2(uint8_t percent) { image_[7] = percent; }
    void SetInterfererCount(uint8_t count) { image_[8] = count; }
    void SetMaxInterfererPower(int8_t dbm) { image_[9] = static_cast<uint8_t>(dbm); }
    void SetInterfererDutyCycle(uint8_t percent) { image_[10] = percent; }
    uint8_t GetInterfererDutyCycle() const { return image_[10]; }
    void SetByte12(uint8_t value) { image_[12] = value; }
};
