#pragma once

// A position on the map in metres, and what kind of position it is.
struct MapPoint {
    static constexpr int kNone = 0;    // no position
    static constexpr int kFixed = 1;   // measured or locked
    static constexpr int kFound = 2;   // found by the search

    int kind = kNone;
    double x = 0; // m from the map's corner
    double y = 0; // m
    double z = 0; // always 0 here
};
