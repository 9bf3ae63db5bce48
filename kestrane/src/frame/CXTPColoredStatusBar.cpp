/*
 * SetIndicators rebuilds the panes, and the text, width and colour setters then act on the label
 * found by its id. A label that survives a rebuild is the same object, so its colour and fixed
 * width carry over along with its text.
 */
#include "kestrane/src/frame/CXTPColoredStatusBar.h"

#include <QFontMetrics>
#include <QLabel>

CXTPColoredStatusBar::CXTPColoredStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void CXTPColoredStatusBar::SetIndicators(const std::vector<std::uint32_t>& ids) {
    std::map<std::uint32_t, QLabel*> kept;
    for (auto& [id, label] : panes_) {
        // removeWidget hides the label without deleting it, so each one is either kept or deleted
        // here. Going from 0, 5, 7 to 0, 7, 9 keeps 0 and 7, deletes 5 and later creates 9.
        removeWidget(label);
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) kept[id] = label;
        else delete label;
    }
    panes_.clear();
    ids_ = ids;
    for (std::uint32_t id : ids) {
        QLabel* label = kept.count(id) ? kept[id] : new QLabel(this);
        label->setObjectName(QString::number(id));
        panes_[id] = label;
        if (id == 0) {
            addWidget(label, 1);
        } else {
            label->setFrameShape(QFrame::StyledPanel);
            label->setFrameShadow(QFrame::Sunken);
            addPermanentWidget(label);
        }
        // Needed for reused labels, which removeWidget has hidden.
        label->show();
    }
}

QLabel* CXTPColoredStatusBar::Pane(std::uint32_t id) const {
    const auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second;
}

void CXTPColoredStatusBar::SetPaneText(std::uint32_t id, const QString& text) {
    if (QLabel* pane = Pane(id)) pane->setText(text);
}

void CXTPColoredStatusBar::SetPaneWidth(std::uint32_t id, int width) {
    // The given width is for the text alone: with a frame of 1 and no margin, 40 becomes 48.
    if (QLabel* pane = Pane(id)) pane->setFixedWidth(width + 2 * pane->frameWidth() + 2 * pane->margin() + 6);
}

void CXTPColoredStatusBar::SetPaneTextColor(std::uint32_t id, const QColor& color) {
    QLabel* pane = Pane(id);
    if (!pane) return;
    QPalette palette = pane->palette();
    palette.setColor(QPalette::WindowText, color);
    pane->setPalette(palette);
}

QString CXTPColoredStatusBar::PaneText(std::uint32_t id) const {
    QLabel* pane = Pane(id);
    return pane ? pane->text() : QString();
}

int CXTPColoredStatusBar::TextWidth(const QString& text) const { return QFontMetrics(font()).horizontalAdvance(text); }
