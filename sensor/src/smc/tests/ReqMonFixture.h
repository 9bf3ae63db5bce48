#pragma once
// Monitor requests on the daemon kernel: two registered radios, schedule tables and request
// records from the heap (each tracked so a test frees what the engine still holds), and the
// cancelled schedules released the way SMC L2's pass releases them.

#include "sensor/src/smc/tests/L2Fixture.h"

#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"

#include <cstdint>
#include <vector>

class ReqMonFixture : public L2Fixture {
protected:
    void SetUp() override;
    void TearDown() override;
    smcEngineIf_t engineInterface() override;

    // Runs a request of `type` with `body` from connection `conn` through its handler.
    std::vector<L2Sent> call(void (*handler)(smcEngine_t& engine, uint32_t hMsg), uint16_t type, const std::vector<uint8_t>& body,
                             uint32_t conn = kConn);
    // One SMC L2 pass: cancelled schedules without references are released.
    void pass();
    // The newest active schedule.
    smc1sched_t* newest();
    // Records still allocated through the request hooks.
    static int liveRecords();

    // A MonitorBand body.
    static std::vector<uint8_t> monitorBody(int32_t id, uint32_t centre, uint32_t span, uint32_t sbw = 0,
                                            uint32_t dwellUs = 10000, uint8_t flags = 0, uint32_t maxSweepUs = 1000000,
                                            uint32_t minSweepUs = 100000);

    static constexpr uint32_t kConn = 0x101;
    smc1reg_t radios[2];
};
