#pragma once

#include "kestrane/src/bbc/tests/LiveSession.h"
#include "kestrane/src/dialogs/tests/ScriptedMessages.h"
#include "kestrane/src/frame/CMainFrame.h"
#include "kestrane/src/frame/FrameDispatcher.h"
#include "kestrane/src/frame/ReplayController.h"
#include "kestrane/src/views/ConsoleViews.h"
#include "platform/ui/ManualTimerScheduler.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <memory>

// The console's main window over a live session (the local daemon on its simulated card), wired
// as the program wires it: the frame on manual timers, the spectrum views when asked for, message
// boxes answered by script. Ends in reverse order: the window first, the session last.
class LiveConsole {
public:
    struct Options {
        bool views = true;              // the spectrum views (false: plain views, no view files)
        QSize size{1400, 900};
        std::function<int(QDialog&)> runDialog; // null: every dialog is rejected
    };

    explicit LiveConsole(Options options) {
        bed().settings->SetPromptAtStartup(false);
        BSensorStateMachine& machine = *live.machine;
        CMainFrame::Parts parts;
        parts.session = &machine;
        parts.settings = bed().settings.get();
        parts.catalogue = bed().catalogue.get();
        parts.title = L"Kestrane";
        parts.timers = &clock;
        parts.runDialog = options.runDialog ? std::move(options.runDialog)
                                            : [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
        if (options.views) {
            views = std::make_unique<views::ConsoleViews>(machine, *bed().settings, *bed().catalogue);
            parts.makeView = [this](int command) { return views->MakeView(command); };
            parts.viewFiles = views.get();
        }
        frame = std::make_unique<CMainFrame>(parts);
        machine.SetDispatcher(std::make_shared<FrameDispatcher>(frame.get(), views.get()));
        if (views) {
            CMainFrame* const f = frame.get();
            views->SetFrameHooks({[f](std::uint32_t hint) { f->ShowMsgControl(hint); },
                                  [f](int command) { f->OpenView(command, 0); },
                                  [f] { f->Replay().UpdateReplaySlider(); },
                                  [f](QWidget* panel) { f->ShowControlPanel(panel); }});
        }
        frame->resize(options.size);
        frame->show();
    }
    LiveConsole() : LiveConsole(Options{}) {}
    // The session ends while the scripted boxes still answer.
    ~LiveConsole() {
        frame.reset();
        views.reset();
        live.machine.reset();
    }
    LiveConsole(const LiveConsole&) = delete;
    LiveConsole& operator=(const LiveConsole&) = delete;

    // The start-up timers: the views, then the set-up loop without its dialog, which goes live
    // on the local sensor.
    void Start() {
        clock.Advance(20);
        clock.Advance(200);
    }
    BBCTestBed& bed() { return live.bed; }
    BSensorStateMachine& machine() { return *live.machine; }

    LiveSession live;
    ScriptedMessages messages; // after the test bed, whose environment installs a presenter of its own
    platform::ManualTimerScheduler clock;
    std::unique_ptr<views::ConsoleViews> views;
    std::unique_ptr<CMainFrame> frame;
};
