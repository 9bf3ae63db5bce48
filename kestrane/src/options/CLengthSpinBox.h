#pragma once

#include <QSpinBox>

// A spin box that takes any whole number typed into it and settles it within its range, so
// that typing 75 into a box of 1 to 60 shows 60 rather than refusing the 5.
class CLengthSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CLengthSpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};
