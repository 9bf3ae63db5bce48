/*
 * Paints a label in two stored colours: both setters save theirs and have Apply rebuild the
 * palette.
 */
#include "kestrane/src/snapshot/CColorStatic.h"

#include <QPalette>

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), background_(palette().color(QPalette::Button)) {
    // A QLabel does not fill its background by default, and the Window colour would stay unseen.
    setAutoFillBackground(true);
    Apply();
}

void CColorStatic::SetBackgroundColor(const QColor& color) {
    background_ = color;
    Apply();
}

void CColorStatic::SetTextColor(const QColor& color) {
    text_ = color;
    Apply();
}

void CColorStatic::Apply() {
    QPalette p = palette();
    p.setColor(QPalette::Window, background_);
    p.setColor(QPalette::WindowText, text_);
    setPalette(p);
    update();
}
