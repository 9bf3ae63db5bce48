#pragma once

#include <QHeaderView>

// The devices list's header: titles wrapped onto as many lines as the widest needs, the primary
// sort column marked "'" and the secondary '"' with an arrow for the direction; in tree mode the
// first column stays first. A right click asks the view for its column menu.
class CDevicesHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CDevicesHeader(QWidget* parent = nullptr);

    // Sections (logical indices) of the two keys and their directions; -1: none.
    void SetSortMarks(int primary, bool primaryAscending, int secondary, bool secondaryAscending);
    int PrimarySection() const { return keys_[0]; }
    int SecondarySection() const { return keys_[1]; }
    void SetMode(int mode);
    int Mode() const { return mode_; }
    // The text a section shows, mark included.
    QString SectionText(int logical) const;

    QSize sizeHint() const override;

signals:
    // A right click on a section (logical index), or outside every section (-1).
    void menuRequested(int logical, const QPoint& globalPos);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString Mark(int logical) const;
    void KeepFirstSection(int logical, int oldVisual, int newVisual);

    int keys_[2] = {-1, -1};
    bool ascending_[2] = {true, true};
    int mode_ = 0;
    bool restoring_ = false;
};
