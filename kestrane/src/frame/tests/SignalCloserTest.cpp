// A stop signal while a menu runs its own event loop: the menu is ended, and the window is closed
// (and what owns the menu destroyed) only once that loop has returned. The runs are child processes
// of this test program that signal themselves.

#include "kestrane/src/frame/SignalCloser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kChildVariable = "KESTRANE_SIGNAL_CHILD";
constexpr const char* kRoundsVariable = "KESTRANE_SIGNAL_ROUNDS";

// The child: rounds of a window whose part owns a menu on the stack; the signal comes while the menu
// is open. A closer is made and destroyed each round, as a fresh process would.
TEST(SignalCloserChild, AMenuIsOpenWhenTheStopSignalComes) {
    const char* signalText = std::getenv(kChildVariable);
    const char* roundsText = std::getenv(kRoundsVariable);
    if (!signalText || !roundsText) GTEST_SKIP() << "run by SignalCloserTest only";
    const int signal = std::atoi(signalText);
    const int rounds = std::atoi(roundsText);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QWidget window;
        window.resize(200, 200);
        QPointer<QWidget> owner = new QWidget(&window);
        window.show();
        bool menuReturned = false, closedAfterMenu = false;
        const SignalCloser closer([&] {
            closedAfterMenu = menuReturned;
            delete owner.data(); // as the frame's close destroys the views and their graphs
            window.close();
            QCoreApplication::quit();
        });
        // Timers bound to the round's window, so none outlives its round.
        QTimer::singleShot(20, &window, [&] {
            QTimer::singleShot(100, &window, [signal] { ::kill(::getpid(), signal); });
            QMenu menu(owner);
            menu.addAction(QStringLiteral("Export"));
            menu.exec(window.mapToGlobal(QPoint(20, 20)));
            menuReturned = true;
        });
        QTimer::singleShot(20000, &window, [] { QCoreApplication::exit(3); });
        const int result = QApplication::exec();
        // The last window's close may have posted a quit too: it must not end the next round's loop.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(closedAfterMenu) << "the close waited for the menu's loop";
        EXPECT_TRUE(owner.isNull());
        if (result != 0 || !closedAfterMenu || !owner.isNull()) return;
        std::printf("closed in order\n");
    }
}

// One child process per signal runs that signal's rounds: a process start per round cost the
// program most of its time.
TEST(SignalCloserTest, EachStopSignalClosesInOrderWhileAMenuIsOpen) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    struct Case {
        int signal;
        int rounds;
    };
    for (const Case c : {Case{SIGTERM, 20}, Case{SIGHUP, 3}, Case{SIGINT, 3}}) {
        SCOPED_TRACE("signal " + std::to_string(c.signal));
        const std::string command = std::string(kChildVariable) + "=" + std::to_string(c.signal) + " " +
                                    kRoundsVariable + "=" + std::to_string(c.rounds) + " '" + self +
                                    "' --gtest_filter=SignalCloserChild.* 2>&1";
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, child)) out += buffer;
        const int status = ::pclose(child);
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        int closed = 0;
        for (std::size_t at = out.find("closed in order"); at != std::string::npos;
             at = out.find("closed in order", at + 1)) {
            ++closed;
        }
        EXPECT_EQ(closed, c.rounds) << out;
    }
}

} // namespace
