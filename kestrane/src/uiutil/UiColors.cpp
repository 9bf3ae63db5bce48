/*
 * Computes blended colours, the spectrogram scale and the theme row for a style name, as plain
 * functions that change no shared state.
 */
#include "kestrane/src/uiutil/UiColors.h"

#include <cmath>

ColorRef BlendColors(ColorRef a, ColorRef b, int weight) {
    // The weight picks its own unit: 99 means 99 percent, but 100 means 10 percent. Adding d / 2
    // rounds to nearest: weight 25 with 200 and 100 gives (5000 + 7500 + 50) / 100 = 125.
    const int d = weight < 100 ? 100 : 1000;
    const auto mix = [&](int x, int y) { return ((weight * x + (d - weight) * y + d / 2) / d) & 0xFF; };
    return MakeRgb(mix(RedOf(a), RedOf(b)), mix(GreenOf(a), GreenOf(b)), mix(BlueOf(a), BlueOf(b)));
}

std::array<ColorRef, 101> MakeColorScale() {
    std::array<ColorRef, 101> scale{};
    const auto channel = [](double x) {
        return static_cast<int>(static_cast<long>(255.0 / (std::exp(24.0 * x) + 1.0) + 0.5) & 0xFF);
    };
    for (int i = 0; i <= 100; ++i) {
        const double a = i / 100.0;
        const int red = channel(0.625 - a);
        // Green rises around a = 0.125 and falls around 0.875; both formulas give channel(-0.375)
        // at 0.5, so they join without a jump.
        const int green = channel(a < 0.5 ? 0.125 - a : a - 0.875);
        const int blue = channel(a - 0.375);
        scale[static_cast<std::size_t>(i)] = MakeRgb(red, green, blue);
    }
    return scale;
}

const std::array<ThemeRow, 3>& ThemeTable() {
    // Order matters: SelectThemeRow returns the index, and row 0 is its fallback.
    static const std::array<ThemeRow, 3> table{{
        {"NormalColor", {MakeRgb(162, 192, 246), MakeRgb(255, 194, 115), MakeRgb(221, 236, 254)}},
        {"HomeStead", {MakeRgb(208, 222, 170), MakeRgb(255, 194, 115), MakeRgb(244, 247, 222)}},
        {"Metallic", {MakeRgb(217, 217, 230), MakeRgb(255, 194, 115), MakeRgb(243, 244, 250)}},
    }};
    return table;
}

int SelectThemeRow(bool themeActive, const std::string& colourName) {
    if (!themeActive) return 0;
    const auto& table = ThemeTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        if (colourName == table[row].colourName) return static_cast<int>(row);
    }
    return 0;
}
