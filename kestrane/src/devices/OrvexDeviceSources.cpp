/*
 * Answers the device windows' queries from the session's analysis instance, the channel catalogue
 * and the session clock. Classifier and text lookups fetch the instance anew on each call and hold
 * it by shared pointer until they return. While there is no instance they give null, an empty
 * string, false or an empty list.
 */
#include "kestrane/src/devices/OrvexDeviceSources.h"

#include "common/AppFolders.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/devices/DeviceSession.h"
#include "kestrane/src/format/ValueFormat.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

#include <algorithm>
#include <cwchar>

std::shared_ptr<Classifier> OrvexDeviceSources::GetClassifier(int templateId) const {
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    return orvex ? orvex->getClassifier(templateId) : nullptr;
}

std::wstring OrvexDeviceSources::GetCategoryName(int categoryId) const {
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    const wchar_t* name = orvex ? orvex->getDeviceCategoryName(categoryId) : nullptr;
    // The library's names are at most 63 characters.
    return name ? std::wstring(name, wcsnlen(name, 64)) : std::wstring();
}

const BBCChannel* OrvexDeviceSources::FindChannel(int runtimeId) const {
    return catalogue_ ? catalogue_->FindMonitoredChannelByRuntimeId(runtimeId) : nullptr;
}

std::int64_t OrvexDeviceSources::Now() const { return session_.GetCurrentTime(); }

std::wstring OrvexDeviceSources::FormatDate(std::int32_t time) const { return FormatDateTime(time); }

bool OrvexDeviceSources::GetDescription(int id, Description& out) const {
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    if (!orvex) return false;
    // Held in a local variable so that the iterator stays valid while the texts are copied out.
    const Orvex::ClassifierHelpMap table = orvex->getClassifierDescriptions();
    // The table has unsigned keys, so a negative id wraps: -1 looks up 4294967295.
    const auto it = table.find(static_cast<std::uint32_t>(id));
    if (it == table.end()) return false;
    auto text = [](const std::shared_ptr<wchar_t[]>& p) { return p ? std::wstring(p.get()) : std::wstring(); };
    out = {text(it->second.about), text(it->second.action), text(it->second.imageFile)};
    return true;
}

std::vector<std::wstring> OrvexDeviceSources::GetClassifierStrings(int templateId, int count) const {
    const std::shared_ptr<Orvex> orvex = session_.GetOrvex();
    if (!orvex || count <= 0) return {};
    constexpr int kSlot = 32;
    // One flat buffer of 32-character slots; a count of 3 gives 96 characters.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(count) * kSlot, L'\0');
    // The reported number is clamped, so the loop stays inside the buffer whatever is returned.
    const int copied = std::clamp(orvex->getClassifierStrings(templateId, buffer.data(), count), 0, count);
    std::vector<std::wstring> out;
    for (int i = 0; i < copied; ++i) {
        const wchar_t* slot = buffer.data() + static_cast<std::size_t>(i) * kSlot;
        // A string that fills its slot has no terminator there; the length then stops at 32.
        out.emplace_back(slot, wcsnlen(slot, kSlot));
    }
    return out;
}

std::wstring OrvexDeviceSources::ClassifierFolder() const { return getAppFolder(5) + L"/"; }
