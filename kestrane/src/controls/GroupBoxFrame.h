#pragma once

#include <QLine>
#include <QRect>

#include <vector>

// Where a group box draws its frame lines and caption: the box style (etched, raised, flat), the
// caption's alignment and the gap the caption leaves in the top line. CSxGroupBox draws the result.
class GroupBoxFrame {
public:
    static constexpr int kEtched = 11;
    static constexpr int kRaised = 12;
    static constexpr int kFlat = 0x8000;
    static constexpr int kLeft = 256;
    static constexpr int kRight = 512;
    static constexpr int kCentre = 768;

    // Unknown styles draw etched; unknown alignments draw left.
    static int NormaliseStyle(int style);
    static int NormaliseAlignment(int alignment);
    // From a button's style bits 0x300: none or 0x100 left, 0x200 right, 0x300 centre.
    static int AlignmentFromButtonStyle(unsigned style);

    struct Segment {
        QLine line;
        bool dark; // shadow colour; else highlight colour
    };
    struct Layout {
        int frameY = 0;       // the top line
        int captionLeft = 0;  // caption span (the gap in the top line)
        int captionRight = 0;
        bool gap = false;     // false: no caption, the frame is closed
        std::vector<Segment> segments;
    };

    // box: the control's rectangle; defaultTextHeight: the height of the caption text in the
    // window's own font (the frame line sits at half of it); captionWidth: the caption with a
    // blank either side in the caption font, 0 when no caption is drawn.
    static Layout Compute(const QRect& box, int style, int alignment, int lineWidth, int margin, int defaultTextHeight,
                          int captionWidth);
};
