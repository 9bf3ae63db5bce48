/*
 * Tracks the readings of one followed device per transmitter and derives the chart, export and
 * text forms from them. Start arms a flag, and the next TakeBatch then runs Sync to match the
 * transmitter list to that batch; after that, samples belong to transmitters by position alone.
 * The selected index decides which changes a batch reports and which history the output methods
 * read. Time comes in from the caller as seconds, so the model reads no clock.
 */
#include "kestrane/src/channels/DevFinderModel.h"

#include "kestrane/src/channels/ChannelStrings.h"

#include <algorithm>
#include <cwchar>

// Transmitters with their peaks and histories survive a start; whether they are kept is decided by
// Sync on the next batch.
void DevFinderModel::Start(std::int64_t now) {
    selected_ = 0;
    firstBatch_ = true;
    for (Transmitter& t : transmitters_) t.lastTime = now;
}

void DevFinderModel::Add(int kind) {
    Transmitter t;
    t.kind = kind;
    t.last.level = t.peak.level = -120.0f;
    t.last.deviation = t.peak.deviation = 0.0f;
    if (kind >= 0 && kind <= 2) {
        t.nameId = channels::ids::kTransmitter0 + static_cast<std::uint32_t>(kind);
        // Counted before the new entry is appended, so the first of a kind gets 1 and a second of
        // the same kind gets 2.
        t.number = 1 + static_cast<int>(std::count_if(transmitters_.begin(), transmitters_.end(),
                                                      [kind](const Transmitter& o) { return o.kind == kind; }));
    } else {
        t.nameId = channels::ids::kTransmitterOther;
    }
    transmitters_.push_back(std::move(t));
}

bool DevFinderModel::Sync(const std::vector<DeviceTxValue>& samples) {
    // Count and kinds must agree in order: kinds 0, 1 followed by a batch of 1, 0 count as
    // different, and the rebuild then drops histories and peaks.
    bool differs = samples.size() != transmitters_.size();
    for (std::size_t i = 0; !differs && i < transmitters_.size(); ++i) differs = transmitters_[i].kind != samples[i].kind;
    if (differs) transmitters_.clear();
    const bool rebuilt = transmitters_.empty();
    if (rebuilt) {
        for (std::size_t i = 0; i < samples.size() && i < kMaxTransmitters; ++i) Add(samples[i].kind);
    }
    if (selected_ >= Count()) selected_ = 0;
    return rebuilt;
}

DevFinderModel::BatchResult DevFinderModel::TakeBatch(const std::vector<DeviceTxValue>& samples) {
    BatchResult result;
    if (firstBatch_) {
        result.resynced = Sync(samples);
        firstBatch_ = false;
    }
    for (std::size_t i = 0; i < samples.size() && i < transmitters_.size(); ++i) {
        const DeviceTxValue& s = samples[i];
        // An invalid sample changes nothing, not even lastTime, so the previous reading stays
        // current.
        if (!IsValid(s)) continue;
        Transmitter& t = transmitters_[i];
        t.last = s;
        // Compared as whole numbers truncated towards zero: with a peak of -60.2, a level of -60.0
        // is no new peak but -59.9 is.
        const bool newPeak = static_cast<int>(s.level) > static_cast<int>(t.peak.level);
        if (newPeak) t.peak = s;
        if (static_cast<int>(i) == selected_) {
            result.level = true;
            result.peak = result.peak || newPeak;
        }
        t.lastTime = s.time;
        t.history.push_back(s);
    }
    return result;
}

void DevFinderModel::Prune(std::int64_t now) {
    for (Transmitter& t : transmitters_) {
        // Relies on the oldest sample being in front and stops at the first one young enough. An
        // age of exactly 600 seconds stays, 601 goes.
        while (!t.history.empty() && now - static_cast<std::int64_t>(t.history.front().time) > kHistorySeconds) {
            t.history.pop_front();
        }
    }
}

bool DevFinderModel::Select(int index) {
    if (index < 0 || index >= Count() || index == selected_) return false;
    selected_ = index;
    return true;
}

const DevFinderModel::Transmitter* DevFinderModel::Current() const {
    return selected_ >= 0 && selected_ < Count() ? &transmitters_[static_cast<std::size_t>(selected_)] : nullptr;
}

bool DevFinderModel::SetPeakToLast() {
    if (!Current()) return false;
    // This can lower the peak, which TakeBatch never does.
    transmitters_[static_cast<std::size_t>(selected_)].peak = Current()->last;
    return true;
}

void DevFinderModel::ClearHistory() {
    if (Current()) transmitters_[static_cast<std::size_t>(selected_)].history.clear();
}

void DevFinderModel::ResetReadings() {
    ClearHistory();
    if (!Current()) return;
    Transmitter& t = transmitters_[static_cast<std::size_t>(selected_)];
    t.peak.level = -120.0f;
    t.peak.deviation = -120.0f;
}

std::vector<std::pair<double, double>> DevFinderModel::ChartPoints(std::int64_t now) const {
    const Transmitter* t = Current();
    const std::size_t p = t ? t->history.size() + 1 : 0;
    // One slot more than the history, for the lead-in point; slots left unfilled keep kNoPoint. A
    // single sample of -70 taken 30 seconds ago gives (-35, -70) and (-30, -70).
    std::vector<std::pair<double, double>> points(std::max<std::size_t>(p, 1), {kNoPoint, kNoPoint});
    if (p < 2) return points;
    std::size_t k = 0;
    for (const DeviceTxValue& s : t->history) {
        if (!IsValid(s)) continue;
        const double x = static_cast<double>(static_cast<std::int64_t>(s.time) - now);
        // A lead-in point five seconds earlier, so a single reading shows as a line.
        if (k == 0) points[k++] = {x - 5.0, s.level};
        points[k++] = {x, s.level};
    }
    return points;
}

std::vector<std::wstring> DevFinderModel::HistoryLines(std::int64_t now) const {
    std::vector<std::wstring> lines;
    const Transmitter* t = Current();
    if (!t) return lines;
    for (const DeviceTxValue& s : t->history) {
        if (!IsValid(s)) continue;
        wchar_t buffer[64];
        // A sample of -67.0 taken 90 seconds before now becomes "-1.50,-67.0".
        std::swprintf(buffer, 64, L"%0.2f,%0.1f", static_cast<double>(static_cast<std::int64_t>(s.time) - now) / 60.0,
                      static_cast<double>(s.level));
        lines.emplace_back(buffer);
    }
    return lines;
}

std::wstring DevFinderModel::ReadingText(const DeviceTxValue& sample) {
    wchar_t buffer[64];
    // 0xB1 is the plus-minus sign. A level of -67.8 with deviation 3.9 reads "-67 ± 3".
    std::swprintf(buffer, 64, L"%d %lc %d", static_cast<int>(sample.level), static_cast<wint_t>(0xB1),
                  static_cast<int>(sample.deviation));
    return buffer;
}
