/*
 * Hands the entries and the first selection to a drop-down editor and turns its callback into the
 * state-changed report.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

CPropGridItemCombo::CPropGridItemCombo(std::uint32_t captionId, int selection, const std::vector<std::wstring>& entries)
    : CPropGridItemCombo(LoadResString(captionId), selection, entries) {}

CPropGridItemCombo::CPropGridItemCombo(const std::wstring& caption, int selection,
                                       const std::vector<std::wstring>& entries)
    : CPropGridDlgItem(caption, new CPropGridDlgCombo(entries, selection)) {}

// The index is left out of the report, so a listener has to ask GetCurSel for it.
void CPropGridItemCombo::OnDlgSelChange(int) {
    Notify(controls::kPgnStateChanged);
}
