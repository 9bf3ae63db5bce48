#pragma once
// The classification framework over SMC L2 on a virtual-clock card: a fresh framework per test,
// started as the engine starts it, with kinds the test supplies.

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/src/smc/tests/L2Fixture.h"

class ClassFixture : public L2Fixture {
protected:
    void SetUp() override
    {
        L2Fixture::SetUp();
        smc2plist_Init(engine());
        class_Init(*classCreate(kinds()), engine());
    }
    void TearDown() override
    {
        classDestroy();
        L2Fixture::TearDown();
    }
    virtual classKinds_t kinds() { return classKinds_t{}; }

    // A transmitter of a template with a new group, as a classifier creates one.
    class_inst_t* make(int32_t tmpl, uint32_t state = class_inst_Candidate)
    {
        class_inst_t* inst = pmac_XmitCreate(nullptr, tmpl, "T", 0);
        EXPECT_NE(inst, nullptr);
        if (inst)
            inst->State = state;
        return inst;
    }
};
