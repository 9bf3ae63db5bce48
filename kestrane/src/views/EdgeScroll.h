#pragma once

#include "kestrane/src/views/GraphGrid.h"

namespace views {

// Scrolling the view while a graph is dragged near its edges: which directions the cursor asks
// for, whether the view can still move that way, and each tick's step.
class EdgeScroll {
public:
    enum Direction : int { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
    static constexpr int kBand = 10;     // pixels from an edge that scroll
    static constexpr int kStep = 10;     // pixels per tick
    static constexpr int kIntervalMs = 250;

    // Scroll positions and their maxima.
    struct Position {
        int x = 0, maxX = 0, y = 0, maxY = 0;
    };

    // The directions for a point (client coordinates) inside the client rectangle; 0 outside it.
    static int Directions(int x, int y, const GridRect& client);
    // Whether the view can still scroll in one of the directions.
    static bool CanScroll(int directions, const Position& p);
    // The position after one tick.
    static Position Step(int directions, const Position& p);
};

} // namespace views
