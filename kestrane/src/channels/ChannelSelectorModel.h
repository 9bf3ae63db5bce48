#pragma once

#include "kestrane/src/bbc/BBCChannelIDList.h"

#include <string>
#include <vector>

class BBCManager;
class BBCChannelPlan;

// The state of a channel selector: a grid of cells, each a channel's short name, its id text and a
// check mark, laid out in rows of 20 at a scale factor per axis. Lengths are design units at 96
// dots per inch until scaled. No window: the widget draws this and forwards clicks and keys.
class ChannelSelectorModel {
public:
    static constexpr int kCellsPerRow = 20;
    static constexpr int kInitialCells = 50;

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
        bool operator==(const Rect&) const = default;
    };
    struct Cell {
        std::wstring name;   // short name
        std::wstring idText; // empty: no channel
        bool checked = false;
    };

    ChannelSelectorModel();

    // Scales every length by dots-per-inch / 96 per axis (truncated).
    void SetScale(float horizontal, float vertical);
    // The widest label in pixels: cells widen so that no label runs into its neighbour's.
    void SetLabelWidth(int pixels) { labelWidth_ = pixels; }
    int CellWidth() const;
    float HorizontalFactor() const { return hFactor_; }
    float VerticalFactor() const { return vFactor_; }

    // Cells follow the plan's channel list; marks and unknown channels' cells stay as they were.
    void SetChannelPlan(const BBCManager& catalogue, const BBCChannelPlan& plan);
    // The plan's channels inside the band, checked when the selection plan lists them. False (and
    // no cells) when the plan or band is unknown.
    bool LoadChannels(const BBCManager& catalogue, const std::wstring& planId, const std::wstring& bandId,
                      const std::wstring* selectionPlanId);
    // Slave: monitored channels get checked, others keep their mark. Otherwise a cell is checked
    // exactly when the plan lists it (none without a plan).
    void SelectPlanChannels(const BBCManager& catalogue, bool slave, const std::wstring* planId);

    void SetReadOnly(bool locked) { locked_ = locked; }
    bool IsReadOnly() const { return locked_; }
    void SetFrozen(bool frozen) { frozen_ = frozen; }
    bool IsFrozen() const { return frozen_; }

    // Ticked cells with a channel, in cell order; nothing while locked.
    void GetSelectedChannels(BBCChannelIDList& out) const;

    int GetCellCount() const { return static_cast<int>(cells_.size()); }
    const Cell& GetCell(int index) const { return cells_.at(static_cast<std::size_t>(index)); }
    bool GetCheck(int index) const;
    // Grows the cells when index is beyond them.
    void SetCheck(int index, bool checked);
    void SetName(int index, const std::wstring& name);
    // Drawn checked: marked and not locked.
    bool ShowsChecked(int index) const { return GetCheck(index) && !locked_; }

    // Whether a toggle would take effect (the owner is told before it does).
    bool CanToggle() const { return !locked_ && !frozen_; }
    // Flips a cell's mark; false when locked, frozen or out of range.
    bool Toggle(int index);

    int GetFocusCell() const { return focus_; }
    // Moves the focus by one cell, wrapping; false with no cells.
    bool MoveFocus(int step);
    void SetFocusCell(int index) { focus_ = index; }

    Rect CellRect(int index) const;
    Rect CheckBoxRect(int index) const;
    // -1 for a margin, a gap or beyond the last cell.
    int HitTest(int x, int y) const;
    // The grid's extent (width, height); (0, 0) with no cells.
    void FitSize(int& width, int& height) const;

private:
    int Scaled(int units, float factor) const { return static_cast<int>(static_cast<float>(units) * factor); }
    void Grow(int index);

    std::vector<Cell> cells_;
    int focus_ = 0;
    bool frozen_ = false;
    bool locked_ = false;
    float hFactor_ = 1.0f;
    int labelWidth_ = 0;
    float vFactor_ = 1.0f;
};
