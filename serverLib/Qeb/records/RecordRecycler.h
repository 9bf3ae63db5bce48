#pragma once
// Storage a stream's parser hands out again. The last two records of each kind are kept; the
// next record of that kind reuses one of them, and its arrays, once nobody else holds it (the
// session's queue and the application have let go). A record or an array that anyone still holds is never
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

    // The last two records of a kind the stream handed out. A consumer that keeps the record it
    // was given until the next one comes (as a notification keeps its payload) leaves the one
    // before it free, so storage is still reused.
    template <class T>
    struct Kept {
        std::shared_ptr<T> last;   // handed out most recently
        std::shared_ptr<T> before; // handed out before it
    };

    // A kept record the recycler alone holds (reused = true; its fields are as the last parse left
    // them), else a new one, kept from now on in place of the older of the two.
    template <class T>
    [[gnu::always_inline]] static std::shared_ptr<T> take(Kept<T>& kept, bool& reused)
    {
        reused = true;
        if (alone(kept.last))
            return kept.last;
        if (alone(kept.before)) {
            kept.last.swap(kept.before);
            return kept.last;
        }
        reused = false;
        kept.before = std::move(kept.last);
        kept.last = std::make_shared<T>();
        return kept.last;
    }

    // True when the last kept record is held by the recycler and `slot` only. A caller that parses
    // into `slot` lets go of what it holds, so that record can be refilled where it is, without
    // the count traffic of letting go and handing out again.
    template <class T, class S>
    [[gnu::always_inline]] static bool heldOnlyBy(const Kept<T>& kept, const std::shared_ptr<S>& slot)
    {
        const std::shared_ptr<T>& last = kept.last;
        if (!last || slot.get() != last.get() || slot.owner_before(last) || last.owner_before(slot) ||
            last.use_count() != 2)
            return false;
        std::atomic_thread_fence(std::memory_order_acquire); // the slot's earlier readers are done
        return true;
    }

    // The record a parse into `slot` fills: the last kept one, left in `slot` (see heldOnlyBy),
    // else what take() gives once `slot` has let go, stored in `slot`. A rejected parse empties
    // `slot`.
    template <class T, class S>
    [[gnu::always_inline]] static T* fill(Kept<T>& kept, std::shared_ptr<S>& slot, bool& reused)
    {
        if (heldOnlyBy(kept, slot)) {
            reused = true;
            return kept.last.get();
        }
        slot.reset();
        slot = take(kept, reused);
        return kept.last.get();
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

    Kept<HwFftData> hwFft;
    Kept<HwFftHDData> hwFftHD;
    Kept<PvfData> pvf;
    Kept<PvtData> pvt;
    Kept<SmcAqData> airQuality;
    Kept<InterfererEventData> interferer;
    std::array<Kept<InterfererEventData>, 7> interfererExtras; // extra transmitters
    Kept<Wifi802EventData> wifi;
    Kept<GeigerEventData> geiger;
    Kept<FastRssEventData> fastRss;
    Kept<SnapshotBufferData> snapshot;

private:
    // True when `p` is held by the recycler only: nobody else can read it while it is refilled.
    template <class T>
    [[gnu::always_inline]] static bool alone(const std::shared_ptr<T>& p)
    {
        if (!p || p.use_count() != 1)
            return false;
        std::atomic_thread_fence(std::memory_order_acquire); // the last holder's reads are done
        return true;
    }
};

} // namespace qeb
