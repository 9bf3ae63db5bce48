#pragma once

#include "kestrane/src/controls/ToolImageList.h"
#include "kestrane/src/controls/ToolStripModel.h"
#include "platform/ui/WindowTimers.h"

#include <QColor>
#include <QWidget>

#include <cstdint>

// A strip of small image buttons (the tools of graph windows and of the marker item) with hot
// tracking, tooltips and, if asked, auto-repeat while held. A click posts the notify message to the
// parent window with wParam = the button's image index and lParam = 0.
class CToolCtrl : public QWidget {
public:
    static constexpr std::uint32_t kRepeatTimer = 1000;
    static constexpr int kRepeatMs = 200;

    // Without a scheduler the repeat timer runs on the event loop.
    explicit CToolCtrl(QWidget* parent = nullptr, platform::TimerScheduler* scheduler = nullptr);

    void SetButtonMetrics(int width, int height, int border, int margin);
    // The images from bitmaps of the language module (the disabled one may be 0), as wide as the
    // buttons; the tooltip string id of each image. False when the normal bitmap is missing.
    bool Init(std::uint32_t normalBitmap, std::uint32_t disabledBitmap, int count, const std::uint32_t* stringIds,
              bool rightAligned, std::uint32_t notifyMessage, bool autoRepeat);
    bool Init(const QImage& normal, const QImage* disabled, int count, const std::uint32_t* stringIds, bool rightAligned,
              std::uint32_t notifyMessage, bool autoRepeat);
    // Appends buttons showing these images; without flags they are enabled.
    void AddButtons(int count, const int* images, const bool* enabled = nullptr);
    void SetButtonStringId(int image, std::uint32_t id);
    void SetButton(int pos, int image, bool enabled);
    void EnableButton(int pos, bool enabled);
    void SetPushed(int pos, bool pushed);
    void SetBkColor(const QColor& colour, bool redraw);
    // A locked strip ignores clicks (hot tracking and tooltips stay).
    void SetLocked(bool locked);

    const ToolStripModel& Model() const { return model_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Apply(const ToolStripModel::Effects& fx);
    void Post(int image);

    ToolStripModel model_;
    ToolImageList normal_;
    ToolImageList disabled_;
    QColor background_;
    std::uint32_t notifyMessage_ = 0;
    platform::WindowTimers timers_;
};
