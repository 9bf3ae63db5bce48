/*
 * Shows a fixed set of entries in a drop-down list and keeps the chosen index in selection_.
 * Before the list exists an index is stored unchecked; OnInitDialog passes it through Valid first.
 * A user's choice is stored before it is reported, so a listener that asks for the selection gets
 * the new one.
 */
#include "kestrane/src/controls/propgrid/CPropGridDlgCombo.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"

#include <QComboBox>

CPropGridDlgCombo::CPropGridDlgCombo(std::vector<std::wstring> entries, int selection,
                                     platform::propgrid::PropertyGridItem* followed)
    : CPropGridDlg(followed), entries_(std::move(entries)), selection_(selection) {}

void CPropGridDlgCombo::OnInitDialog() {
    list_ = new QComboBox(this);
    list_->setObjectName(QString::number(controls::kIdList));
    for (const auto& entry : entries_) list_->addItem(QString::fromStdWString(entry));
    selection_ = Valid(selection_);
    list_->setCurrentIndex(selection_);
    list_->setEnabled(!readOnly_);
    setFocusProxy(list_);
    connect(list_, &QComboBox::activated, this, [this](int index) {
        // activated is emitted even when the user picks the entry already shown; this keeps an
        // unchanged choice from being reported.
        if (index == selection_) return;
        selection_ = index;
        if (listener_) listener_->OnDlgSelChange(index);
    });
}

void CPropGridDlgCombo::LayoutControls() {
    if (list_) list_->setGeometry(0, 1, width(), list_->sizeHint().height());
}

int CPropGridDlgCombo::Valid(int selection) const {
    // With three entries, 2 stays 2, while 3 and -1 become 0.
    return selection < 0 || selection >= static_cast<int>(entries_.size()) ? 0 : selection;
}

void CPropGridDlgCombo::SetSelection(int selection) {
    // Once the list shows, it and the stored selection stay one: what it cannot show becomes 0 there too.
    selection_ = IsInitialised() ? Valid(selection) : selection;
    if (IsInitialised()) list_->setCurrentIndex(selection_);
}

void CPropGridDlgCombo::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (IsInitialised()) list_->setEnabled(!readOnly_);
}
