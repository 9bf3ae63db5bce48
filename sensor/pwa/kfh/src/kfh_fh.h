#pragma once
// 802.11 frequency-hopping frames from the demodulated samples (two a bit at 1 Mbit/s, two a
// symbol at 2 Mbit/s): the PLCP header and its check, the payload's bias-suppression blocks,
// de-whitening, the frame check (CRC-32) and the transmitter address of the MAC header.

#include <cstdint>

struct kfhTagData_t;

// Decodes the frame whose sync field's last 32 bits start at sample `peak`. Status: 100 as it
// was when the header fails, 1 after a valid header, and the transmitter address's group bit
// (0 for an individual address) after a valid frame, with the addresses in the tag. `wide`
// (with its DC estimate), when given, holds the same samples demodulated through a wider channel
// (at least n of them): a 2 Mbit/s payload is read from it. `iq`, when given, holds the complex
// samples the discriminator read (nIq of them, the band before the kind's channel): header and
// 1 Mbit/s payload are then decided from them by the sequence detector rather than sliced.
void kfhDecodeFh(const int16_t* samples, int32_t n, int16_t dc, int32_t peak, kfhTagData_t* tag, const int16_t* wide = nullptr,
                 int16_t wideDc = 0, const uint32_t* iq = nullptr, int32_t nIq = 0);

// The address pairs of a de-whitened MAC frame (`bits` in the order received) of `nBits`:
// false when the frame carries none the classifier uses.
bool kfhFhAddresses(const uint32_t* bits, int32_t nBits, uint32_t pairs[4]);
