#pragma once

#include <QDialog>

class QTextEdit;

// The about box (template 100): the program's version, its texts (a third paragraph while Shift
// is held as it opens) and a notice in red, on white.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kVersion = 1112, kNotice = 1115, kText = 1116 };

    // shiftHeld: null reads the keyboard.
    explicit CAboutDlg(QWidget* parent, const bool* shiftHeld = nullptr);

    QTextEdit* TextControl() const { return text_; }

private:
    QTextEdit* text_;
};
