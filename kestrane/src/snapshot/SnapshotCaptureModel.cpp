/*
 * Turns the texts of the capture form into bounded values and these into the library's record.
 * ReadAll drives the work: it parses each text, clamps it to the field's limits, and renders the
 * display texts once all values are settled. The start frequency is the pivot, since SnapToBand
 * may move it and replaces the limits that Minimum and Maximum return for the stop frequency and
 * reference level. Params and ReportFor serve the later steps, the first from the stored values,
 * the second from a status alone.
 */
#include "kestrane/src/snapshot/SnapshotCaptureModel.h"

#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/CGraphSettings.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

namespace {

enum class Kind { Whole, Plain, Time, Frequency };

Kind KindOf(SnapshotCaptureModel::Field f) {
    switch (f) {
    case SnapshotCaptureModel::kCount: return Kind::Whole;
    case SnapshotCaptureModel::kTriggerDelay:
    case SnapshotCaptureModel::kSweepTime: return Kind::Time;
    case SnapshotCaptureModel::kStart:
    case SnapshotCaptureModel::kStop:
    case SnapshotCaptureModel::kStep: return Kind::Frequency;
    // The trigger value and the reference level: plain numbers, whose unit text Parse does not
    // evaluate.
    default: return Kind::Plain;
    }
}

std::wstring Trim(const std::wstring& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::iswspace(text[b])) ++b;
    while (e > b && std::iswspace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

} // namespace

SnapshotCaptureModel::SnapshotCaptureModel(int resolutionUnit, std::vector<Band> monitoredBands)
    : unit_(resolutionUnit), bands_(std::move(monitoredBands)) {
    values_[kCount] = 1;
    values_[kTriggerValue] = plots::GetDefaultTriggerValue();
    values_[kTriggerDelay] = static_cast<double>(plots::GetDefaultTriggerDelay());
    values_[kRefLevel] = static_cast<double>(plots::GetDefaultRefLevel());
    values_[kSweepTime] = static_cast<double>(plots::GetDefaultSweepTime());
    values_[kStep] = 100000;
    // Display formats what values_ holds, so the defaults have to be set first.
    for (int f = 0; f < kFieldCount; ++f) texts_[static_cast<std::size_t>(f)] = Display(static_cast<Field>(f));
    texts_[kStart].clear(); // empty until first read
    texts_[kStop].clear();
}

double SnapshotCaptureModel::Minimum(Field f) const {
    switch (f) {
    case kCount: return 1;
    case kTriggerValue: return -130;
    case kTriggerDelay: return -10000;
    case kRefLevel: return refMin_;
    // The test avoids a division by zero; without a unit both sweep limits are 0. With a unit of
    // 1000 the integer divisions give 7864 here and 393216 as the maximum.
    case kSweepTime: return unit_ > 0 ? static_cast<double>(7'864'320 / unit_) : 0;
    case kStart: return 0;
    case kStop: return bandLow_;
    case kStep: return 1000;
    default: return 0;
    }
}

double SnapshotCaptureModel::Maximum(Field f) const {
    switch (f) {
    case kCount: return 100;
    case kTriggerValue: return 6;
    case kTriggerDelay: return 100000;
    case kRefLevel: return refMax_;
    case kSweepTime: return unit_ > 0 ? static_cast<double>(393'216'000 / unit_) : 0;
    case kStart: return 99e9;
    case kStop: return bandHigh_;
    case kStep: return 20e6;
    default: return 0;
    }
}

// Returns the number in the field's base unit, Hz or microseconds, not yet clamped. A text without
// a number gives 0. Only the first letter after the number counts, in either case, so "2.4 GHz"
// and "2.4g" both give 2.4e9.
double SnapshotCaptureModel::Parse(Field f, const std::wstring& raw) const {
    const std::wstring text = Trim(raw);
    const Kind kind = KindOf(f);
    // Reading stops at the first character that is not a digit: "12.7" gives 12.
    if (kind == Kind::Whole) return static_cast<double>(std::wcstoll(text.c_str(), nullptr, 10));
    wchar_t* end = nullptr;
    double number = std::wcstod(text.c_str(), &end);
    // wcstod also accepts "inf" and "nan" and returns infinity on overflow; a NaN would pass
    // through std::clamp unchanged.
    if (!std::isfinite(number)) number = 0;
    std::wstring unit = Trim(end ? std::wstring(end) : std::wstring());
    const wchar_t first = unit.empty() ? L'\0' : static_cast<wchar_t>(std::towlower(unit[0]));
    const double current = std::fabs(values_[f]);
    double scale = 1;
    if (kind == Kind::Frequency) {
        // Without a known unit letter the number takes the magnitude of the field's present value:
        // with 2.4e9 stored, "2.5" means 2.5 GHz, while with 433e6 stored it means 2.5 MHz.
        scale = current >= 1e9 ? 1e9 : current >= 1e6 ? 1e6 : current >= 1e3 ? 1e3 : 1;
        if (first == L'g') scale = 1e9;
        else if (first == L'h') scale = 1;
        else if (first == L'k') scale = 1e3;
        else if (first == L'm') scale = 1e6;
    } else if (kind == Kind::Time) {
        // The same rule for times, counted in microseconds: with 20000 stored, "5" is read as 5 ms
        // and gives 5000, and "5 s" gives 5000000.
        scale = current >= 1e6 ? 1e6 : current >= 1e3 ? 1e3 : 1;
        if (first == L'u') scale = 1;
        else if (first == L'm') scale = 1e3;
        else if (first == L's') scale = 1e6;
    }
    return number * scale;
}

// Returns the start to use and sets the limits of its band. With bands of 100 to 200 MHz and 400
// to 500 MHz, a start of 150 MHz stays and takes the first band's limits; 300 MHz lies between
// them and moves up to 400 MHz with the second band's limits.
double SnapshotCaptureModel::SnapToBand(double start) {
    // Each read looks for the band afresh: limits left from an earlier start would pull a start
    // between two bands back into the earlier one.
    bandLow_ = bandHigh_ = 99e9;
    refMin_ = -130;
    refMax_ = 6;
    bool above = false;
    for (const Band& band : bands_) {
        const double low = static_cast<double>(band.low), high = static_cast<double>(band.high);
        if (low > start) {
            above = true;
            // Keeps the nearest band above the start, whatever order the bands come in.
            if (low < bandLow_) {
                bandLow_ = low;
                bandHigh_ = high;
                refMin_ = band.minLevel;
                refMax_ = band.maxLevel;
            }
        } else if (high >= start) {
            // A band that contains the start, edges included, overrides a higher one noted earlier
            // and ends the search.
            bandLow_ = low;
            bandHigh_ = high;
            refMin_ = band.minLevel;
            refMax_ = band.maxLevel;
            above = false;
            break;
        }
    }
    return above ? bandLow_ : start;
}

std::optional<SnapshotCaptureModel::Field> SnapshotCaptureModel::FirstMissing(
    const std::array<std::wstring, kFieldCount>& texts) {
    // Start is tested before stop, so with both empty the start is reported. Spaces alone count as
    // empty.
    for (Field f : {kStart, kStop}) {
        if (Trim(texts[f]).empty()) return f;
    }
    return std::nullopt;
}

void SnapshotCaptureModel::ReadAll(const std::array<std::wstring, kFieldCount>& texts) {
    // The enum order matters: start comes before stop, whose limits SnapToBand sets in between.
    // Parse still sees the field's previous value, because the new one is stored last.
    for (int i = 0; i < kFieldCount; ++i) {
        const Field f = static_cast<Field>(i);
        double v = std::clamp(Parse(f, texts[static_cast<std::size_t>(i)]), Minimum(f), Maximum(f));
        if (f == kStart) v = SnapToBand(v);
        // Keeps the range from running backwards: in a band of 100 to 200 MHz with start 150 MHz,
        // a stop of 120 MHz becomes 150 MHz.
        if (f == kStop) v = std::max(v, values_[kStart]);
        values_[static_cast<std::size_t>(i)] = v;
    }
    // The reference level's limits may have moved with the start's band.
    values_[kRefLevel] = std::clamp(values_[kRefLevel], Minimum(kRefLevel), Maximum(kRefLevel));
    for (int i = 0; i < kFieldCount; ++i) texts_[static_cast<std::size_t>(i)] = Display(static_cast<Field>(i));
}

std::wstring SnapshotCaptureModel::Display(Field f) const {
    const double v = values_[f];
    switch (KindOf(f)) {
    // The cast to an integer keeps to_wstring from adding six decimals to the count.
    case Kind::Whole: return std::to_wstring(static_cast<long long>(v));
    case Kind::Frequency: return FormatValueByKind(2, v);
    case Kind::Time: return FormatValueByKind(3, v);
    default: return FormatValueByKind(4, v);
    }
}

// The classifier trigger disables the trigger value, trigger delay and reference level. A disabled
// field keeps its value, and Params still copies it.
bool SnapshotCaptureModel::IsEnabled(Field f) const {
    if (f == kTriggerValue || f == kTriggerDelay) return triggerMode == kLevelTrigger;
    if (f == kRefLevel) return triggerMode == kNoTrigger || triggerMode == kLevelTrigger;
    return true;
}

std::wstring SnapshotCaptureModel::NormaliseFolder(const std::wstring& folder, const std::wstring& setting,
                                                   const std::wstring& defaultFolder) {
    std::wstring out = Trim(folder);
    // The saved folder is used only when the given one is blank: with "/data/snap" saved, a blank
    // entry gives "/data/snap/".
    if (out.empty()) out = setting.empty() ? defaultFolder : setting;
    if (!out.empty() && out.back() != L'/') out += L'/';
    return out;
}

SnapshotBufferParams SnapshotCaptureModel::Params(const std::wstring& folder) const {
    SnapshotBufferParams p;
    p.triggerMode = triggerMode;
    p.snapshotCount = static_cast<std::uint32_t>(values_[kCount]);
    p.sweepUsecs = static_cast<std::uint64_t>(static_cast<std::int64_t>(values_[kSweepTime]));
    p.referenceAmplitude = static_cast<std::int32_t>(values_[kRefLevel]);
    // Whole kHz, with the rest cut off: 433920500 Hz becomes 433920. The step's minimum of 1000 Hz
    // keeps it from becoming 0.
    p.startCentreKHz = static_cast<std::uint32_t>(static_cast<std::int64_t>(values_[kStart]) / 1000);
    p.stopCentreKHz = static_cast<std::uint32_t>(static_cast<std::int64_t>(values_[kStop]) / 1000);
    p.stepCentreKHz = static_cast<std::uint32_t>(static_cast<std::int64_t>(values_[kStep]) / 1000);
    p.requestWord = 0;
    p.triggerValue = static_cast<float>(values_[kTriggerValue]);
    p.triggerDelayUsecs = static_cast<std::int32_t>(values_[kTriggerDelay]);
    p.folder = folder.c_str();
    return p;
}

// The reports that ask Yes or No set the flag for No; those with OK alone leave it false.
SnapshotCaptureModel::Report SnapshotCaptureModel::ReportFor(int status, int subCode) {
    using U = BUserMessages;
    switch (status) {
    // The session has stopped by itself, so RunCapture shows nothing and sends no stop.
    case 0: return {std::nullopt, 0, false, false, false};
    case 2: return {690u, U::kOk, true, false, false};
    case 3: return {712u, U::kYesNo, true, false, true};
    case 4: return {711u, U::kYesNo, true, false, true};
    case 5:
        // Sub-code 14 has a message of its own, without the error icon and with no choice to make.
        if (subCode == 14) return {713u, U::kOk, true, false, false};
        return {801u, U::kYesNo | U::kIconError, true, false, true};
    case 6: return {802u, U::kOk | U::kIconError, true, false, false};
    // Takes in status 1, the value the status dialog starts with: no message, but the capture is
    // still stopped.
    default: return {std::nullopt, 0, true, false, false};
    }
}
