// A stop signal while a menu runs its own event loop: the menu is ended, and the window is closed
// (and what owns the menu destroyed) only once that loop has returned. Each run is a child process
// of this test program that signals itself.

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

// The child: a window whose part owns a menu on the stack; the signal comes while the menu is open.
TEST(SignalCloserChild, AMenuIsOpenWhenTheStopSignalComes) {
    const char* signalText = std::getenv(kChildVariable);
    if (!signalText) GTEST_SKIP() << "run by SignalCloserTest only";
    const int signal = std::atoi(signalText);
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
    QTimer::singleShot(20, [&] {
        QTimer::singleShot(100, [signal] { ::kill(::getpid(), signal); });
        QMenu menu(owner);
        menu.addAction(QStringLiteral("Export"));
        menu.exec(window.mapToGlobal(QPoint(20, 20)));
        menuReturned = true;
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    const int result = QApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(closedAfterMenu) << "the close waited for the menu's loop";
    EXPECT_TRUE(owner.isNull());
    std::printf("closed in order\n");
}

TEST(SignalCloserTest, EachStopSignalClosesInOrderWhileAMenuIsOpen) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    struct Case {
        int signal;
        int runs;
    };
    for (const Case c : {Case{SIGTERM, 20}, Case{SIGHUP, 3}, Case{SIGINT, 3}}) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE("signal " + std::to_string(c.signal) + " run " + std::to_string(run));
            const std::string command = std::string(kChildVariable) + "=" + std::to_string(c.signal) + " '" +
                                        self + "' --gtest_filter=SignalCloserChild.* 2>&1";
            FILE* child = ::popen(command.c_str(), "r");
            ASSERT_NE(child, nullptr);
            std::string out;
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, child)) out += buffer;
            const int status = ::pclose(child);
            ASSERT_TRUE(WIFEXITED(status)) << out;
            EXPECT_EQ(WEXITSTATUS(status), 0) << out;
            EXPECT_NE(out.find("closed in order"), std::string::npos) << out;
        }
    }
}

} // namespace
