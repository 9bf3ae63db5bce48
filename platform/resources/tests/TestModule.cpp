// A small language module for the tests.
#include "platform/resources/ResourceTable.h"

namespace {
const platform::ResourceString kStrings[] = {
    {2041, L"%d - %d kHz"},
    {30001, L"Error"},
    {7, L""},
};
const std::uint8_t kIcon[] = {0x42, 0x4D, 0x01};
const platform::ResourceBitmap kBitmaps[] = {
    {100, kIcon, sizeof kIcon},
};
} // namespace

KESTRANE_RESOURCE_STRINGS(kStrings)
KESTRANE_RESOURCE_BITMAPS(kBitmaps)
