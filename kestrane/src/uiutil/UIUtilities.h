#pragma once

#include "kestrane/src/uiutil/UiColors.h"

#include <QColor>
#include <QFont>

#include <array>

// Drawing resources every window of the console shares: the background colour, the bold font,
// the spectrogram's colour scale and the colour theme. Made once at start-up, released at exit;
// user-interface thread only.
class UIUtilities {
public:
    static constexpr ColorRef kBackground = MakeRgb(171, 193, 214);
    // Where the theme is read: the per-user store's value "ThemeActive" ("1" when a visual style
    // is on) and "ColorName" under this key.
    static constexpr const char* kThemeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager";

    static UIUtilities& Instance();
    static void Release();
    static UIUtilities* Current();

    // The bold font (height 12, weight bold), or null without the singleton.
    static const QFont* GetBoldFont();

    UIUtilities(const UIUtilities&) = delete;
    UIUtilities& operator=(const UIUtilities&) = delete;

    const QFont& BoldFont() const { return boldFont_; }
    QColor Background() const;
    // The entry with index = the whole part of fraction x 100 (the caller keeps 0..1).
    ColorRef ColorScaleColor(float fraction) const;
    int ThemeRow() const { return themeRow_; }
    void SetThemeRow(int row) { themeRow_ = row; }

private:
    UIUtilities();
    ~UIUtilities() = default;

    QFont boldFont_;
    std::array<ColorRef, 101> colorScale_;
    int themeRow_ = 0; // selected row of the theme table
};

ColorRef GetColorScaleColor(float fraction);
// Reads the visual style and selects the theme row (row 0 without the singleton's store).
void DetectThemeColor();
// Theme colour 0..2 of the selected row (row 0 without the singleton).
ColorRef GetThemeColor(int index);
QColor ToQColor(ColorRef colour);
