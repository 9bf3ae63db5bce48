#pragma once

#include <array>
#include <cstdint>
#include <string>

// Colours as the console stores them: 0x00BBGGRR.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeRgb(int red, int green, int blue) {
    return static_cast<ColorRef>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>(c >> 8 & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>(c >> 16 & 0xFF); }

// Per channel (w a + (d - w) b + d / 2) / d, d = 100 for weights below 100 (percent) and 1000
// otherwise (per mille); each channel keeps its low 8 bits.
ColorRef BlendColors(ColorRef a, ColorRef b, int weight);

// The 101 entries of the spectrogram's scale, blue through cyan, green and yellow to red.
std::array<ColorRef, 101> MakeColorScale();

// The colour themes: a visual style's colour name and the three colours the windows use.
struct ThemeRow {
    const char* colourName;
    ColorRef colours[3];
};
const std::array<ThemeRow, 3>& ThemeTable();
// The row of the theme table for a visual style: the first whose name equals colourName exactly;
// row 0 when the style is off or the name is not in the table.
int SelectThemeRow(bool themeActive, const std::string& colourName);
