/*
 * Draws a grid of channel cells with check boxes and turns mouse and key input into toggles. The
 * cells, their marks, the focus cell and the geometry are kept in the model; this widget measures
 * text, paints and passes input on. Loading a plan fills the model and then fits the widget's size
 * to it. A click or the space key ends in ToggleCell, which announces the change, applies it to
 * the model and repaints that cell.
 */
#include "kestrane/src/channels/CChannelSelector.h"

#include "kestrane/src/bbc/BBCManager.h"

#include <QKeyEvent>

#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

// The catalogue is held by reference and must outlive the widget.
CChannelSelector::CChannelSelector(const BBCManager& catalogue, QWidget* parent)
    : QWidget(parent), catalogue_(catalogue) {
    setFocusPolicy(Qt::StrongFocus);
    // The scale is relative to 96 dpi, so a 144 dpi screen gives 1.5.
    model_.SetScale(static_cast<float>(logicalDpiX()) / 96.0f, static_cast<float>(logicalDpiY()) / 96.0f);
}

void CChannelSelector::SetChannelPlan(const BBCChannelPlan& plan) {
    model_.SetChannelPlan(catalogue_, plan);
    ResizeToFit();
}

bool CChannelSelector::LoadChannels(const std::wstring& planId, const std::wstring& bandId,
                                    const std::wstring* selectionPlanId) {
    // The result is only handed back to the caller; the resize and repaint happen whether or not
    // it is true.
    const bool known = model_.LoadChannels(catalogue_, planId, bandId, selectionPlanId);
    ResizeToFit();
    update();
    return known;
}

void CChannelSelector::SelectPlanChannels(const std::wstring* planId) {
    model_.SelectPlanChannels(catalogue_, catalogue_.IsSlaveSession(), planId);
    update();
}

void CChannelSelector::SetReadOnly(bool locked) {
    if (locked == model_.IsReadOnly()) return;
    model_.SetReadOnly(locked);
    update();
}

// The widest name must reach the model before FitSize is asked, since the label width is measured
// here with the widget's font.
void CChannelSelector::ResizeToFit() {
    int widest = 0;
    for (int i = 0; i < model_.GetCellCount(); ++i) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromStdWString(model_.GetCell(i).name)));
    }
    model_.SetLabelWidth(widest);
    int width = 0, height = 0;
    model_.FitSize(width, height);
    // A width of zero leaves the widget at its present size.
    if (width > 0) setFixedSize(width, height);
}

QSize CChannelSelector::sizeHint() const {
    int width = 0, height = 0;
    model_.FitSize(width, height);
    return {width, height};
}

QRect CChannelSelector::CellRect(int cell) const {
    const ChannelSelectorModel::Rect r = model_.CellRect(cell);
    // The model's right and bottom edges lie just outside the cell, while a QRect made from two
    // points includes both. Left 10 and right 30 thus become pixels 10 to 29, 20 wide.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

void CChannelSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    const QPalette& p = palette();
    painter.fillRect(rect(), p.color(QPalette::Light));
    const QColor cellBack = enabled ? p.color(QPalette::Button) : p.color(QPalette::Mid);
    for (int i = 0; i < model_.GetCellCount(); ++i) {
        const bool checked = model_.ShowsChecked(i);
        const QRect cell = CellRect(i);
        painter.fillRect(cell, cellBack);
        QColor text = checked ? p.color(QPalette::WindowText) : p.color(QPalette::Shadow);
        // Being disabled overrides the checked and unchecked colours.
        if (!enabled) text = p.color(QPalette::Light);
        painter.setPen(text);
        painter.drawText(cell, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                         QString::fromStdWString(model_.GetCell(i).name));
        if (i == model_.GetFocusCell() && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = cell;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        const ChannelSelectorModel::Rect b = model_.CheckBoxRect(i);
        QStyleOptionButton box;
        box.initFrom(this);
        box.rect = QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1));
        // The flag is added to the state that initFrom took from the widget, so the enabled look
        // is kept.
        box.state |= checked ? QStyle::State_On : QStyle::State_Off;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);
    }
}

void CChannelSelector::ToggleCell(int cell) {
    // Checked before the signal, so the owner never hears of a toggle that is refused.
    if (!model_.CanToggle() || cell < 0 || cell >= model_.GetCellCount()) return;
    emit aboutToToggle(cell);
    model_.Toggle(cell);
    update(CellRect(cell));
}

void CChannelSelector::Click(const QPoint& at) {
    const int cell = model_.HitTest(at.x(), at.y());
    if (cell < 0) return;
    ToggleCell(cell);
    // The focus cell moves even when ToggleCell refused the change. Both the old and the new cell
    // are repainted, as the focus frame leaves one and enters the other.
    if (isEnabled()) {
        setFocus(Qt::MouseFocusReason);
        const int old = model_.GetFocusCell();
        model_.SetFocusCell(cell);
        update(CellRect(old));
        update(CellRect(cell));
    }
}

void CChannelSelector::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) Click(event->position().toPoint());
}

// A double click counts as a second click.
void CChannelSelector::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press. The base handler is not called, because it
    // would forward to mousePressEvent and toggle the cell again.
    if (event->button() == Qt::LeftButton) Click(event->position().toPoint());
}

void CChannelSelector::MoveFocus(int step) {
    const int old = model_.GetFocusCell();
    // Nothing is repainted when the model refuses the step or the focus cell stays the same.
    if (!model_.MoveFocus(step) || old == model_.GetFocusCell()) return;
    update(CellRect(old));
    update(CellRect(model_.GetFocusCell()));
}

void CChannelSelector::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        if (model_.GetFocusCell() < model_.GetCellCount()) ToggleCell(model_.GetFocusCell());
        break;
    case Qt::Key_Left:
    case Qt::Key_Up: MoveFocus(-1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: MoveFocus(1); break;
    // Returns before accept, so keys not used here can travel on to the parent widget.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CChannelSelector::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus frame is drawn only while the widget has focus, so gaining or losing it needs a
    // repaint.
    update();
}

void CChannelSelector::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
