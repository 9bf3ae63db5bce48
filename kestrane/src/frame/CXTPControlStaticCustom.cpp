/*
 * Shows a caption through a label that the action owns, and changes the label's fixed width only
 * when the measured text width differs from the last one.
 */
#include "kestrane/src/frame/CXTPControlStaticCustom.h"

#include <QFontMetrics>
#include <QLabel>

CXTPControlStaticCustom::CXTPControlStaticCustom(int id, QObject* parent)
    : QWidgetAction(parent), id_(id), label_(new QLabel) {
    label_->setObjectName(QString::number(id));
    label_->setAlignment(Qt::AlignCenter);
    setDefaultWidget(label_);
}

void CXTPControlStaticCustom::SetCaption(const QString& text) {
    const int tab = text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? text : text.left(tab);
    // "Play\tF5" gives the caption "Play" and the shortcut "F5"; a later text without a tab leaves
    // that shortcut in place.
    if (tab >= 0) shortcut_ = text.mid(tab + 1);
    if (caption == caption_) return;
    caption_ = caption;
    label_->setText(caption_);
    const int width = QFontMetrics(label_->font()).horizontalAdvance(caption_);
    if (width == lastWidth_) {
        ++repaints_;
        label_->update();
        return;
    }
    lastWidth_ = width;
    ++relayouts_;
    label_->setFixedWidth(width + 4);
}
