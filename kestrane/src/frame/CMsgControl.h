#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;

// The small box in the spectrum control pane that says what the console is doing (text 1229),
// stretched over the pane with the same margin on every side.
class CMsgControl : public QWidget {
    Q_OBJECT
public:
    enum : int { kText = 1229 };

    explicit CMsgControl(QWidget* parent);
    // Shows a text of the language module at once.
    void SetText(std::uint32_t id);
    QString Text() const;

private:
    QLabel* text_;
};
