/*
 * Stores a channel's edges, names and predecessor, and the runtime id given to it at registration.
 */
#include "kestrane/src/bbc/BBCChannel.h"

BBCChannel::BBCChannel(const std::wstring& idText, const std::wstring& name, const std::wstring& leastName,
                       std::int64_t startHz, std::int64_t endHz, const std::wstring& previousIdText)
    : leastName_(leastName) {
    id_.Parse(idText);
    name_ = name;
    range_.SetStartEnd(startHz, endHz);
    previousId_.Parse(previousIdText);
}

void BBCChannel::SetRuntimeId(std::int32_t id) {
    runtimeId_ = id;
    hasRuntimeId_ = true;
}

bool BBCChannel::GetRuntimeId(std::int32_t& id) const {
    if (!hasRuntimeId_) return false;
    id = runtimeId_;
    return true;
}

// The null test comes first because two null ids compare equal; without it, a channel with no
// predecessor would seem to follow the null id.
bool BBCChannel::FollowsChannel(const BBCChannelizationID& id) const {
    return !previousId_.IsNull() && previousId_ == id;
}
