/*
 * Turns a box rectangle, a style and a caption width into a list of line segments, without
 * painting anything. Compute first fixes the height of the top line and the caption's span, then
 * adds one outline for a flat box, or two shifted by the line width for the others. Both outlines
 * get the same caption span, so their gaps line up.
 */
#include "kestrane/src/controls/GroupBoxFrame.h"

#include <algorithm>

namespace {

// One outline (left, top, right, bottom inclusive) with the caption gap in its top side.
void Outline(std::vector<GroupBoxFrame::Segment>& out, int l, int t, int r, int b, bool dark, bool gap, int x1, int x2) {
    if (gap) {
        // With a gap the top side is split into a piece from l to x1 and one from x2 to r; a piece
        // is left out when the caption reaches or passes that corner.
        if (x1 > l) out.push_back({QLine(x1, t, l, t), dark});
    } else {
        out.push_back({QLine(r, t, l, t), dark});
    }
    out.push_back({QLine(l, t, l, b), dark});
    out.push_back({QLine(l, b, r, b), dark});
    out.push_back({QLine(r, b, r, t), dark});
    if (gap && x2 < r) out.push_back({QLine(r, t, x2, t), dark});
}

} // namespace

int GroupBoxFrame::NormaliseStyle(int style) {
    return style == kRaised || style == kFlat ? style : kEtched;
}

int GroupBoxFrame::NormaliseAlignment(int alignment) {
    return alignment == kRight || alignment == kCentre ? alignment : kLeft;
}

int GroupBoxFrame::AlignmentFromButtonStyle(unsigned style) {
    switch (style & 0x300u) {
    case 0x200u:
        return kRight;
    case 0x300u:
        return kCentre;
    default:
        return kLeft;
    }
}

GroupBoxFrame::Layout GroupBoxFrame::Compute(const QRect& box, int style, int alignment, int lineWidth, int margin,
                                             int defaultTextHeight, int captionWidth) {
    Layout out;
    // At least 1, because with 0 the dark and light outlines of an etched or raised box would fall
    // on the same pixels.
    const int lw = std::max(lineWidth, 1);
    // A box with top 0 and text 16 high gets its line at 16 / 2 - 1 = 7.
    out.frameY = box.top() + defaultTextHeight / 2 - 1;
    out.gap = captionWidth > 0;
    switch (NormaliseAlignment(alignment)) {
    case kRight:
        out.captionRight = box.left() + box.width() - margin;
        out.captionLeft = out.captionRight - captionWidth;
        break;
    case kCentre:
        // A caption 60 wide in a box 200 wide at left 0 spans 70 to 130.
        out.captionLeft = box.left() + (box.width() - captionWidth) / 2;
        out.captionRight = out.captionLeft + captionWidth;
        break;
    default:
        out.captionLeft = box.left() + margin;
        out.captionRight = out.captionLeft + captionWidth;
    }
    const int l = box.left();
    const int t = out.frameY;
    const int r = box.right();
    const int b = box.bottom();
    const int x1 = out.captionLeft;
    const int x2 = out.captionRight;
    switch (NormaliseStyle(style)) {
    case kFlat:
        Outline(out.segments, l, t, r, b, true, out.gap, x1, x2);
        break;
    case kRaised:
        // A dark outline with a light one just outside it.
        Outline(out.segments, l + lw, t + lw, r - lw, b - lw, true, out.gap, x1, x2);
        Outline(out.segments, l, t, r, b, false, out.gap, x1, x2);
        break;
    default:
        // Etched: dark outer top and left with dark inner bottom and right, light the other way round.
        Outline(out.segments, l, t, r - lw, b - lw, true, out.gap, x1, x2);
        Outline(out.segments, l + lw, t + lw, r, b, false, out.gap, x1, x2);
    }
    return out;
}
