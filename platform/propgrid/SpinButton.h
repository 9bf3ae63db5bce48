#pragma once

#include "platform/propgrid/SpinAcceleration.h"
#include "platform/ui/WindowTimers.h"

#include <QWidget>

namespace platform::propgrid {

// A pair of up and down arrows. Pressing one moves the position by one at once, and, while held,
// again after kFirstRepeatMs and then every kRepeatMs, by the acceleration table's increment; Up and
// Down keys move it by one. Each move is offered to OnDeltaPos first, which may take it instead.
class SpinButton : public QWidget {
public:
    static constexpr int kFirstRepeatMs = 400;
    static constexpr int kRepeatMs = 100;

    explicit SpinButton(QWidget* parent = nullptr, TimerScheduler* scheduler = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return pos_; }
    void SetAccel(std::vector<SpinAcceleration::Entry> entries) { accel_.Set(std::move(entries)); }
    // +1 while the up arrow is held, -1 for the down arrow, else 0.
    int HeldArrow() const { return held_; }

protected:
    // The position is to move by delta: true when taken here (the position then stays).
    virtual bool OnDeltaPos(int delta);
    virtual void OnArrowPressed() {}
    virtual void OnArrowReleased() {}

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Move(int delta);
    void Release();
    void OnTimer(std::uint32_t id);

    WindowTimers timers_;
    SpinAcceleration accel_;
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    int held_ = 0;
    int heldMs_ = 0;
};

} // namespace platform::propgrid
