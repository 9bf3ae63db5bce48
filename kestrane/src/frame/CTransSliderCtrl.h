#pragma once

#include <QSlider>

// The replay slider: a position update moves the thumb only while it is tracking, so that a drag
// by the user is not overwritten. Its channel is painted with the command bar's gradient while
// its bar is docked and plainly while the bar floats.
class CTransSliderCtrl : public QSlider {
    Q_OBJECT
public:
    // Trackbar notification codes passed on with scrolled().
    static constexpr int kThumbTrack = 5;
    static constexpr int kEndTrack = 8;

    explicit CTransSliderCtrl(QWidget* parent = nullptr);

    void SetPos(int position);
    void SetTracking(bool tracking) { tracking_ = tracking; }
    bool IsTracking() const { return tracking_; }
    // The mouse holds the thumb or a navigation key is down on the slider.
    bool IsHeld() const { return isSliderDown() || keysDown_ > 0; }
    // Whether the bar it sits on floats (as last painted).
    bool IsOnFloatingBar() const;

signals:
    // The user moved the slider: kThumbTrack while dragging, kEndTrack when a move ended.
    void scrolled(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool tracking_ = true;
    bool stepPending_ = false; // a key or page step waits for its value to change
    int keysDown_ = 0;
};
