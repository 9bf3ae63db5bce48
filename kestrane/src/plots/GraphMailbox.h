#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <QEvent>
#include <QObject>

#include <memory>
#include <mutex>

namespace plots {

// Window messages of the graph windows, posted as Qt events of the same number.
inline constexpr int WM_GRAPH_TRACE_DATA = 32867;
inline constexpr int WM_GRAPH_TRACE_CLOSED = 32868;

// A trace notification on its way to the graph window.
class GraphTraceEvent : public QEvent {
public:
    GraphTraceEvent(int message, int row, int code)
        : QEvent(static_cast<QEvent::Type>(message)), row_(row), code_(code) {}
    int row() const { return row_; }
    int code() const { return code_; }

private:
    int row_;
    int code_;
};

// Where the library's threads post to a graph window: the window empties it before it goes, so a
// post after that is dropped instead of reaching a destroyed window.
class GraphMailbox {
public:
    explicit GraphMailbox(QObject* target) : target_(target) {}
    void Post(int message, int row, int code);
    void Close();

private:
    std::mutex mutex_;
    QObject* target_; // null once closed
};

// The library calls this for every new sweep of a row and when the row's stream ends.
class PlotWndCallback : public NotificationCallback {
public:
    PlotWndCallback(std::shared_ptr<GraphMailbox> mailbox, int row) : mailbox_(std::move(mailbox)), row_(row) {}
    void notify() override;
    int row() const { return row_; }

private:
    std::shared_ptr<GraphMailbox> mailbox_;
    int row_;
};

} // namespace plots
