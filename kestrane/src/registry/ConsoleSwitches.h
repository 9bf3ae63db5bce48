#pragma once

// The registry switches the console reads anew each time it asks: the machine's debug switch and
// the user's sixth view, with the view count and the last view command that follow from it.
class ConsoleSwitches {
public:
    static bool IsNsiDebug();
    static bool IsTemporaryViewEnabled();
    static int GetViewCount() { return IsTemporaryViewEnabled() ? 6 : 5; }
    static int GetViewCommandEnd() { return IsTemporaryViewEnabled() ? 32812 : 32811; }
};
