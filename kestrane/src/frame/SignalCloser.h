#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Closes a window when the process is asked to stop (SIGINT, SIGTERM), the way its close box
// would, so that the session ends and its local daemon with it. The handler only writes a byte to
// a pipe; the window is closed on its own thread. One at a time.
class SignalCloser : public QObject {
    Q_OBJECT
public:
    explicit SignalCloser(QWidget* window);
    ~SignalCloser() override;

private:
    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};
