// The detector's log belongs to the kernel, not to the engine that writes to it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sensor/pid/src/pd_internal.h"
#include "sensor/pid/src/pd_engine.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

namespace {

class EngineLogTest : public KernelTest {};

int modulesNamed(const char* name)
{
    int n = 0;
    for (deLog2Module_t* m = deLog2FirstLog(); m; m = m->next)
        n += std::strcmp(m->name, name) == 0;
    return n;
}

// Engines made and ended in turn on one kernel (the daemon's tests do this) leave one live "PD"
// module in the kernel's list, and the later engine's lines still reach the log file.
TEST_F(EngineLogTest, EnginesInTurnShareOneLiveModule)
{
    startLog();
    for (const char* line : {"first engine", "second engine"}) {
        pdEngineIf_t detector;
        detector.log = pdEngineLog();
        pdEngine_t* e = pdEngineCreate(detector);
        ASSERT_TRUE(e->ctx->env.logOn(e->ctx->env.user, 0));
        e->ctx->env.log(e->ctx->env.user, 0, line);
        pdEngineDestroy(e);
        EXPECT_EQ(modulesNamed("PD"), 1);
    }
    deLog2Flush(PE_COMP_ID_NONE);
    const std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("PD.True first engine"), std::string::npos) << log;
    EXPECT_NE(log.find("PD.True second engine"), std::string::npos) << log;
}

} // namespace
