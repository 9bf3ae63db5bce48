#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;

// The four-part IPv4 address control: each part takes 0 to 255; all parts empty is a blank
// address.
class CIpAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(const std::array<std::uint8_t, 4>& bytes);
    void ClearAddress();
    bool IsBlank() const;
    // Nothing when blank; parts left empty read as 0.
    std::optional<std::array<std::uint8_t, 4>> GetAddress() const;
    QLineEdit* Part(int index) const { return parts_[static_cast<std::size_t>(index)]; }

signals:
    void changed();

private:
    std::array<QLineEdit*, 4> parts_{};
};
