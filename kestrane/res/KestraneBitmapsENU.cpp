// The console's images: KestraneENU.so. Bitmaps are image data the console's windows read as they are (XPM
// text, in which pure green is transparent, or PNG).
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "platform/resources/ResourceTable.h"

// The main frame's images (FrameBitmapsENU.cpp).
extern const unsigned char kFrameSplashPng[], kFrameSplashLocpPng[], kFrameViewIcons24Png[], kFrameViewIcons16Png[],
    kFrameReplayIconsPng[];
extern const std::size_t kFrameSplashPngSize, kFrameSplashLocpPngSize, kFrameViewIcons24PngSize,
    kFrameViewIcons16PngSize, kFrameReplayIconsPngSize;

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
    {res::kIdbSplash, kFrameSplashPng, kFrameSplashPngSize},
    {res::kIdbSplashLocp, kFrameSplashLocpPng, kFrameSplashLocpPngSize},
    {res::kIdbViewIcons24, kFrameViewIcons24Png, kFrameViewIcons24PngSize},
    {res::kIdbViewIcons16, kFrameViewIcons16Png, kFrameViewIcons16PngSize},
    {res::kIdbReplayIcons, kFrameReplayIconsPng, kFrameReplayIconsPngSize},
};

} // namespace

KESTRANE_RESOURCE_BITMAPS(kBitmaps)
