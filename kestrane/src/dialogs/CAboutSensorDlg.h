#pragma once

#include <QDialog>

#include <string>

class AboutSensorInfo;
class Orvex;
class QTextEdit;

// The sensor's details (dialog 164): string 350 and the library's text, or string 428 when the
// library has none.
class CAboutSensorDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kText = 1156 };

    CAboutSensorDlg(Orvex* orvex, QWidget* parent);

    QTextEdit* TextControl() const { return text_; }

private:
    QTextEdit* text_;
};

// The text shown for an object from Orvex::getSensorInfo (null: none); the object is released.
std::wstring SensorInfoText(AboutSensorInfo* info);
