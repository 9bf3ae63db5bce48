#pragma once

// What a caller of the map manager implements to hear how readings at the open waypoint go.
// Called on the threads that deliver readings.
class MapManagerCallback {
public:
    MapManagerCallback() = default;
    MapManagerCallback(const MapManagerCallback&) = default;
    MapManagerCallback& operator=(const MapManagerCallback&) = default;

    // 10 to 90 while the best-sampled device gathers its first nine readings.
    virtual void ReadingProgress(int percent) = 0;
    // From its tenth reading on: (false, whether it already had readings from 3 earlier waypoints).
    virtual void ReadingComplete(bool done, bool enoughWaypoints) = 0;

protected:
    ~MapManagerCallback() = default;
};
