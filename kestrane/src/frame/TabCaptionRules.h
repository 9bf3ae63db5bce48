#pragma once

#include <string>

// How a view tab writes its caption and how long the tabs are. A caption holding " '" (a view
// named after its file: Spectrum 1 'Wi-Fi Spectrum') takes two lines, the name below without its
// apostrophes; other captions take one line, broken at words unless they hold " (".
class TabCaptionRules {
public:
    struct Lines {
        std::wstring upper;  // the whole caption when one line
        std::wstring lower;  // empty when one line
        bool twoLines = false;
        bool wordBreak = false;
    };
    struct Margins {
        int left = 1, top = 2, right = 15, bottom = 2;
    };

    static Lines Split(const std::wstring& caption);
    // Button margins: the right one is -10 on a small screen.
    static Margins ButtonMargins(bool smallScreen);
    // Room kept after a caption: 10 on a small screen, 5 otherwise.
    static int CaptionEndSpace(bool smallScreen);
    // The one length of every tab: the widest caption plus the icon and 22 (the icon plus 8 without
    // captions), plus the margins; raised to a positive minimum, limited to a positive maximum.
    static int TabLength(int widestCaption, int iconWidth, bool captions, const Margins& margins, int minimum,
                         int maximum);
};
