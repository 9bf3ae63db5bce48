#pragma once
// Level tracker: follows one transmitter's level dwell by dwell with a fast and a slow average
// and reports the spread of the recent levels (the Geiger counter).

#include <cstdint>

struct pdLvlTrack_t {
    int16_t Level;      // last tracked level, 1/128 dB
    int16_t Spread;     // half the range of the level history
    int16_t CoefFast;   // Q15 decay of the fast average
    int16_t CoefSlow;   // Q15 decay of the slow average
    int32_t AvgFast;    // level x 65536
    int32_t AvgSlow;    // level x 65536; 0 = not started
    int16_t GainFast;   // Q15 weight of a new level, fast
    int16_t GainSlow;   // Q15 weight of a new level, slow
    int16_t SnapThr;    // slow snaps to fast beyond this difference, 1/128 dB
    int16_t Hist[16];   // last levels, ring
    uint16_t HistCnt;   // valid entries, at most 16
    int16_t HistIdx;    // next slot
};

pdLvlTrack_t* pdLvlTrackInit(pdLvlTrack_t* track);
void pdLvlTrackUpdate(pdLvlTrack_t* track, int16_t level);
