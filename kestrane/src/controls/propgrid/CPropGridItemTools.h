#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgItem.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgTools.h"

// An item whose value area holds the five marker tools; a tool click reports kPgnMarkerTool0 + its index.
class CPropGridItemTools : public CPropGridDlgItem<CPropGridDlgTools> {
public:
    explicit CPropGridItemTools(std::uint32_t captionId, bool followItem = false);
    explicit CPropGridItemTools(const std::wstring& caption, bool followItem = false);

    void OnDlgButton(std::uint32_t code) override;
};
