/*
 * Carries trace notifications from the library's threads to the window's Qt event queue; one mutex
 * guards Post and Close, so nothing more is queued once Close has returned.
 */
#include "kestrane/src/plots/GraphMailbox.h"

#include <QCoreApplication>

namespace plots {

void GraphMailbox::Post(int message, int row, int code)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (target_)
        QCoreApplication::postEvent(target_, new GraphTraceEvent(message, row, code));
}

void GraphMailbox::Close()
{
    std::lock_guard<std::mutex> guard(mutex_);
    target_ = nullptr;
}

void PlotWndCallback::notify()
{
    mailbox_->Post(status == 1 ? WM_GRAPH_TRACE_CLOSED : WM_GRAPH_TRACE_DATA, row_, code);
}

} // namespace plots
