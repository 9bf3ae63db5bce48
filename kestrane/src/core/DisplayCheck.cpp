/*
 * Judges from environment variables alone whether a display can be expected. If QT_QPA_PLATFORM is
 * empty or unset, either display variable is enough; otherwise one listed platform whose needs are
 * met is enough.
 */
#include "kestrane/src/core/DisplayCheck.h"

#include <sstream>
#include <string>

bool DisplayCheck::Available(const Environment& environment) {
    const auto set = [&](const char* name) {
        const char* value = environment(name);
        return value && *value;
    };
    const char* chosen = environment("QT_QPA_PLATFORM");
    if (!chosen || !*chosen) return set("DISPLAY") || set("WAYLAND_DISPLAY");
    // "wayland;xcb" lists platforms to try in turn; "name:option=value" carries options.
    std::istringstream list(chosen);
    for (std::string entry; std::getline(list, entry, ';');) {
        // Drops the options: "vnc:size=800x600" becomes "vnc". Without a colon find returns npos
        // and the whole entry is kept.
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (set("DISPLAY")) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (set("WAYLAND_DISPLAY")) return true;
        } else if (!name.empty()) {
            return true; // offscreen, vnc, framebuffers: no display to name
        }
    }
    return false;
}
