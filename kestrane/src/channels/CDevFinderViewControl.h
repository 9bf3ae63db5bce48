#pragma once

#include <QWidget>

class CDevFinderView;
class QPushButton;

// The device finder's control panel: stop following, restart the library's request, reset the
// readings.
class CDevFinderViewControl : public QWidget {
    Q_OBJECT
public:
    explicit CDevFinderViewControl(CDevFinderView& view, QWidget* parent = nullptr);

    // Stop and restart together.
    void EnableControls(bool enable);
    void EnableReset(bool enable);

    QPushButton* StopButton() const { return stop_; }
    QPushButton* RestartButton() const { return restart_; }
    QPushButton* ResetButton() const { return reset_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDevFinderView& view_;
    QPushButton* stop_;
    QPushButton* restart_;
    QPushButton* reset_;
};
