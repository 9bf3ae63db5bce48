#pragma once

#include <cstdint>

// An exported plain record that no operation raises or fills; kept for the console's use.
struct OrviException {
    uint8_t bytes[1028]; // opaque contents
};
