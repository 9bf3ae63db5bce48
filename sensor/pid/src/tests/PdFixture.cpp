/*
 * Packs test records into the chip's word format, builds receiver event tables and drives one
 * detector through a table of callbacks. A test fills the harness's dwell, chip words, events and
 * known transmitters, then calls run(), which serialises the words and hands the dwell to the
 * detector; the detector fetches the bytes back through pull(). Results are read from the dwell
 * and from the log and capture counter, which the callbacks update and run() does not reset. The
 * callbacks reach the harness through its own address, so it must stay where it was built.
 */
#include "sensor/pid/src/tests/PdFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace pdtest {

std::vector<uint32_t> words(const Rec& r) {
    const uint32_t w0 = uint32_t(r.nfL & 0xFF) << 24 | uint32_t(r.nfR & 0xFF) << 16 | uint32_t(r.pkL & 0xFF) << 8 | uint32_t(r.pkR & 0xFF);
    const uint32_t w1 = static_cast<uint32_t>(r.start / 64);
    const uint32_t w2 = (r.units & 0xFF) << 24 | static_cast<uint32_t>((r.energy >> 16) & 0xFFFFFF);
    // Peak bits 5 to 14 land in bits 6 to 15, so the sign survives only for peaks from -16384 to
    // 16383. Example: -3200 is 0xF380, doubled and masked it gives 0xE700, which read as a signed
    // 16-bit value is -6400, twice the peak.
    const uint32_t w3 = static_cast<uint32_t>(r.energy & 0xFFFF) << 16 | (static_cast<uint32_t>(r.peak << 1) & 0xFFC0) |
                        static_cast<uint32_t>(r.kind & 3) << 4;
    return {w0, w1, w2, w3};
}

PdHarness::PdHarness() {
    char tmpl[] = "/tmp/pidtest-XXXXXX";
    // mkdtemp writes the final name into tmpl; on failure the folder stays empty, which the
    // destructor checks before deleting.
    folder = mkdtemp(tmpl) ? tmpl : "";
    dwell.Nr = 7;
    dwell.Tstmp = 1000000;
    dwell.DwellTime = 400000;
    dwell.CF = 2437000;
    dwell.Span = 40000;
    dwell.PowOffset = 0;
    dwell.NoiseLvl = -13000;
    dwell.DcLevel = PD_LEVEL_NONE;
    dwell.DecRate = 1;
    dwell.RateByte = 160;
    dwell.pdLBE = 8;
    dwell.pdRBE = 247;
    pdEnv_t env{};
    env.user = this;
    env.pull = pull;
    env.alloc = [](void*, uint32_t bytes, void** block) {
        *block = std::calloc(1, bytes);
        return *block;
    };
    env.release = [](void*, void* block) { std::free(block); };
    // The callback is told no capacity, so a test must keep fbb within the array the detector
    // passes.
    env.knownXmits = [](void* user, const pdDwell_t*, pdFbb_t* items) {
        auto* h = static_cast<PdHarness*>(user);
        std::copy(h->fbb.begin(), h->fbb.end(), items);
        return static_cast<int>(h->fbb.size());
    };
    env.sbTestTrigger = [](void* user, smc0dwell_t*) { return static_cast<PdHarness*>(user)->triggerResult; };
    env.captureDwell = [](void* user, smc0dwell_t*, const char*) { ++static_cast<PdHarness*>(user)->captures; };
    env.log = [](void* user, int level, const char* text) {
        static_cast<PdHarness*>(user)->log.push_back(std::to_string(level) + "|" + text);
    };
    // The exception unwinds through the detector to whoever called run(), so a fatal stop fails
    // one test, not the process.
    env.fatal = [](void*, const char*, int, const char* text) { throw Stop(text); };
    env.folder = folder.c_str();
    ctx_ = pdCreate(env);
    // Reads dwell.DwellTime, so it has to follow the defaults above.
    validThroughout();
}

PdHarness::~PdHarness() {
    // The pulses are released through the context, so this comes before pdDestroy.
    pdFree(ctx_, &dwell);
    pdDestroy(ctx_);
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
}

void PdHarness::add(const Rec& r) {
    const std::vector<uint32_t> w = words(r);
    chip.insert(chip.end(), w.begin(), w.end());
}

void PdHarness::setEvents(const std::vector<Ev>& evs) {
    events.clear();
    int32_t off = 0, marks = 0;
    for (size_t i = 0; i < evs.size(); ++i) {
        const Ev& e = evs[i];
        halsRerEvent_t r{};
        // An interval counts as off time when the event opening it is not valid. Events at 0
        // (valid), 100 (not valid) and 300 (valid) get off times 0, 0 and 200.
        if (i > 0 && !evs[i - 1].valid)
            off += e.t - evs[i - 1].t;
        if (e.mark)
            ++marks;
        r.Tstmp = e.t;
        r.A = e.level;
        r.Gain = e.gain;
        r.State = e.det;
        r.Flags = static_cast<uint8_t>((e.valid ? hals1rer_flag_RxValid_A : 0) | (e.mark ? hals1rer_flag_GainChanged : 0) |
                                       (i == 0 ? hals1rer_flag_First : 0) | (i + 1 == evs.size() ? hals1rer_flag_Last : 0));
        r.countA = e.countA;
        r.offTimeA = off;
        // Includes this event's own mark.
        r.gainChanges = marks;
        events.push_back(r);
    }
}

void PdHarness::validThroughout(int16_t level, int16_t gain) {
    // The end time is copied now; a test that changes DwellTime afterwards must call this again.
    setEvents({{0, true, level, gain}, {dwell.DwellTime, true, level, gain}});
}

uint32_t PdHarness::pull(void* user, void*, const uint8_t** out) {
    auto* h = static_cast<PdHarness*>(user);
    if (h->pulled_ >= h->pieces || h->bytes_.empty())
        return 0;
    // Rounded up so that the pieces cover every byte: 160 bytes in 3 pieces go out as 54, 54 and
    // 52, which also splits records and words between buffers.
    const size_t per = (h->bytes_.size() + h->pieces - 1) / h->pieces;
    const size_t n = std::min(per, h->bytes_.size() - h->offset_);
    *out = h->bytes_.data() + h->offset_;
    h->offset_ += n;
    ++h->pulled_;
    return static_cast<uint32_t>(n);
}

void PdHarness::run() {
    // Frees the previous run's pulses, so one harness can run repeatedly on the same context.
    pdFree(ctx_, &dwell);
    bytes_.clear();
    for (uint32_t w : chip)
        for (int b = 0; b < 4; ++b)
            bytes_.push_back(static_cast<uint8_t>(w >> (8 * b)));
    offset_ = 0;
    pulled_ = 0;
    dwell.PdBytes = static_cast<uint32_t>(claimBytes >= 0 ? claimBytes : static_cast<int64_t>(bytes_.size()));
    dwell.PdData = this;
    // Borrowed, not copied: changing events after this can leave the dwell pointing at freed
    // memory.
    dwell.Rer = events.data();
    dwell.nRer = static_cast<int32_t>(events.size());
    pdProcess(ctx_, &dwell);
}

std::vector<pdPulse_t> PdHarness::pulses() const {
    // A copy, so it outlives the next run's pdFree.
    return dwell.Pulses ? std::vector<pdPulse_t>(dwell.Pulses, dwell.Pulses + dwell.nPulses) : std::vector<pdPulse_t>{};
}

bool PdHarness::logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string PdHarness::lineWith(const std::string& prefix) const {
    // Matches anywhere in the line, since each begins with its level; the first match wins.
    for (const std::string& l : log)
        if (l.find(prefix) != std::string::npos)
            return l;
    return {};
}

pdRawPulse_t raw(int nfL, int nfR, int32_t start, int32_t end, int16_t peak, uint8_t kind, uint64_t energy) {
    pdRawPulse_t p{};
    static uint16_t ids = 0;
    // Skips 0 when the 16-bit counter wraps: 65535 is followed by 1.
    p.id = ++ids ? ids : ++ids;
    // Edges lie half a bin outside the bin centres: bins 100 to 110 give 12736 and 14144, 11 bins
    // of 128.
    p.nfLPE = static_cast<int16_t>(nfL * 128 - 64);
    p.nfRPE = static_cast<int16_t>(nfR * 128 + 64);
    p.pkLPE = p.nfLPE;
    p.pkRPE = p.nfRPE;
    p.timeStart = start;
    p.timeEnd = end;
    p.PwrPk = peak;
    p.Kind = kind;
    p.Energy = energy;
    p.ExtLPE = p.AvgNfLPE = p.AvgPkLPE = p.nfLPE;
    p.ExtRPE = p.AvgNfRPE = p.AvgPkRPE = p.nfRPE;
    return p;
}

}  // namespace pdtest
