#include "sensor/src/dwell/dwell.h"

#include "sensor/src/hal/hals0_buf.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The dwell processing created last.
std::unique_ptr<dwellCtx_t> current;

// Buffer 0 at the dwell's end (descriptors are hals0bufData_t).
void collectStatistics(halsStDwell_t* dwell, bool keep) {
    hals0buf_Collect(0, keep ? static_cast<hals0bufData_t*>(dwell->StData) : nullptr);
}

}  // namespace

dwellCtx_t* dwell_Create(const dwellIf_t& ifs) {
    current = std::make_unique<dwellCtx_t>();
    current->st.env = ifs.st;
    current->rer.env = ifs.rer;
    current->test.env = ifs.test;
    if (!current->st.env.pull)
        current->st.env.pull = hals_PullBuffer;
    if (!current->st.env.collect)
        current->st.env.collect = collectStatistics;
    if (!current->rer.env.pull)
        current->rer.env.pull = hals_PullBuffer;
    return current.get();
}

void dwell_Destroy() { current.reset(); }

dwellCtx_t& dwell_Ctx() {
    if (!current) {
        std::fputs("the dwell processing is used before it was created\n", stderr);
        std::abort();
    }
    return *current;
}
