#pragma once

#include <QColor>
#include <QLabel>

// Static text in colours of its own: the background starts as the button face, the text black.
class CColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit CColorStatic(const QString& text = {}, QWidget* parent = nullptr);

    void SetBackgroundColor(const QColor& color);
    void SetTextColor(const QColor& color);
    QColor BackgroundColor() const { return background_; }
    QColor TextColor() const { return text_; }

private:
    void Apply();

    QColor background_;
    QColor text_ = Qt::black;
};
