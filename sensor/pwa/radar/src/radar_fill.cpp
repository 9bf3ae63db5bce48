/*
 * Turns the parameters that submit stored in a call into eight 16-bit words, one routine per
 * program, each installed beside its host routine by radarCallsInit. Only shift, blocks and k are
 * read, so they must be set before the call is requested.
 */
#include "sensor/pwa/radar/src/radar_fill.h"

#include <cstring>

#include "sensor/pwa/radar/src/radar_calls.h"
#include "sensor/src/dspm/dspm_main.h"

namespace {
const radarCallParams_t* paramsOf(const dspm_call_t* call) { return reinterpret_cast<const radarCallParams_t*>(call->Param); }
// Must stay equal to RADAR_ENV_LEAD, with which radarSubmitEnv sizes the sample window.
constexpr int32_t kLeadIn = 23;     // samples before the pulse the envelope covers
constexpr int32_t kEnvSteps = 10;   // interpolated values per sample
}  // namespace

int radarTrackFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const radarCallParams_t* p = paramsOf(call);
    // Block length and last block index: shift 2 with 10 blocks gives 64 and 9. radarSubmitTrack
    // queues at least 3 blocks, so the index stays positive.
    const uint16_t words[] = {0x8010,
                              0,
                              static_cast<uint16_t>(16 << p->shift),
                              static_cast<uint16_t>(p->shift),
                              static_cast<uint16_t>(p->blocks - 1),
                              3454,
                              16575,
                              15};
    std::memcpy(w, words, sizeof words);
    work[0] = work[1] = 0;
    return static_cast<int>(sizeof words / sizeof words[0]);
}

int radarEnvFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2])
{
    const radarCallParams_t* p = paramsOf(call);
    // The third word is the window's last sample index: k = 16 gives 38 for 39 samples.
    const uint16_t words[] = {0x8010,
                              0,
                              static_cast<uint16_t>(kLeadIn + p->k - 1),
                              static_cast<uint16_t>(p->k),
                              kEnvSteps,
                              3454,
                              16575,
                              15};
    // The caller's buffer needs room for all eight words, as no size is passed.
    std::memcpy(w, words, sizeof words);
    work[0] = 0;
    work[1] = 3;
    return static_cast<int>(sizeof words / sizeof words[0]);
}
