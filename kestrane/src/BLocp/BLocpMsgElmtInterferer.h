#pragma once

#include "kestrane/src/BLocp/BLocpImageElement.h"

// Element 36: one interferer, held as its ready-to-send 9-byte image. Written only.
//   bytes 0-1: bits 10-15 LOCP device category, bits 0-9 device value
//   bytes 2-5: channel mask
//   byte 6: band; byte 7: duty cycle (percent); byte 8: severity
class BLocpMsgElmtInterferer : public BLocpImageElement<9> {
public:
    BLocpMsgElmtInterferer() : BLocpImageElement(kInterferer) {}

    // 6 bits; keeps the value bits.
    void SetCategory(int category);
    int GetCategory() const;
    // 10 bits; keeps the category bits.
    void SetValue(int value);
    int GetValue() const;
    void SetChannelMask(uint32_t mask);
    uint32_t GetChannelMask() const;
    void SetBand(uint8_t band) { image_[6] = band; }
    uint8_t GetBand() const { return image_[6]; }
    void SetDutyCycle(uint8_t percent) { image_[7] = percent; }
    uint8_t GetDutyCycle() const { return image_[7]; }
    void SetSeverity(uint8_t severity) { image_[8] = severity; }
    uint8_t GetSeverity() const { return image_[8]; }
};
