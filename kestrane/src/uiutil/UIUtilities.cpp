/*
 * Keeps one lazily made set of shared drawing resources behind gInstance. Instance creates it,
 * while Current, GetBoldFont and the colour lookups never do. Without it, colours come from a
 * local scale and theme row 0, and DetectThemeColor's result is dropped, so Instance has to run
 * before the theme is detected.
 */
#include "kestrane/src/uiutil/UIUtilities.h"

#include "common/TextCodec.h"
#include "platform/registry/Registry.h"

#include <QApplication>

namespace {
UIUtilities* gInstance = nullptr;
} // namespace

UIUtilities& UIUtilities::Instance() {
    if (!gInstance) gInstance = new UIUtilities();
    return *gInstance;
}

void UIUtilities::Release() {
    // Pointers from GetBoldFont and references from Instance dangle after this; a later Instance
    // call builds a new object with theme row 0.
    delete gInstance;
    gInstance = nullptr;
}

UIUtilities* UIUtilities::Current() { return gInstance; }

const QFont* UIUtilities::GetBoldFont() { return gInstance ? &gInstance->boldFont_ : nullptr; }

UIUtilities::UIUtilities() : boldFont_(QApplication::font()), colorScale_(MakeColorScale()) {
    boldFont_.setPixelSize(12);
    boldFont_.setBold(true);
}

QColor UIUtilities::Background() const { return ToQColor(kBackground); }

ColorRef UIUtilities::ColorScaleColor(float fraction) const {
    // The fraction is truncated, not rounded: 0.509 gives 50.
    int index = static_cast<int>(fraction * 100.0f);
    if (index < 0) index = 0;
    if (index > 100) index = 100;
    return colorScale_[static_cast<std::size_t>(index)];
}

ColorRef GetColorScaleColor(float fraction) {
    if (gInstance) return gInstance->ColorScaleColor(fraction);
    static const std::array<ColorRef, 101> scale = MakeColorScale();
    int index = static_cast<int>(fraction * 100.0f);
    return scale[static_cast<std::size_t>(index < 0 ? 0 : index > 100 ? 100 : index)];
}

void DetectThemeColor() {
    const platform::Registry user(platform::RegistryScope::User);
    const auto active = user.getString(UIUtilities::kThemeKey, "ThemeActive");
    const auto name = user.getString(UIUtilities::kThemeKey, "ColorName");
    // The values hold at most 200 bytes; anything longer is no name of the table.
    const bool on = active && *active == L"1" && name && name->size() * 2 <= 200;
    const int row = SelectThemeRow(on, on ? common::TextCodec::toUtf8(*name) : std::string());
    if (gInstance) gInstance->SetThemeRow(row);
}

ColorRef GetThemeColor(int index) {
    const int row = gInstance ? gInstance->ThemeRow() : 0;
    if (index < 0 || index > 2) index = 0;
    return ThemeTable()[static_cast<std::size_t>(row)].colours[index];
}

QColor ToQColor(ColorRef colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }
