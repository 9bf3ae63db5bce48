#include "kestrane/src/frame/SignalCloser.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Nested loops get this long (20 ms a step) to wind down before the main loop is ended regardless.
constexpr int kRetryMs = 20;
constexpr int kMaxWaits = 500;

int gPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalCloser::SignalCloser(std::function<void()> close)
    : close_(std::move(close)), baseLevel_(QThread::currentThread()->loopLevel()) {
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (stopping_) return;
        stopping_ = true;
        Step();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

SignalCloser::~SignalCloser() {
    for (int s : kStopSignals) ::signal(s, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void SignalCloser::Step() {
    if (closed_) return;
    // Menus and dialogs run event loops of their own: end them, then wait for them to return.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    if (QThread::currentThread()->loopLevel() > baseLevel_ + 1) {
        if (++waits_ < kMaxWaits) {
            QTimer::singleShot(kRetryMs, this, [this] { Step(); });
        } else {
            // A loop that does not end: leave them all; the program then shuts down without the close.
            QCoreApplication::exit(0);
        }
        return;
    }
    closed_ = true;
    if (close_) close_();
}
