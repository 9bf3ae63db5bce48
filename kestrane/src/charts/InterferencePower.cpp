/*
 * Finds the strongest power on each channel, kept per category and for special entries in one map
 * of arrays. Compute goes through the interferers, then the networks, and passes interference to
 * Record, which also raises the kAll array. Own networks are written straight to kOwn and so stay
 * out of the overall maximum. Entry and LegendEntries read the finished map, where a missing key
 * means nothing was recorded.
 */
#include "kestrane/src/charts/InterferencePower.h"

#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/DeviceChannelCounts.h"
#include "kestrane/src/core/ResourceText.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <algorithm>

namespace charts {

void InterferencePower::Record(int entry, float p, int k)
{
    // A power of kNothing or less, or a channel off the axis, must not create an entry, since an
    // entry's existence puts its category in the legend.
    if (p <= kNothing || k < 0)
        return;
    for (int e : {entry, kAll}) {
        auto& a = entries_[e];
        a.resize(n_, kNothing);
        a[static_cast<std::size_t>(k)] = std::max(a[static_cast<std::size_t>(k)], p);
    }
}

InterferencePower InterferencePower::Compute(const Input& in)
{
    InterferencePower out;
    const ChannelAxis& axis = *in.axis;
    out.n_ = static_cast<std::size_t>(axis.Count());
    out.own_.assign(out.n_, -1);
    for (const Interferer& d : *in.interferers) {
        if (!IsActiveDevice(d))
            continue;
        // The wide-band device skips Record, so it touches neither its category's array nor kAll.
        // The -1 test keeps a category id of -1 from matching the setting for none.
        if (d.categoryId == in.wideBandCategory && in.wideBandCategory != -1) {
            out.wideBandPower_ = d.getAvgPower();
            out.wideBandChannel_ = ListedChannels(d) > 0 ? d.channels[0] : -1;
            continue;
        }
        for (int i = 0; i < ListedChannels(d); ++i)
            out.Record(d.categoryId, d.getAvgPower(), axis.PositionOf(d.channels[i]));
    }
    const std::vector<Bss>& networks = *in.networks;
    for (std::size_t b = 0; b < networks.size(); ++b) {
        const Bss& d = networks[b];
        if (!IsActiveDevice(d))
            continue;
        const int k = axis.PositionOf(NetworkChannel(d));
        const float p = d.getAvgPower();
        if (d.categoryId == kOwnCategory) {
            if (k >= 0 && p > kNothing) {
                auto& own = out.entries_[kOwn];
                own.resize(out.n_, kNothing);
                // One own network per channel is the signal; the others can count as co-channel
                // interference. With -60 then -50 dBm, the first displaces kNothing, which Record
                // ignores, and the second displaces -60, which is recorded. On equal power the
                // earlier network keeps its index.
                float displaced = p;
                if (p > own[static_cast<std::size_t>(k)]) {
                    displaced = own[static_cast<std::size_t>(k)];
                    own[static_cast<std::size_t>(k)] = p;
                    out.own_[static_cast<std::size_t>(k)] = static_cast<int>(b);
                }
                if (in.countCoChannel)
                    out.Record(kCoChannel, displaced, k);
            }
        } else if (in.countCoChannel) {
            out.Record(kCoChannel, p, k);
        }
        // Own and other networks alike reach this loop, whatever countCoChannel says. For a
        // channel from 2456 to 2478 MHz the power is asked at its middle, 2467.
        for (int i = 0; i < ListedChannels(d); ++i) {
            const int other = d.channels[i] == NetworkChannel(d) ? -1 : axis.PositionOf(d.channels[i]);
            if (other < 0)
                continue;
            const ChartChannel& c = axis.At(other);
            const auto mhz = static_cast<int>((c.startHz + (c.stopHz - c.startHz) / 2) / 1000000);
            out.Record(kAdjacent, d.getPower(mhz), other);
        }
    }
    return out;
}

const std::vector<float>* InterferencePower::Entry(int entry) const
{
    const auto it = entries_.find(entry);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<InterferencePower::Legend> InterferencePower::LegendEntries(const std::vector<ChartCategory>& categories) const
{
    std::vector<Legend> out;
    for (std::size_t j = 0; j < categories.size(); ++j) {
        const int id = categories[j].id;
        if (id == kOwn || id == kAll || !entries_.count(id))
            continue;
        const std::wstring name = id == kCoChannel ? LoadResString(ids::kCoChannel)
                                  : id == kAdjacent ? LoadResString(ids::kAdjacentChannel)
                                                    : categories[j].name;
        out.push_back({id, static_cast<int>(j), name});
    }
    return out;
}

} // namespace charts
