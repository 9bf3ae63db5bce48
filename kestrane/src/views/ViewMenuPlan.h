#pragma once

#include "kestrane/src/plots/GraphMenuPlan.h"

#include <functional>
#include <vector>

namespace views {

// The entries of a spectrum view's context menu: the graph kinds to add, paste and select all,
// the view file commands and the view's help, each enabled as the view's rules say.
class ViewMenuPlan {
public:
    static constexpr int kPaste = 32874, kSelectAll = 32791, kOpen = 32780, kSave = 32781, kNew = 32782;
    static constexpr int kHelp = 57670;

    // enabled: the view's rule for a command; hasWindow: whether a kind (index of the kind table)
    // has a window in this console (the others are left out).
    static std::vector<plots::MenuEntry> Build(const std::function<bool(int command)>& enabled,
                                               const std::function<bool(int kind)>& hasWindow);
};

} // namespace views
