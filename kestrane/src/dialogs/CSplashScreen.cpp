/*
 * Shows a borderless start-up picture above other windows. The constructor picks the bitmap and
 * fixes the window size from it, and each paint draws the kept picture over white.
 */
#include "kestrane/src/dialogs/CSplashScreen.h"

#include "kestrane/src/dialogs/DialogSupport.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CSplashScreen::CSplashScreen(bool locpAvailable)
    : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(ResText(res::kIdsSplashTitle));
    SetControlId(this, kPicture);
    picture_ = ResBitmap(locpAvailable ? res::kIdbSplashLocp : res::kIdbSplash);
    if (picture_.isNull() && locpAvailable) picture_ = ResBitmap(res::kIdbSplash);
    // Without any bitmap the window is still made, as a plain white 402 by 242 area.
    const QSize size = picture_.isNull() ? QSize(400, 240) : picture_.size();
    setFixedSize(size + QSize(2, 2));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Must follow setFixedSize, because rect() supplies the size being centred.
        move(area.center() - rect().center());
    }
}

void CSplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);
}
