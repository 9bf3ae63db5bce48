/*
 * Copies the device categories out of the session's library into plain id and name pairs, giving
 * an empty list when there is nothing to ask.
 */
#include "kestrane/src/options/LibraryCategories.h"

#include "kestrane/src/session/BSensorStateMachine.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <algorithm>
#include <cwchar>

namespace {
constexpr int kMaxCategories = 256;
} // namespace

std::vector<std::pair<std::int32_t, std::wstring>> LibraryCategories(BSensorStateMachine* session) {
    std::vector<std::pair<std::int32_t, std::wstring>> list;
    if (!session || session->GetState() == 0) return list;
    const std::shared_ptr<Orvex> orvex = session->GetOrvex();
    if (!orvex) return list;
    // The count is capped at 256, and zero or less leaves the buffer empty and skips the second
    // call.
    const int count = std::min(orvex->getDeviceCategoryCount(), kMaxCategories);
    std::vector<orvex::DeviceCategory> buffer(static_cast<std::size_t>(std::max(count, 0)));
    const int got = count > 0 ? std::min(orvex->getDeviceCategories(buffer.data(), count), count) : 0;
    for (int i = 0; i < got; ++i) {
        const orvex::DeviceCategory& c = buffer[static_cast<std::size_t>(i)];
        // The length limit ends a name without a terminator inside its array.
        list.emplace_back(c.id, std::wstring(c.name, wcsnlen(c.name, orvex::DeviceCategory::kNameLength - 1)));
    }
    return list;
}
