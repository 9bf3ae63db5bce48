#pragma once

#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/views/SessionGraphEnvironment.h"
#include "kestrane/src/views/ViewContext.h"

#include <memory>
#include <vector>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseView;

namespace views {

class CViduvudaView;

// The console's spectrum views on the program's session, settings and catalogue: made for the
// main frame's view slots, told of session changes, given their default views once live.
class ConsoleViews : public SensorStateCallback {
public:
    ConsoleViews(BSensorStateMachine& session, BLocalSettings& settings, BBCManager& catalogue);
    ~ConsoleViews() override;
    ConsoleViews(const ConsoleViews&) = delete;
    ConsoleViews& operator=(const ConsoleViews&) = delete;

    // The view of a slot's command (the two spectrum views); null for the others.
    CBaseView* MakeView(int command);
    void PostChangeState(int oldState, int newState) override;

private:
    BSensorStateMachine& session_;
    CatalogueGraphBands bands_;
    ViewContext context_;
    std::unique_ptr<SessionGraphEnvironment> env_;
    std::vector<CViduvudaView*> views_;
};

} // namespace views
