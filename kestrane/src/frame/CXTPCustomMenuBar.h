#pragma once

#include <QLinearGradient>
#include <QMenuBar>

// The main frame's menu bar on a horizontal gradient of the theme (its light colour on the left to
// its main colour on the right); the view tabs' header continues the same gradient below it.
class CXTPCustomMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit CXTPCustomMenuBar(QWidget* parent = nullptr);

    // The gradient over x from left to right (in the caller's coordinates).
    static QLinearGradient HeaderGradient(int left, int right);

protected:
    void paintEvent(QPaintEvent* event) override;
};
