#pragma once

// The main frame's view slots: slot n holds the view of command 32807 + n.
class ViewSlots {
public:
    static constexpr int kFirstCommand = 32807;
    static constexpr int kSlotCount = 6;
    static constexpr int kChannelsView = 32810;
    static constexpr int kDeviceFinderView = 32811;

    static int SlotOf(int command) { return command % kFirstCommand; }
    static int CommandOf(int slot) { return kFirstCommand + slot; }
    // The slot Ctrl+Tab (offset +1 or -1) or a view command (offset 0) reaches: the last slot in
    // use from the first backwards, the first from the last forwards.
    static int TargetSlot(int command, int offset, int slotsInUse);
    // The document template of a slot (max(slot - 1, 0)), or -1 for the slot that has none (5).
    static int TemplateOf(int slot);
    // The view to activate at start-up: DefaultView, at most the last slot in use.
    static int InitialSlot(int defaultView, int viewCommandEnd);
};
