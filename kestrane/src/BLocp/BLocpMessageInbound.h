#pragma once

#include "kestrane/src/BLocp/BLocpMessage.h"

// A message the console receives: never written.
class BLocpMessageInbound : public BLocpMessage {
public:
    bool Write(uint8_t* out, std::size_t length) override { return false; }
};
