#pragma once

#include <cstdint>
#include <string>

// What the session asks of the console's windows. PostToMainFrame may be called from any thread
// and only queues; everything else runs on the user-interface thread.
class BUiDispatcher {
public:
    // View commands of the two spectrum views.
    static constexpr int kSpectrumView1 = 32807;
    static constexpr int kSpectrumView2 = 32808;

    virtual ~BUiDispatcher() = default;

    // Queues a private message for the main frame, never waiting for it to be handled; false when
    // there is no main window.
    virtual bool PostToMainFrame(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Handles the messages waiting for the user-interface thread.
    virtual void PumpMessages() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The spectrum view of that command saved to a temporary view file; empty when it has none.
    virtual std::wstring SaveViewToTempFile(int viewCommand) = 0;
    // The spectrum view of that command loads its band type's default view.
    virtual void LoadDefaultView(int viewCommand) = 0;
    // The spectrum view of that command restores a view file of a capture.
    virtual void RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged) = 0;
};
