/*
 * Builds a check box item and turns the editor's callback into the state-changed report.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

CPropGridItemCheck::CPropGridItemCheck(std::uint32_t captionId, std::uint32_t textId, bool checked)
    : CPropGridItemCheck(LoadResString(captionId), LoadResString(textId), checked, false) {}

// followItem decides whether the editor is handed this item or null; the constructor from resource
// ids passes false.
CPropGridItemCheck::CPropGridItemCheck(const std::wstring& caption, const std::wstring& text, bool checked,
                                       bool followItem)
    : CPropGridDlgItem(caption, new CPropGridDlgCheck(followItem ? this : nullptr)) {
    dialog_->SetText(text);
    dialog_->SetCheck(checked);
}

// The state stays out of the report; a listener asks GetCheck.
void CPropGridItemCheck::OnDlgCheck(bool) {
    Notify(controls::kPgnStateChanged);
}
