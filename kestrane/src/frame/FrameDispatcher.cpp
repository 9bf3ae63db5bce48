/*
 * Carries the session's requests to the Qt side: messages to the main frame, the wait cursor to
 * the application and view files to the views object, which may be null. The wait cursor is
 * counted, so each counted begin needs its own end.
 */
#include "kestrane/src/frame/FrameDispatcher.h"

#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QCursor>

FrameDispatcher::FrameDispatcher(QObject* frame, SpectrumViewFiles* views) : frame_(frame), views_(views) {}

bool FrameDispatcher::PostToMainFrame(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return platform::PostWindowMessage(frame_, message, wParam, lParam);
}

void FrameDispatcher::PumpMessages() { QCoreApplication::processEvents(); }

void FrameDispatcher::BeginWaitCursor() {
    // Override cursors need a QApplication. Without one nothing is counted, so the matching end
    // does nothing either.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void FrameDispatcher::EndWaitCursor() {
    // An end with no counted begin must not pop an override cursor set elsewhere.
    if (waitDepth_ == 0) return;
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}

std::wstring FrameDispatcher::SaveViewToTempFile(int viewCommand) {
    return views_ ? views_->SaveViewToTempFile(viewCommand) : std::wstring();
}

void FrameDispatcher::LoadDefaultView(int viewCommand) {
    if (views_) views_->LoadDefaultView(viewCommand);
}

void FrameDispatcher::RestoreViewFromFile(int viewCommand, const std::wstring& path, bool bandModeChanged) {
    if (views_) views_->RestoreViewFromFile(viewCommand, path, bandModeChanged);
}
