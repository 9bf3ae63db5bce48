/*
 * Runs DisplayCheck::Available over a table of small environments. Each is a map read through a
 * lookup function, so the variables of the test process play no part.
 */
#include "kestrane/src/core/DisplayCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(DisplayCheckTest, ADisplayIsNeededOnlyWhereThePlatformOpensOne) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool available;
    };
    // The same DISPLAY fails with "wayland", which needs WAYLAND_DISPLAY, but passes with
    // "wayland;xcb" through its second entry.
    const Case cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", "w"}}, true},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& [k, v] : c.environment) text += k + "=" + v + " ";
        SCOPED_TRACE(text);
        const auto lookup = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            // A missing name gives null, as getenv does, while a variable set to nothing gives an
            // empty string; the first two rows cover both.
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(DisplayCheck::Available(lookup), c.available);
    }
}

} // namespace
