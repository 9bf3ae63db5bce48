#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class CPropGridDlgListener;

namespace platform::propgrid {
class PropertyGrid;
class PropertyGridItem;
}

// The base of the small editors that cover an item's value area. The object exists from the item's
// construction and only stores what it is told; its controls are made when the item's row is first
// shown (Create), after which setters act on them too. Its controls are reached by click or through
// the grid's keyboard walk; Esc hands the keyboard back to the grid's rows.
class CPropGridDlg : public QWidget {
public:
    // followed: the item whose row the editor stays on; the grid places every editor on its row
    // after each change of the layout, so nothing more is needed to follow it.
    explicit CPropGridDlg(platform::propgrid::PropertyGridItem* followed = nullptr);

    void SetListener(CPropGridDlgListener* listener) { listener_ = listener; }
    bool IsInitialised() const { return initialised_; }
    platform::propgrid::PropertyGridItem* GetFollowedItem() const { return followed_; }
    // The grid the editor was made in (null before).
    platform::propgrid::PropertyGrid* GetGrid() const;

    // The item's row placement: made on the first call with a rectangle, then moved onto it and
    // shown; hidden without one.
    void PlaceOn(platform::propgrid::PropertyGridItem& item, const QRect* valueRect);

protected:
    // Makes the controls from what is stored; the editor counts as initialised afterwards.
    virtual void OnInitDialog() = 0;
    // Places the controls for the current size.
    virtual void LayoutControls() {}
    // Editors that paint a background use the grid's value colour.
    void SetPaintsBackground(bool paints) { paintsBackground_ = paints; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    CPropGridDlgListener* listener_ = nullptr;

private:
    void Create(platform::propgrid::PropertyGrid* grid);

    platform::propgrid::PropertyGridItem* followed_;
    QPointer<QWidget> grid_;
    QColor background_;
    bool paintsBackground_ = true;
    bool initialised_ = false;
};
