#pragma once

#include "kestrane/src/session/BUiDispatcher.h"

// The dispatcher of a console without windows: nothing is posted, there is nothing to pump and
// no view to save or restore.
class BNoWindowsDispatcher : public BUiDispatcher {
public:
    bool PostToMainFrame(std::uint32_t, std::uintptr_t, std::intptr_t) override { return false; }
    void PumpMessages() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::wstring SaveViewToTempFile(int) override { return {}; }
    void LoadDefaultView(int) override {}
    void RestoreViewFromFile(int, const std::wstring&, bool) override {}
};
