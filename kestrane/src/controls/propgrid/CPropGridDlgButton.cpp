/*
 * Covers a value with up to two push buttons. Both are made in OnInitDialog whatever the texts
 * are, and Apply hides those without text, so a later SetButtonTexts can bring one back without
 * making it. Texts and flags are stored until the buttons exist. A click passes the button's
 * control id to the listener.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlgButton.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"

#include <QPushButton>

CPropGridDlgButton::CPropGridDlgButton(platform::propgrid::PropertyGridItem* followed) : CPropGridDlg(followed) {}

void CPropGridDlgButton::OnInitDialog() {
    const int ids[2] = {controls::kIdButton1, controls::kIdButton2};
    for (int i = 0; i < 2; ++i) {
        buttons_[i] = new QPushButton(this);
        buttons_[i]->setObjectName(QString::number(ids[i]));
        const std::uint32_t id = static_cast<std::uint32_t>(ids[i]);
        connect(buttons_[i], &QPushButton::clicked, this, [this, id]() {
            if (listener_) listener_->OnDlgButton(id);
        });
    }
    setFocusProxy(buttons_[0]);
    Apply();
}

void CPropGridDlgButton::Apply() {
    for (int i = 0; i < 2; ++i) {
        if (!buttons_[i]) continue;
        buttons_[i]->setText(QString::fromStdWString(texts_[i]));
        buttons_[i]->setVisible(!texts_[i].empty());
        buttons_[i]->setEnabled(enabled_ && !readOnly_);
    }
    // A hidden button cannot take the focus, so with an empty first text the focus goes to button
    // 2.
    if (buttons_[0] && buttons_[1]) setFocusProxy(texts_[0].empty() ? buttons_[1] : buttons_[0]);
}

void CPropGridDlgButton::LayoutControls() {
    if (!buttons_[0] || !buttons_[1]) return;
    const int h = std::max(height() - 2, 0);
    // Only the second text decides the arrangement: in an area 200 pixels wide, two buttons start
    // at 0 and 140, and button 1 alone starts at 140.
    if (!texts_[1].empty()) {
        buttons_[0]->setGeometry(0, 1, kButtonWidth, h);
        buttons_[1]->setGeometry(width() - kButtonWidth, 1, kButtonWidth, h);
    } else {
        buttons_[0]->setGeometry(width() - kButtonWidth, 1, kButtonWidth, h);
    }
}

void CPropGridDlgButton::SetButtonTexts(const std::wstring& first, const std::wstring& second) {
    texts_[0] = first;
    texts_[1] = second;
    if (IsInitialised()) {
        Apply();
        // A second text that appears or goes moves button 1 between left and right without any
        // resize, so the layout has to be run here.
        LayoutControls();
    }
}

void CPropGridDlgButton::EnableButtons(bool enabled) {
    enabled_ = enabled;
    if (IsInitialised()) Apply();
}

void CPropGridDlgButton::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (IsInitialised()) Apply();
}

QPushButton* CPropGridDlgButton::GetButton(int id) const {
    if (id == controls::kIdButton1) return buttons_[0];
    if (id == controls::kIdButton2) return buttons_[1];
    return nullptr;
}
