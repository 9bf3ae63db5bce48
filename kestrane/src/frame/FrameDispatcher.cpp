#include "kestrane/src/frame/FrameDispatcher.h"

#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QCursor>

FrameDispatcher::FrameDispatcher(QObject* frame) : frame_(frame) {}

bool FrameDispatcher::PostToMainFrame(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return platform::PostWindowMessage(frame_, message, wParam, lParam);
}

void FrameDispatcher::PumpMessages() { QCoreApplication::processEvents(); }

void FrameDispatcher::BeginWaitCursor() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    ++waitDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void FrameDispatcher::EndWaitCursor() {
    if (waitDepth_ == 0) return;
    --waitDepth_;
    QApplication::restoreOverrideCursor();
}
