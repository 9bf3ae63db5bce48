#pragma once

#include <functional>

// Whether the console can expect a display before it opens one: the windowing system opens it
// only when a display is named (the offscreen and other display-less platforms need none). The
// toolkit would otherwise end the process with a crash when it finds none.
class DisplayCheck {
public:
    // The environment as getenv reads it (null: unset).
    using Environment = std::function<const char*(const char* name)>;

    static bool Available(const Environment& environment);
};
