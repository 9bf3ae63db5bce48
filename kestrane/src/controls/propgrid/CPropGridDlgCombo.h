#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlg.h"

#include <QPointer>

#include <string>
#include <vector>

#include <QComboBox>

// A drop-down list over the value, holding a copy of the entries. A selection outside the entries
// becomes 0 when the list is made; a user's change of selection is stored and reported.
class CPropGridDlgCombo : public CPropGridDlg {
public:
    CPropGridDlgCombo(std::vector<std::wstring> entries, int selection,
                      platform::propgrid::PropertyGridItem* followed = nullptr);

    int GetSelection() const { return selection_; }
    // Stores the selection and shows it in the list (reports nothing); once the list exists, one
    // beyond the entries becomes 0, as it does when the list is made.
    void SetSelection(int selection);
    void SetReadOnly(bool readOnly);
    const std::vector<std::wstring>& GetEntries() const { return entries_; }
    QComboBox* GetList() const { return list_; }

protected:
    void OnInitDialog() override;
    void LayoutControls() override;

private:
    // The selection itself when an entry has it, else 0.
    int Valid(int selection) const;

    QPointer<QComboBox> list_;
    std::vector<std::wstring> entries_;
    int selection_;
    bool readOnly_ = false;
};
