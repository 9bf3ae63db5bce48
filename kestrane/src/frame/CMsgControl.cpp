/*
 * Shows one word-wrapped text on a themed background and repaints from within SetText, so the text
 * appears even if the caller then keeps the event loop busy.
 */
#include "kestrane/src/frame/CMsgControl.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UIUtilities.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

CMsgControl::CMsgControl(QWidget* parent) : QWidget(parent), text_(new QLabel(this)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(GetThemeColor(2)));
    setPalette(palette);
    text_->setObjectName(QString::number(kText));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(text_);
}

void CMsgControl::SetText(std::uint32_t id) {
    text_->setText(QString::fromStdWString(LoadResString(id)));
    update();
    // Lets the repaint run now with user input held back; timers and posted events still run, so
    // their handlers can execute inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString CMsgControl::Text() const { return text_->text(); }
