/*
 * Holds a stop rule and its limit while they are edited. Check only reports a limit out of range;
 * the value changes when the caller passes the question back to Accept, after which Check finds
 * nothing.
 */
#include "kestrane/src/dialogs/CaptureStopRule.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

void CaptureStopRule::SelectCriteria(int criteria) {
    criteria_ = criteria;
    // The other rules keep the limit as typed, even when switching between minutes and megabytes.
    if (criteria_ == kNone) param_ = kDefaultLimit;
}

std::wstring CaptureStopRule::LimitLabel() const {
    return criteria_ == kMinutes ? FormatResourceString(res::kIdsStopMinutesLabel, kMaxMinutes)
                                 : FormatResourceString(res::kIdsStopMegabytesLabel, kMaxMegabytes);
}

std::optional<CaptureStopRule::LimitQuestion> CaptureStopRule::Check() const {
    if (criteria_ == kMegabytes && param_ > kMaxMegabytes) {
        return LimitQuestion{res::kIdsLimitMegabytesHigh, FormatResourceString(res::kIdsLimitMegabytesHigh, kMaxMegabytes),
                             kMaxMegabytes};
    }
    // Zero and negative limits both lead here and are offered 1.
    if (criteria_ == kMegabytes && param_ < 1) {
        return LimitQuestion{res::kIdsLimitMegabytesLow, FormatResourceString(res::kIdsLimitMegabytesLow, 1, 1), 1};
    }
    if (criteria_ == kMinutes && param_ > kMaxMinutes) {
        return LimitQuestion{res::kIdsLimitMinutesHigh, FormatResourceString(res::kIdsLimitMinutesHigh, kMaxMinutes),
                             kMaxMinutes};
    }
    if (criteria_ == kMinutes && param_ < 1) {
        return LimitQuestion{res::kIdsLimitMinutesLow, FormatResourceString(res::kIdsLimitMinutesLow, 1, 1), 1};
    }
    // Also reached for the rule of none, whatever its limit.
    return std::nullopt;
}
