#pragma once

#include <cstdint>

// Message numbers, notification codes and control ids of the console's controls.
namespace controls {

// Sent by property-grid items to the window that owns the grid: wParam a code below, lParam the item.
constexpr std::uint32_t WM_PROPGRID_NOTIFY = 0x89E5;
constexpr std::uintptr_t kPgnValueChanged = 3;  // a value was taken (every item)
constexpr std::uintptr_t kPgnDrawItem = 6;      // the grid asks its owner to draw a row
constexpr std::uintptr_t kPgnStateChanged = 100; // check, list selection or on/off state changed
constexpr std::uintptr_t kPgnButton1 = 101;     // first button, or the colour button
constexpr std::uintptr_t kPgnButton2 = 102;     // second button
constexpr std::uintptr_t kPgnMarkerTool0 = 32898; // marker tool 0; tools 1 to 4 follow

// Posted by the tool strip of the marker-tools editor to that editor (wParam the image index).
constexpr std::uint32_t kMarkerToolsClicked = 32868;

// Controls of the editors that cover property-grid values.
constexpr int kIdOnButton = 1049;
constexpr int kIdOffButton = 1050;
constexpr int kIdColourButton = 1051;
constexpr int kIdButton1 = 1052;
constexpr int kIdButton2 = 1053;
constexpr int kIdCheck = 1053;
constexpr int kIdList = 1054;
constexpr int kIdTools = 2055;

} // namespace controls

// Texts of the controls in the language module.
namespace controls::ids {
constexpr std::uint32_t kLimitedToHighest = 35110; // %ls: the value taken
constexpr std::uint32_t kLimitedToLowest = 35111;  // %ls: the value taken
} // namespace controls::ids
