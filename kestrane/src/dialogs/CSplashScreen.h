#pragma once

#include <QDialog>
#include <QPixmap>

// The splash window (template 152): its picture (bitmap 869 instead of 152 when the LOCP link is
// available) with one pixel of border, centred on the screen. Enter and Escape do nothing.
class CSplashScreen : public QDialog {
    Q_OBJECT
public:
    enum : int { kPicture = 1079 };

    explicit CSplashScreen(bool locpAvailable);

    const QPixmap& Picture() const { return picture_; }

public slots:
    void accept() override {}
    void reject() override {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};
