#include "sensor/src/smc/smc_engine.h"

#include <memory>

namespace {

// The engine the daemon (or a test) created last.
std::unique_ptr<smcEngine_t> current;

}  // namespace

smcEngine_t* smc_Create(const smcEngineIf_t& ifs)
{
    current = std::make_unique<smcEngine_t>();
    current->If = ifs;
    return current.get();
}

void smc_Destroy() { current.reset(); }

smcEngine_t& smc_Engine()
{
    PE_ASSERT_T(current, "smc_Engine() != 0");
    return *current;
}
