/*
 * Splits tab captions into lines and computes tab sizes, with no state kept between calls.
 */
#include "kestrane/src/frame/TabCaptionRules.h"

#include <algorithm>

TabCaptionRules::Lines TabCaptionRules::Split(const std::wstring& caption) {
    Lines lines;
    const std::size_t quote = caption.find(L" '");
    if (quote == std::wstring::npos) {
        lines.upper = caption;
        lines.wordBreak = caption.find(L" (") == std::wstring::npos;
        return lines;
    }
    lines.twoLines = true;
    lines.upper = caption.substr(0, quote);
    // Only the blank is skipped, so the trimming below removes the opening apostrophe with the
    // closing one; apostrophes inside the name stay. A name of nothing but apostrophes gives an
    // empty lower line.
    std::wstring rest = caption.substr(quote + 1);
    const std::size_t first = rest.find_first_not_of(L'\'');
    const std::size_t last = rest.find_last_not_of(L'\'');
    lines.lower = first == std::wstring::npos ? std::wstring() : rest.substr(first, last - first + 1);
    return lines;
}

TabCaptionRules::Margins TabCaptionRules::ButtonMargins(bool smallScreen) {
    Margins m;
    m.right = smallScreen ? -10 : 15;
    return m;
}

int TabCaptionRules::CaptionEndSpace(bool smallScreen) { return smallScreen ? 10 : 5; }

int TabCaptionRules::TabLength(int widestCaption, int iconWidth, bool captions, const Margins& margins, int minimum,
                               int maximum) {
    // A caption of 100 with an icon of 16 and margins 1 and 15 gives 138 + 16 = 154. The maximum
    // is applied last and so beats a larger minimum.
    int length = captions ? widestCaption + std::max(iconWidth, 0) + 22 : std::max(iconWidth, 0) + 8;
    length += margins.left + margins.right;
    if (minimum > 0) length = std::max(length, minimum);
    if (maximum > 0 && maximum < length) length = maximum;
    return length;
}
