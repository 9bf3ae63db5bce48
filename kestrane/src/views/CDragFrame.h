#pragma once

#include "kestrane/src/views/GraphGrid.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace plots {
class CGraphWnd;
}

namespace views {

// The two-pixel insertion bar beside the drop target, blinking black and white.
class CBlinkFrame : public QWidget {
    Q_OBJECT
public:
    explicit CBlinkFrame(QWidget* parent);
    bool Toggle() const { return toggle_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer blink_;
    bool toggle_ = true;
};

// The translucent picture of the dragged graph that follows the cursor inside the view, with the
// insertion bar at the drop target.
class CDragFrame : public QLabel {
    Q_OBJECT
public:
    explicit CDragFrame(QWidget* canvas);

    // Remembers the graph and where it was grabbed (canvas coordinates); the picture is taken once.
    void Begin(plots::CGraphWnd* graph, QPoint grabOffset);
    // Shows the picture under the cursor and the bar beside the target.
    void MoveTo(QPoint cursor, GridRect target, int targetIndex, bool before, int margin);
    void Hide();
    bool IsVisible() const { return shown_; }
    int Target() const { return target_; }
    bool Before() const { return before_; }
    plots::CGraphWnd* Graph() const { return graph_; }
    CBlinkFrame* Bar() const { return bar_; }
    void End();

private:
    QPointer<plots::CGraphWnd> graph_;
    QPoint grab_;
    int target_ = -1;
    bool before_ = false;
    bool shown_ = false;
    CBlinkFrame* bar_;
};

} // namespace views
