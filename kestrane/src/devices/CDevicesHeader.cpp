/*
 * Sizes and paints the header of the devices list, leaving just the section frame to the style.
 * SetSortMarks stores the two marked sections and their directions, which the painting reads back
 * through Mark and SectionText. sizeHint repeats the text width that paintSection uses, so the
 * insets in both have to change together. In mode 0 a move that touches the front position is
 * undone as soon as it is reported.
 */
#include "kestrane/src/devices/CDevicesHeader.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

namespace {

constexpr int kArrowWidth = 10;
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;

} // namespace

CDevicesHeader::CDevicesHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    connect(this, &QHeaderView::sectionMoved, this, &CDevicesHeader::KeepFirstSection);
    // A narrower section wraps its title onto more lines, so a resize has the layout ask for the
    // height again.
    connect(this, &QHeaderView::sectionResized, this, [this] { updateGeometry(); });
}

void CDevicesHeader::SetSortMarks(int primary, bool primaryAscending, int secondary, bool secondaryAscending) {
    keys_[0] = primary;
    keys_[1] = secondary;
    ascending_[0] = primaryAscending;
    ascending_[1] = secondaryAscending;
    updateGeometry();
    viewport()->update();
}

void CDevicesHeader::SetMode(int mode) {
    mode_ = mode;
    // Tree mode: the first column carries the tree and stays in front.
    setFirstSectionMovable(mode != 0);
}

QString CDevicesHeader::Mark(int logical) const {
    // Tested first, so a section that holds both keys shows the primary mark alone.
    if (logical == keys_[0]) return QStringLiteral("'");
    if (logical == keys_[1]) return QStringLiteral("\"");
    return {};
}

QString CDevicesHeader::SectionText(int logical) const {
    const QString title = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    const QString mark = Mark(logical);
    return mark.isEmpty() ? title : title + QLatin1Char(' ') + mark;
}

QSize CDevicesHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (!model()) return size;
    int tallest = fontMetrics().height();
    for (int i = 0; i < count(); ++i) {
        if (isSectionHidden(i)) continue;
        // Measured with the mark the longest way ("_" and the mark), as the painting may add it.
        const QString title = model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral("_'");
        // The 16 pixels are the side insets and the arrow strip of paintSection: a section of 100
        // leaves 84 for text (100 - 3 - 3 - 10). The floor of 10 keeps the width positive for very
        // narrow sections.
        const int width = std::max(sectionSize(i) - 3 - 13, 10);
        tallest = std::max(tallest, fontMetrics().boundingRect(QRect(0, 0, width, 1000), kTextFlags, title).height());
    }
    size.setHeight(tallest + 4 + 4);
    return size;
}

void CDevicesHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logical;
    // Text and sort indicator are blanked so that the style does not draw its own under the ones
    // painted below.
    option.text.clear();
    option.sortIndicator = QStyleOptionHeader::None;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    QRect area = rect.adjusted(3, 1, -3, -3);
    const QString mark = Mark(logical);
    if (!mark.isEmpty()) {
        area.setRight(area.right() - kArrowWidth);
        const bool ascending = logical == keys_[0] ? ascending_[0] : ascending_[1];
        // The arrow stands in the strip just cut off: for a section from 0 to 99 the text ends at
        // 86 and the arrow spans 88 to 94.
        const int x = area.right() + 2, y = rect.bottom() - 14;
        QPolygon arrow;
        if (ascending) {
            arrow << QPoint(x, y + 6) << QPoint(x + 6, y + 6) << QPoint(x + 3, y);
        } else {
            arrow << QPoint(x, y) << QPoint(x + 6, y) << QPoint(x + 3, y + 6);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(arrow);
        painter->restore();
    }
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(area, kTextFlags, SectionText(logical));
    painter->restore();
}

void CDevicesHeader::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(logicalIndexAt(event->pos()), event->globalPos());
    event->accept();
}

void CDevicesHeader::KeepFirstSection(int logical, int oldVisual, int newVisual) {
    // The signal comes after the move, so it is undone by the reverse one: 2 to 0 is answered with
    // 0 to 2. That move emits sectionMoved again, and restoring_ stops the second call from
    // undoing it in turn.
    if (restoring_ || mode_ != 0 || (oldVisual != 0 && newVisual != 0)) return;
    // Nothing takes the tree's place in front, and the tree's column does not leave it.
    restoring_ = true;
    moveSection(newVisual, oldVisual);
    restoring_ = false;
    (void)logical;
}
