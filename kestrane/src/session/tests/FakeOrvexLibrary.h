#pragma once

#include "kestrane/src/session/BOrvexLibrary.h"
#include "kestrane/src/session/tests/FakeOrvex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The library's entry points over scripted instances, with the library's two slots: a primary
// instance (live or playback; a second live init re-binds it) and a replay instance.
class FakeOrvexLibrary : public BOrvexLibrary {
public:
    ~FakeOrvexLibrary() override;

    // Called on every new instance (file empty for a live one, "<replay>" for a replay).
    std::function<void(FakeOrvex&, const std::wstring& file)> prepare;
    bool replayAvailable = true; // enterReplay finds a replay buffer
    bool initFails = false;      // initOrvex makes nothing

    Orvex* Init(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile) override;
    Orvex* EnterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                       std::uint64_t consoleVersion, wchar_t** viewFiles) override;
    void Shutdown(Orvex* instance) override;

    FakeOrvex* primary() const { return primary_; }
    FakeOrvex* replay() const { return replay_; }
    int alive() const { return (primary_ ? 1 : 0) + (replay_ ? 1 : 0); }
    int inits = 0;     // Init calls
    int rebinds = 0;   // Init calls that only re-bound the primary
    int shutdowns = 0; // instances destroyed
    std::vector<std::wstring> replaySettingsFiles; // EnterReplay's settings files
    std::vector<std::vector<std::wstring>> replayViewFiles; // and view files

private:
    FakeOrvex* Make(std::shared_ptr<NotificationCallback> callback, const std::wstring& file);

    FakeOrvex* primary_ = nullptr; // owned
    FakeOrvex* replay_ = nullptr;  // owned
};
