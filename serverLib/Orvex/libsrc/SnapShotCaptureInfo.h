#pragma once

#include <cstdint>

// A snapshot capture's progress, pointed to by every announcement of the capture.
class SnapShotCaptureInfo {
public:
    // 0 started, 1 one more snapshot stored, 2 all done, 4 a snapshot stream failed or ended,
    // 5 a snapshot file failed, 6 the folder could not be made.
    int32_t status = 0;
    int32_t completedCount = 0; // snapshots stored
    int32_t totalCount = 0;     // snapshots asked for
    int32_t errorCode = 0;      // the system's error number with 5 and 6, else 0
};
