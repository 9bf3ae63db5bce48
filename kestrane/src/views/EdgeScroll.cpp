/*
 * Stateless arithmetic for scrolling during a drag: Directions turns the cursor position into a
 * bit mask, CanScroll and Step take that mask with the scroll position.
 */
#include "kestrane/src/views/EdgeScroll.h"

#include <algorithm>

namespace views {

int EdgeScroll::Directions(int x, int y, const GridRect& client)
{
    if (!client.contains(x, y))
        return 0;
    int d = 0;
    // Each edge is tested separately, so a corner sets two bits. In a client from 0 to 200, x =
    // 195 sets kRight, since 195 >= 190.
    if (x < client.left + kBand)
        d |= kLeft;
    if (x >= client.right - kBand)
        d |= kRight;
    if (y < client.top + kBand)
        d |= kUp;
    if (y >= client.bottom - kBand)
        d |= kDown;
    return d;
}

bool EdgeScroll::CanScroll(int directions, const Position& p)
{
    return ((directions & kLeft) && p.x > 0) || ((directions & kRight) && p.x < p.maxX) ||
           ((directions & kUp) && p.y > 0) || ((directions & kDown) && p.y < p.maxY);
}

EdgeScroll::Position EdgeScroll::Step(int directions, const Position& p)
{
    Position next = p;
    if (directions & kLeft)
        next.x = std::max(0, p.x - kStep);
    // Starts from p.x, not next.x, so the right step wins if both bits are set.
    if (directions & kRight)
        next.x = std::min(p.maxX, p.x + kStep);
    if (directions & kUp)
        next.y = std::max(0, p.y - kStep);
    if (directions & kDown)
        next.y = std::min(p.maxY, p.y + kStep);
    return next;
}

} // namespace views
