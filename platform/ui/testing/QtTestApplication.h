#pragma once

// For GoogleTest programs that need Qt: one application object for the whole program (widgets
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise), gone before exit runs.
// Include in exactly one source file of the program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <memory>

namespace platform::testing {

class QtTestApplication : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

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
