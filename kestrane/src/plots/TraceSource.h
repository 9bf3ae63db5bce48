#pragma once

#include <cstdint>
#include <memory>

class NotificationCallback;
class Sweep;

namespace plots {

class GraphEnvironment;

// What one update of a row brought.
struct TraceUpdate {
    int status = 1;         // the row's trace status after it
    bool fresh = false;     // a new sweep is shown
    std::uint32_t time = 0; // the new sweep's time, seconds since 1970
};

// What a trace source needs of the window that composes it.
class TraceSourceHost {
public:
    virtual ~TraceSourceHost() = default;
    virtual GraphEnvironment& Env() = 0;
    // The row's notification; the library holds it while the row's stream lives.
    virtual std::shared_ptr<NotificationCallback> RowCallback(int row) = 0;
    virtual void RefreshPanelItem(int item) = 0;
    // The settings now hold the window the library opened: axes and labels follow.
    virtual void WindowChanged() = 0;
};

// Where a graph's rows get their sweeps: opens, updates and closes each row's stream and keeps the
// sweep the row shows. A window composes one and draws what it shows.
class TraceSource {
public:
    virtual ~TraceSource() = default;
    // Opens the row's stream; the row's trace status.
    virtual int Open(int row) = 0;
    // Takes the row's newest sweep, if one came.
    virtual TraceUpdate Update(int row) = 0;
    // Closes the row's stream; keepShown leaves its last sweep shown (a paused row).
    virtual void Close(int row, bool keepShown) = 0;
    virtual bool IsOpen(int row) const = 0;
    // The sweep the row shows; null: none.
    virtual const Sweep* Shown(int row) const = 0;
    // Forgets what the row shows.
    virtual void Drop(int row) = 0;
};

} // namespace plots
