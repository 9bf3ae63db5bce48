#pragma once

#include <QWidget>

// A label whose text (the window title) reads upward, centred vertically.
class CRotatedLabel : public QWidget {
    Q_OBJECT
public:
    explicit CRotatedLabel(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
