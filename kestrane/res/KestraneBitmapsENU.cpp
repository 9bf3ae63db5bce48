// The console's images: KestraneENU.so. Bitmaps are XPM text, which the console's windows read
// like any other image data; pure green is transparent.
#include "kestrane/src/core/ResourceIds.h"
#include "platform/resources/ResourceTable.h"

namespace {

using platform::ResourceBitmap;

// Five marker tools, 18 x 17 each: highest peak, next higher, next lower, next left, next right.
constexpr char kMarkerTools[] =
    "/* XPM */\n"
    "static const char* tools[] = {\n"
    "\"90 17 4 1\",\n"
    "\"g c #00FF00\",\n"
    "\"k c #303030\",\n"
    "\"r c #C00000\",\n"
    "\"b c #1F3F8F\",\n"
    "\"ggggggrrrrrggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"gggggggrrrgggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"ggggggggrgggggggggggggggggbbggggggggggggggggbbgggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"ggggggggkkgggggggggggggggbbbbgggggggggggggggbbgggggggggggggggbggggggggggggggggggggbggggggg\",\n"
    "\"ggggggggkkggggggggggggggbbbbbbggggggggggggggbbggggggggggggggbbggggggggggggggggggggbbgggggg\",\n"
    "\"ggggggggkkgggggggggggggbbbbbbbbgggggggggggggbbgggggggggggggbbbggggggggggggggggggggbbbggggg\",\n"
    "\"gggggggkkkkgggggggggggbbbbbbbbbbggggggggggggbbggggggggggggbbbbggggggggggggggggggggbbbbgggg\",\n"
    "\"gggggggkggkggggggggggbbbbbbbbbbbbgggggggggggbbgggggggggggbbbbbggggggggggggggggggggbbbbbggg\",\n"
    "\"gggggggkggkgggggggggggggggbbggggggggggggggggbbggggggggggbbbbbbbbbbbbbggggggbbbbbbbbbbbbbgg\",\n"
    "\"ggggggkkggkkggggggggggggggbbgggggggggggbbbbbbbbbbbbgggggbbbbbbbbbbbbbggggggbbbbbbbbbbbbbgg\",\n"
    "\"ggggggkggggkggggggggggggggbbggggggggggggbbbbbbbbbbgggggggbbbbbggggggggggggggggggggbbbbbggg\",\n"
    "\"gggggkkggggkkgggggggggggggbbgggggggggggggbbbbbbbbgggggggggbbbbggggggggggggggggggggbbbbgggg\",\n"
    "\"ggggkkggggggkkggggggggggggbbggggggggggggggbbbbbbgggggggggggbbbggggggggggggggggggggbbbggggg\",\n"
    "\"ggkkkggggggggkkkggggggggggbbgggggggggggggggbbbbgggggggggggggbbggggggggggggggggggggbbgggggg\",\n"
    "\"kkkggggggggggggkkkggggggggbbggggggggggggggggbbgggggggggggggggbggggggggggggggggggggbggggggg\",\n"
    "\"gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\"\n"
    "};\n";

// Five marker tools, 18 x 17 each: highest peak, next higher, next lower, next left, next right.
constexpr char kMarkerToolsDisabled[] =
    "/* XPM */\n"
    "static const char* tools[] = {\n"
    "\"90 17 4 1\",\n"
    "\"g c #00FF00\",\n"
    "\"k c #A0A0A0\",\n"
    "\"r c #A0A0A0\",\n"
    "\"b c #A0A0A0\",\n"
    "\"ggggggrrrrrggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"gggggggrrrgggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"ggggggggrgggggggggggggggggbbggggggggggggggggbbgggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"ggggggggkkgggggggggggggggbbbbgggggggggggggggbbgggggggggggggggbggggggggggggggggggggbggggggg\",\n"
    "\"ggggggggkkggggggggggggggbbbbbbggggggggggggggbbggggggggggggggbbggggggggggggggggggggbbgggggg\",\n"
    "\"ggggggggkkgggggggggggggbbbbbbbbgggggggggggggbbgggggggggggggbbbggggggggggggggggggggbbbggggg\",\n"
    "\"gggggggkkkkgggggggggggbbbbbbbbbbggggggggggggbbggggggggggggbbbbggggggggggggggggggggbbbbgggg\",\n"
    "\"gggggggkggkggggggggggbbbbbbbbbbbbgggggggggggbbgggggggggggbbbbbggggggggggggggggggggbbbbbggg\",\n"
    "\"gggggggkggkgggggggggggggggbbggggggggggggggggbbggggggggggbbbbbbbbbbbbbggggggbbbbbbbbbbbbbgg\",\n"
    "\"ggggggkkggkkggggggggggggggbbgggggggggggbbbbbbbbbbbbgggggbbbbbbbbbbbbbggggggbbbbbbbbbbbbbgg\",\n"
    "\"ggggggkggggkggggggggggggggbbggggggggggggbbbbbbbbbbgggggggbbbbbggggggggggggggggggggbbbbbggg\",\n"
    "\"gggggkkggggkkgggggggggggggbbgggggggggggggbbbbbbbbgggggggggbbbbggggggggggggggggggggbbbbgggg\",\n"
    "\"ggggkkggggggkkggggggggggggbbggggggggggggggbbbbbbgggggggggggbbbggggggggggggggggggggbbbggggg\",\n"
    "\"ggkkkggggggggkkkggggggggggbbgggggggggggggggbbbbgggggggggggggbbggggggggggggggggggggbbgggggg\",\n"
    "\"kkkggggggggggggkkkggggggggbbggggggggggggggggbbgggggggggggggggbggggggggggggggggggggbggggggg\",\n"
    "\"gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\",\n"
    "\"gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\"\n"
    "};\n";

// The terminating zero is no part of the image.
const ResourceBitmap kBitmaps[] = {
    {res::kIdbMarkerTools, reinterpret_cast<const std::uint8_t*>(kMarkerTools), sizeof(kMarkerTools) - 1},
    {res::kIdbMarkerToolsDisabled, reinterpret_cast<const std::uint8_t*>(kMarkerToolsDisabled),
     sizeof(kMarkerToolsDisabled) - 1},
};

} // namespace

// Both images must keep the same layout, because a tool is found by its position in the strip. The
// XPM header "90 17 4 1" means 90 columns, 17 rows, 4 colours and 1 character per pixel, and 90 /
// 18 = 5 tools, so the third tool covers columns 36 to 53. A sixth tool would need 18 more
// characters in every row of both strips and a width of 108. The disabled strip maps k, r and b to
// one grey and leaves g as it is, so the transparent area does not change.
KESTRANE_RESOURCE_BITMAPS(kBitmaps)
