#pragma once

#include "kestrane/src/plots/tests/FakeGraphEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plots::testing {

// One application for the whole program, gone before the program's own exit runs.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[12] = "plots_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Pictures go beside the test output so a person can look at them.
inline void SaveScreen(const QImage& image, const char* name) {
    const QString dir = QStringLiteral(KESTRANE_SCREENS_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
}

inline QColor QColour(std::uint32_t colorRef) {
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

inline bool Near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

// Topmost row of a colour in a pixel column between two rows; -1 when absent.
inline int TopmostOf(const QImage& image, int x, QColor colour, int top, int bottom) {
    for (int y = std::max(0, top); y <= std::min(bottom, image.height() - 1); ++y)
        if (Near(image.pixelColor(x, y), colour))
            return y;
    return -1;
}

// Runs the event loop until the condition holds or the deadline passes.
inline bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace plots::testing
