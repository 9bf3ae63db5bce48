/*
 * Wraps the marker tool editor as a property item and passes on its codes as reports.
 */
#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"

#include "kestrane/src/core/ResourceText.h"

CPropGridItemTools::CPropGridItemTools(std::uint32_t captionId, bool followItem)
    : CPropGridItemTools(LoadResString(captionId), followItem) {}

CPropGridItemTools::CPropGridItemTools(const std::wstring& caption, bool followItem)
    : CPropGridDlgItem(caption, new CPropGridDlgTools(followItem ? this : nullptr)) {}

void CPropGridItemTools::OnDlgButton(std::uint32_t code) {
    // Passed on unchanged, so the editor has to send finished report codes.
    Notify(code);
}
