#pragma once
// The classification framework over SMC L2 on a virtual-clock card: a fresh framework per test,
// started as the engine starts it, with kinds the test supplies.

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/class/src/pmac.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/tests/L2Fixture.h"

struct canopyCtx_t;
struct gcCtx_t;
struct gpffCtx_t;
struct jamCtx_t;
struct kfhCtx_t;
struct radarCtx_t;
struct wifiCtx_t;
struct wimaxCtx_t;

class ClassFixture : public L2Fixture {
protected:
    void SetUp() override
    {
        L2Fixture::SetUp();
        smc2plist_Init(engine());
        framework = classCreate(kinds());
        class_Init(*framework, engine());
    }
    void TearDown() override
    {
        classDestroy(framework);
        framework = nullptr;
        L2Fixture::TearDown();
    }
    virtual classKinds_t kinds() { return classKinds_t{}; }

    classCtx_t* framework = nullptr;

    // The context of the kind in a slot (the framework owns it).
    template <class Ctx>
    Ctx& kindCtx(classKind_t classKinds_t::*slot) const
    {
        return *static_cast<Ctx*>((framework->kinds.*slot).self);
    }
    canopyCtx_t& canopyCtx() const { return kindCtx<canopyCtx_t>(&classKinds_t::canopy); }
    gcCtx_t& gcCtx() const { return kindCtx<gcCtx_t>(&classKinds_t::gc); }
    gpffCtx_t& gpffCtx() const { return kindCtx<gpffCtx_t>(&classKinds_t::gpff); }
    jamCtx_t& jamCtx() const { return kindCtx<jamCtx_t>(&classKinds_t::jam); }
    kfhCtx_t& kfhCtx() const { return kindCtx<kfhCtx_t>(&classKinds_t::kfh); }
    radarCtx_t& radarCtx() const { return kindCtx<radarCtx_t>(&classKinds_t::radar); }
    wifiCtx_t& wifiCtx() const { return kindCtx<wifiCtx_t>(&classKinds_t::wifi); }
    wimaxCtx_t& wimaxCtx() const { return kindCtx<wimaxCtx_t>(&classKinds_t::wimax); }

    // A transmitter of a template with a new group, as a classifier creates one.
    class_inst_t* make(int32_t tmpl, uint32_t state = class_inst_Candidate)
    {
        class_inst_t* inst = pmac_XmitCreate(*framework, nullptr, tmpl, "T", 0);
        EXPECT_NE(inst, nullptr);
        if (inst)
            inst->State = state;
        return inst;
    }
};
