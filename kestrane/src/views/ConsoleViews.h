#pragma once

#include "kestrane/src/session/SensorStateCallback.h"
#include "kestrane/src/uiutil/SpectrumViewFiles.h"
#include "kestrane/src/views/SessionGraphEnvironment.h"
#include "kestrane/src/views/ViewContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BBCManager;
class BLocalSettings;
class BSensorStateMachine;
class CBaseView;

namespace views {

class CViduvudaView;

// The console's spectrum views on the program's session, settings and catalogue: made for the
// main frame's view slots, told of session changes, given their default views once live, saved
// and restored with recordings and playbacks.
class ConsoleViews : public SensorStateCallback, public SpectrumViewFiles {
public:
    // What the views ask of the main frame.
    struct FrameHooks {
        std::function<void(std::uint32_t hint)> showHint; // a text in the control pane (0: none)
        std::function<void(int command)> openView;         // opens or activates a view slot
        std::function<void()> replayMoved;                 // the replay controls follow a jump
        std::function<void(QWidget* panel)> showPanel;     // a graph's control panel (null: none)
        std::function<void(int command, int runtimeId)> showChannel; // the opened view shows a channel
        std::function<bool(int runtimeId)> channelHasData; // the channels view has devices for it
        // The devices view's text of the devices on a channel at a time (0: now), strongest first
        // or busiest first.
        std::function<std::wstring(int runtimeId, std::uint32_t time, bool byPower)> channelActivity;
    };

    ConsoleViews(BSensorStateMachine& session, BLocalSettings& settings, BBCManager& catalogue);
    ~ConsoleViews() override;
    ConsoleViews(const ConsoleViews&) = delete;
    ConsoleViews& operator=(const ConsoleViews&) = delete;

    void SetFrameHooks(FrameHooks hooks);
    // The view of a slot's command (the two spectrum views); null for the others.
    CBaseView* MakeView(int command);
    void PostChangeState(int oldState, int newState) override;

    // --- SpectrumViewFiles ---
    std::wstring SaveViewToTempFile(int viewCommand) override;
    void LoadDefaultView(int viewCommand) override;
    void RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged) override;

private:
    CViduvudaView* ViewOf(int command) const;

    BSensorStateMachine& session_;
    CatalogueGraphBands bands_;
    ViewContext context_;
    std::unique_ptr<SessionGraphEnvironment> env_;
    std::vector<std::pair<int, CViduvudaView*>> views_; // by view command
};

} // namespace views
