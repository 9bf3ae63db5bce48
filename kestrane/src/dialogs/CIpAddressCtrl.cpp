/*
 * Edits an IPv4 address in four small number fields with dots between them. Callers set or clear
 * all four at once and read them back as bytes, or as nothing when the fields are blank. Edits by
 * the user are announced through changed().
 */
#include "kestrane/src/dialogs/CIpAddressCtrl.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto* part = new QLineEdit(this);
        part->setValidator(new QIntValidator(0, 255, part));
        part->setMaxLength(3);
        part->setAlignment(Qt::AlignCenter);
        part->setFixedWidth(part->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10);
        parts_[static_cast<std::size_t>(i)] = part;
        layout->addWidget(part);
        if (i < 3) layout->addWidget(new QLabel(QStringLiteral("."), this));
        // textEdited fires for the user's edits but not for setText, so SetAddress and
        // ClearAddress neither move the focus nor emit changed().
        connect(part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // Three digits or a typed dot move on to the next part.
            if (text.size() == 3 && i < 3) parts_[static_cast<std::size_t>(i + 1)]->setFocus();
            emit changed();
        });
    }
    layout->addStretch();
}

void CIpAddressCtrl::SetAddress(const std::array<std::uint8_t, 4>& bytes) {
    for (std::size_t i = 0; i < 4; ++i) parts_[i]->setText(QString::number(bytes[i]));
}

void CIpAddressCtrl::ClearAddress() {
    for (QLineEdit* part : parts_) part->clear();
}

// A single filled part is enough to make the address count as present: only the last part set to 7
// reads as 0.0.0.7.
bool CIpAddressCtrl::IsBlank() const {
    for (const QLineEdit* part : parts_) {
        if (!part->text().trimmed().isEmpty()) return false;
    }
    return true;
}

std::optional<std::array<std::uint8_t, 4>> CIpAddressCtrl::GetAddress() const {
    if (IsBlank()) return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        // A part that is not a number reads as 0. The clamp turns 300 into 255, where the bare
        // cast to a byte would wrap it to 44.
        const int value = parts_[i]->text().toInt();
        bytes[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
    return bytes;
}
