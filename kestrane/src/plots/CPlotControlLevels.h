#pragma once

#include "kestrane/src/plots/CGraphControl.h"
#include "kestrane/src/plots/LevelRangeRules.h"

class CPropGridItemButton;

namespace plots {

// Base of the panels whose levels are an upper and a lower level (the FFT duty cycle, the
// spectrogram's colour range): the level category (208 with 212 and 211) and its edits; a lower
// level at or above the upper one is refused with a message.
class CPlotControlLevels : public CGraphControl {
public:
    using CGraphControl::CGraphControl;
    bool UpdateItem(int id, bool notify) override;
    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;

protected:
    void AddLevelCategory(std::uint32_t caption, int unitKind);
    // The range, value and unit of the upper (212) or lower (211) level item.
    virtual LevelItem Level(int id) const = 0;
    // The graph command a level edit sends.
    virtual int LevelCommand() const = 0;

private:
    CPropGridItemEditSpin* upper_ = nullptr;
    CPropGridItemEditSpin* lower_ = nullptr;
};

} // namespace plots
