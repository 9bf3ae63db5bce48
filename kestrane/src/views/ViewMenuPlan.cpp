/*
 * Builds the context menu as plain data, asking the two callbacks while it runs, so the entries
 * show the state at the moment of the call. The kinds that can be added go into a submenu,
 * followed by the paste, file and help groups with an empty entry between groups.
 */
#include "kestrane/src/views/ViewMenuPlan.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"
#include "kestrane/src/views/GraphKindRegistry.h"
#include "kestrane/src/views/ViewStrings.h"

#include <utility>

namespace views {
namespace {

// The title of a kind's window names it in the menu.
std::uint32_t KindTitle(int kind)
{
    // The cases follow the index order of the kind table. A kind added there without a case here
    // gets 0 and stays out of the menu.
    switch (kind) {
    case 0: return plots::ids::kRtTitle;
    case 1: return plots::ids::kFftDcTitle;
    case 2: return ids::kSpecTitle;
    case 3: return plots::ids::kPvtTitle;
    case 4: return plots::ids::kPvfTitle;
    case 5: return charts::ids::kDcvtTitle;
    case 6: return charts::ids::kDcvchTitle;
    case 7: return charts::ids::kDvchTitle;
    case 8: return charts::ids::kDvtTitle;
    case 9: return charts::ids::kDevicesTitle;
    case 10: return charts::ids::kPvchTitle;
    case 11: return charts::ids::kSnrTitle;
    default: return 0;
    }
}

} // namespace

std::vector<plots::MenuEntry> ViewMenuPlan::Build(const std::function<bool(int)>& enabled,
                                                  const std::function<bool(int)>& hasWindow)
{
    const auto entry = [&](int command, std::uint32_t text) {
        return plots::MenuEntry{command, LoadResString(text), enabled(command), {}};
    };
    // The submenu has no command of its own and starts disabled; one enabled kind is enough to
    // enable it.
    plots::MenuEntry add{0, LoadResString(ids::kMenuAddGraph), false, {}};
    for (int kind = 0; kind < GraphKindRegistry::kCount; ++kind) {
        const std::uint32_t title = KindTitle(kind);
        // A kind without a window is left out, whereas one that is merely not allowed now stays
        // visible but disabled. With windows for kinds 0 and 3 and only 0 enabled, the submenu
        // holds two entries and can be opened.
        if (title == 0 || !hasWindow(kind))
            continue;
        add.items.push_back(entry(GraphKindRegistry::Kinds()[static_cast<std::size_t>(kind)].command, title));
        add.enabled = add.enabled || add.items.back().enabled;
    }
    std::vector<plots::MenuEntry> entries;
    // Without any kind to add, the submenu and its separator are both omitted, so the menu does
    // not begin with an empty entry.
    if (!add.items.empty()) {
        entries.push_back(std::move(add));
        entries.push_back({});
    }
    entries.push_back(entry(kPaste, ids::kMenuPaste));
    entries.push_back(entry(kSelectAll, ids::kMenuSelectAll));
    entries.push_back({});
    entries.push_back(entry(kOpen, ids::kMenuOpen));
    entries.push_back(entry(kSave, ids::kMenuSave));
    entries.push_back(entry(kNew, ids::kMenuNew));
    entries.push_back({});
    // Help does not ask the callback, so it is available whatever the view's rules say.
    entries.push_back(plots::MenuEntry{kHelp, LoadResString(ids::kMenuHelp), true, {}});
    return entries;
}

} // namespace views
