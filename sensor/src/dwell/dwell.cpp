/*
 * Builds the record that holds the dwell processing state: copies each supplied interface into its
 * part, then gives the statistics' pull and collect entries and the RER pull their chip-buffer
 * defaults where the caller left them empty.
 */
#include "sensor/src/dwell/dwell.h"

#include "sensor/src/hal/hals0_buf.h"

namespace {

// Buffer 0 at the dwell's end (descriptors are hals0bufData_t).
void collectStatistics(halCtx_t& hal, halsStDwell_t* dwell, bool keep) {
    hals0buf_Collect(hal, 0, keep ? static_cast<hals0bufData_t*>(dwell->StData) : nullptr);
}

}  // namespace

std::unique_ptr<dwellCtx_t> dwell_Create(const dwellIf_t& ifs) {
    auto made = std::make_unique<dwellCtx_t>();
    made->st.env = ifs.st;
    made->rer.env = ifs.rer;
    made->test.env = ifs.test;
    made->test.hal = ifs.hal;
    if (!made->st.env.pull)
        made->st.env.pull = hals_PullBuffer;
    if (!made->st.env.collect)
        made->st.env.collect = collectStatistics;
    if (!made->rer.env.pull)
        made->rer.env.pull = hals_PullBuffer;
    return made;
}

