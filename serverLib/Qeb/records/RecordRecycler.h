#pragma once
// Storage a stream's parser hands out again. The last record of each kind is kept; the next
// record of that kind reuses it, and its arrays, once nobody else holds them (the session's
// queue and the application have let go). A record or an array that anyone still holds is never
// written again: a new one is made and kept instead.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

class FastRssEventData;
class GeigerEventData;
class HwFftData;
class HwFftHDData;
class InterfererEventData;
class PvfData;
class PvtData;
class SmcAqData;
class SnapshotBufferData;
class Wifi802EventData;

namespace qeb {

class RecordRecycler {
public:
    RecordRecycler() = default;
    // A copy starts empty: two parse contexts never hand out the same record.
    RecordRecycler(const RecordRecycler&) {}
    RecordRecycler& operator=(const RecordRecycler&) { return *this; }

    // The kept record when the recycler is its only holder (reused = true; its fields are as the
    // last parse left them), else a new one, kept from now on.
    template <class T>
    static std::shared_ptr<T> take(std::shared_ptr<T>& kept, bool& reused)
    {
        reused = kept && kept.use_count() == 1;
        if (reused)
            std::atomic_thread_fence(std::memory_order_acquire); // the last holder's reads are done
        else
            kept = std::make_shared<T>();
        return kept;
    }

    // True when the kept record is held by the recycler and `slot` only. A caller that parses into
    // `slot` lets go of what it holds, so that record can be refilled where it is, without the
    // count traffic of letting go and handing out again.
    template <class T, class S>
    static bool heldOnlyBy(const std::shared_ptr<T>& kept, const std::shared_ptr<S>& slot)
    {
        if (!kept || slot.get() != kept.get() || slot.owner_before(kept) || kept.owner_before(slot) ||
            kept.use_count() != 2)
            return false;
        std::atomic_thread_fence(std::memory_order_acquire); // the slot's earlier readers are done
        return true;
    }

    // The record a parse into `slot` fills: the kept one, left in `slot` (see heldOnlyBy), else
    // what take() gives once `slot` has let go, stored in `slot`. A rejected parse empties `slot`.
    template <class T, class S>
    static T* fill(std::shared_ptr<T>& kept, std::shared_ptr<S>& slot, bool& reused)
    {
        if (heldOnlyBy(kept, slot)) {
            reused = true;
            return kept.get();
        }
        slot.reset();
        slot = take(kept, reused);
        return kept.get();
    }

    // An array of n elements: `held` when it is the only holder of it and it has n elements,
    // else a new (default-initialised) one.
    template <class E>
    static std::shared_ptr<E[]> array(std::shared_ptr<E[]>&& held, size_t heldCount, size_t n)
    {
        if (held && heldCount == n && held.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return std::move(held);
        }
        return std::shared_ptr<E[]>(new E[n]);
    }

    std::shared_ptr<HwFftData> hwFft;
    std::shared_ptr<HwFftHDData> hwFftHD;
    std::shared_ptr<PvfData> pvf;
    std::shared_ptr<PvtData> pvt;
    std::shared_ptr<SmcAqData> airQuality;
    std::shared_ptr<InterfererEventData> interferer;
    std::array<std::shared_ptr<InterfererEventData>, 7> interfererExtras; // extra transmitters
    std::shared_ptr<Wifi802EventData> wifi;
    std::shared_ptr<GeigerEventData> geiger;
    std::shared_ptr<FastRssEventData> fastRss;
    std::shared_ptr<SnapshotBufferData> snapshot;
};

} // namespace qeb
