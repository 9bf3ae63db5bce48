#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A recording's stop rule as the capture save dialog edits it: 0 none, 1 elapsed minutes, 2
// written megabytes, with its limit.
class CaptureStopRule {
public:
    static constexpr int kNone = 0;
    static constexpr int kMinutes = 1;
    static constexpr int kMegabytes = 2;
    static constexpr int kMaxMinutes = 1000;
    static constexpr int kMaxMegabytes = 500;
    static constexpr int kDefaultLimit = 500;

    // A limit out of range: the question to ask (OK sets the limit named in it, Cancel keeps the
    // dialog open).
    struct LimitQuestion {
        std::uint32_t textId;
        std::wstring text;
        int limit;
    };

    CaptureStopRule(int criteria, int param) : criteria_(criteria), param_(param) {}

    // The combo's selection changed: a rule of none resets the limit to 500.
    void SelectCriteria(int criteria);
    void SetParam(int param) { param_ = param; }
    int Criteria() const { return criteria_; }
    int Param() const { return param_; }
    // The limit's edit and label are enabled for a rule other than none.
    bool LimitEnabled() const { return criteria_ != kNone; }
    // The label: string 300 with 1000 for minutes, otherwise string 301 with 500.
    std::wstring LimitLabel() const;
    // The question for a limit out of range, or nothing when it is in range.
    std::optional<LimitQuestion> Check() const;
    // The user answered OK to the question.
    void Accept(const LimitQuestion& question) { param_ = question.limit; }

private:
    int criteria_;
    int param_;
};
