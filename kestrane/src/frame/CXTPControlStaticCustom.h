#pragma once

#include <QWidgetAction>

class QLabel;

// A text on the command bar (the replay time and size labels). A new text of the same width only
// repaints the bar; only a new width lays the bar out again, so texts that change every second
// do not re-lay the bar each time.
class CXTPControlStaticCustom : public QWidgetAction {
    Q_OBJECT
public:
    CXTPControlStaticCustom(int id, QObject* parent);

    // The part after the first tab becomes the shortcut text.
    void SetCaption(const QString& text);
    QString Caption() const { return caption_; }
    QString ShortcutText() const { return shortcut_; }
    QLabel* Label() const { return label_; }
    int Id() const { return id_; }
    // How often the bar was re-laid or only repainted for a new caption.
    int Relayouts() const { return relayouts_; }
    int Repaints() const { return repaints_; }

private:
    int id_;
    QLabel* label_;
    QString caption_;
    QString shortcut_;
    int lastWidth_ = 0;
    int relayouts_ = 0;
    int repaints_ = 0;
};
