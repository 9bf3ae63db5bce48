#pragma once

#include <QColor>

namespace platform::propgrid {

// The colours a grid draws with; the editors that cover value areas paint their background with
// `background` so they sit flush in the rows.
struct PropertyGridTheme {
    QColor background{255, 255, 255};      // value areas and the empty space below the rows
    QColor category{214, 223, 233};        // category rows and the strip left of the captions
    QColor text{0, 0, 0};
    QColor readOnlyText{128, 128, 128};
    QColor line{214, 223, 233};            // the line under each row and the divider
    QColor highlight{49, 106, 197};        // caption of the selected row while the grid has the focus
    QColor highlightText{255, 255, 255};
    QColor inactiveHighlight{198, 193, 187}; // caption of the selected row otherwise
};

} // namespace platform::propgrid
