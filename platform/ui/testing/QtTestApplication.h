#pragma once

// For GoogleTest programs that need Qt: one application object for the whole program (widgets
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise), gone before exit runs, its pool
// workers with it.
// Any source file of the program may include it: the environment is registered once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace platform::testing {

class QtTestApplication : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        // The application's end waits for its pool workers to finish, not to exit: one may still be
        // letting go of its thread record when exit's leak check runs. Let them go first.
        WaitUntilNoThreadNamed("Thread (pooled)", std::chrono::seconds(10));
    }

    // True when no thread of this process carries the name (kernel names hold 15 characters).
    static bool WaitUntilNoThreadNamed(const std::string& name, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!HasThreadNamed(name)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static bool HasThreadNamed(const std::string& name) {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            // A thread that ended between the listing and the read has no name left to match.
            if (std::getline(comm, line) && line == name) return true;
        }
        return false;
    }

private:
    int argc_ = 1;
    char name_[8] = "qttest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline const ::testing::Environment* const kQtTestApplication =
    ::testing::AddGlobalTestEnvironment(new QtTestApplication);

// Writes a picture under the build's screens folder (a compile definition of the test program)
// so a person can look at it; true when written.
inline bool SaveScreen(const QImage& image, const QString& name) {
#ifdef KESTRANE_SCREENS_DIR
    const QString dir = QStringLiteral(KESTRANE_SCREENS_DIR);
    QDir().mkpath(dir);
    return image.save(dir + "/" + name + ".png");
#else
    (void)image;
    (void)name;
    return false;
#endif
}

} // namespace platform::testing
