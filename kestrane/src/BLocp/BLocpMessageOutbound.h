#pragma once

#include "kestrane/src/BLocp/BLocpMessage.h"

// A message the console sends: never parsed.
class BLocpMessageOutbound : public BLocpMessage {
public:
    bool Parse(const uint8_t* bytes, std::size_t length) override { return false; }
};
