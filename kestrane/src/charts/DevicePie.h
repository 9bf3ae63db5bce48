#pragma once

#include "kestrane/src/charts/ChannelAxis.h"

#include <vector>

class Bss;
class Interferer;

namespace charts {

// Active devices per category on the selected channels, as the active-devices pie shows them: a
// device counts once, on the first of its channels that is selected; slices follow the category list.
class DevicePie {
public:
    struct Slice {
        int categoryIndex = -1;
        int categoryId = 0;
        std::wstring name;
        int count = 0;
    };

    static DevicePie Count(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks,
                           const ChannelAxis& axis, const std::vector<ChartCategory>& categories);

    const std::vector<Slice>& Slices() const { return slices_; }
    // "category,count" lines in slice order.
    std::wstring ExportLines() const;

private:
    std::vector<Slice> slices_;
};

} // namespace charts
