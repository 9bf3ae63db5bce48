#pragma once

#include "kestrane/src/session/BUiDispatcher.h"
#include "kestrane/src/uiutil/SpectrumViewFiles.h"

#include <QPointer>

class QObject;

// What the session asks of the windows, on Qt: posts become window messages for the main frame
// (a post to a frame already gone is dropped), the wait cursor is the application's override
// cursor. The spectrum views' files go to the views; without them there is nothing to save or restore.
class FrameDispatcher : public BUiDispatcher {
public:
    explicit FrameDispatcher(QObject* frame, SpectrumViewFiles* views = nullptr);

    bool PostToMainFrame(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void PumpMessages() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    std::wstring SaveViewToTempFile(int viewCommand) override;
    void LoadDefaultView(int viewCommand) override;
    void RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged) override;

private:
    const QPointer<QObject> frame_;
    SpectrumViewFiles* const views_;
    int waitDepth_ = 0; // wait cursors begun and not yet ended (user-interface thread only)
};
