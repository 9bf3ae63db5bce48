#include "kestrane/src/options/CLengthSpinBox.h"

#include <algorithm>

namespace {
// More digits than any length needs; longer input is refused as typed.
constexpr int kMaxDigits = 6;
} // namespace

CLengthSpinBox::CLengthSpinBox(QWidget* parent) : QSpinBox(parent) {}

QValidator::State CLengthSpinBox::validate(QString& input, int&) const {
    const QString digits = input.trimmed();
    if (digits.size() > kMaxDigits) return QValidator::Invalid;
    for (const QChar c : digits)
        if (!c.isDigit()) return QValidator::Invalid;
    // Empty counts as 0 and settles at the minimum.
    return QValidator::Acceptable;
}

int CLengthSpinBox::valueFromText(const QString& text) const {
    bool ok = false;
    const int typed = text.trimmed().toInt(&ok);
    return std::clamp(ok ? typed : 0, minimum(), maximum());
}
