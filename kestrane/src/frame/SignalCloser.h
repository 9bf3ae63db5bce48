#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Closes the console when the process is asked to stop (SIGINT, SIGTERM, SIGHUP), in the same order
// as its close box, so that a recording ends and the session and its local daemon with it. The
// handler only writes a byte to a pipe. On the window's thread, open menus and dialogs are ended
// first and the close runs only once their event loops have returned: nothing is destroyed under a
// loop that still runs. One at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    // close: ends the session and closes the window without asking anything.
    explicit SignalCloser(std::function<void()> close);
    ~SignalCloser() override;

    // Whether a stop was asked for (the close may still be waiting for a loop to end).
    bool IsStopping() const { return stopping_; }

private:
    void Step();

    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
    int baseLevel_ = 0;     // event loops running when the closer was made
    int waits_ = 0;         // retries while nested loops wind down
    bool stopping_ = false;
    bool closed_ = false;
};
