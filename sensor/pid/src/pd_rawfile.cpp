/*
 * Serialises one armed dwell to a dump file and turns such a file back into a dwell that the
 * detector can process again. Going out, pdDumpWrite opens the file and pdRawWrite pushes fields
 * through a buffering writer into the sink. Coming back, pdRawLoad reads the bytes, pdRawParse
 * checks and decodes them, pdRawDwell builds a view over the result, and pdRawPull hands its
 * records to the detector once. Writer and parser share no layout table: they agree only because
 * both list the same fields in the same order and widths, so a change to one needs the same change
 * in the other.
 */
#include "sensor/pid/src/pd_rawfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "sensor/pid/src/pd_internal.h"

namespace {

// Little-endian fields into a fixed buffer, handed to the sink whenever it fills.
class Writer {
public:
    explicit Writer(pdRawSink& sink) : sink_(sink) {}
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(b, 2);
    }
    void u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    int finish() {
        flush();
        return failures_;
    }

private:
    void put(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Flushing byte by byte lets a field straddle two sink writes: a 24-byte header and
            // 127 events of 32 bytes make 4088, so the next event's first 8 bytes end one
            // 4096-byte block and its other 24 open the next.
            if (used_ == sizeof buf_)
                flush();
            buf_[used_++] = p[i];
        }
    }
    // A refused block is counted and dropped, and later fields still go out, so the total is the
    // number of failed blocks, not of lost bytes.
    void flush() {
        if (used_ && !sink_.write(buf_, used_))
            ++failures_;
        used_ = 0;
    }
    pdRawSink& sink_;
    uint8_t buf_[4096];
    size_t used_ = 0;
    int failures_ = 0;
};

// Bounds-checked little-endian reader.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // The subtraction cannot wrap as long as at_ stays at or below n_, which holds when each group
    // of reads is covered by a preceding check.
    bool has(size_t k) const { return n_ - at_ >= k; }
    size_t left() const { return n_ - at_; }
    // The getters do no checking of their own; the caller must have asked has() or compared with
    // left() for all the bytes it is about to take.
    uint8_t u8() { return p_[at_++]; }
    uint16_t u16() {
        const uint16_t v = static_cast<uint16_t>(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t u32() {
        // The top byte is widened to unsigned before its shift, since a value of 0x80 or more
        // would otherwise be shifted into the sign bit of an int.
        const uint32_t v = p_[at_] | p_[at_ + 1] << 8 | p_[at_ + 2] << 16 | static_cast<uint32_t>(p_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// Bytes from the magic up to and including the spur count: 16 for the magic and three 32-bit
// values, 10 for five levels, 4 single bytes and the count, 31 in all.
constexpr size_t kTrailerFixed = 4 + 4 + 4 + 4 + 5 * 2 + 4 + 1;
// One transmitter entry: a 4-byte type, seven 16-bit values and a 2-byte spare.
constexpr size_t kFbbBytes = 20;

}  // namespace

int pdRawWrite(pdRawSink& sink, const pdDwell_t& d, const uint32_t* words, int32_t records, const pdFbb_t* fbb, int nFbb) {
    Writer w(sink);
    // A null event pointer or a negative count becomes zero here, before the header is written, so
    // the stored count matches the events that follow.
    const int32_t nRer = d.Rer ? std::max(d.nRer, 0) : 0;
    w.u32(static_cast<uint32_t>(d.Tstmp));        // time stamp, low word
    w.u32(static_cast<uint32_t>(d.Tstmp >> 32));  // time stamp, high word
    w.u32(d.Nr);                                  // dwell number
    w.i32(d.pdOff);                               // pulse-detector time offset
    w.u32(static_cast<uint32_t>(nRer));           // receiver events
    w.u32(static_cast<uint32_t>(records));        // chip records
    for (int32_t i = 0; i < nRer; ++i) {
        const halsRerEvent_t& e = d.Rer[i];
        w.i32(e.Tstmp);        // ticks from the dwell's base
        w.i16(e.A2);           // second level of receiver A
        w.i16(e.B2);           // second level of receiver B
        w.i16(e.A);            // first level of receiver A
        w.i16(e.B);            // first level of receiver B
        w.i16(e.Gain);         // gain level
        w.u8(e.State);         // receiver state
        w.u8(e.Flags);         // event flags
        w.i32(e.countA);       // on-samples of receiver A
        w.i32(e.countB);       // on-samples of receiver B
        w.i32(e.offTimeA);     // ticks without receive-valid
        w.i32(e.gainChanges);  // gain changes
    }
    for (int32_t i = 0; i < 4 * records; ++i)
        w.u32(words[i]);  // w0..w3 of each record
    // The dwell's parameters.
    w.u32(PD_RAW_TRAILER_MAGIC);
    w.i32(d.DwellTime);      // ticks
    w.i32(d.CF);             // kHz
    w.i32(d.Span);           // kHz
    w.i16(d.PowOffset);      // 1/128 dB
    w.i16(d.NoiseLvl);       // 1/128 dB
    w.i16(d.NoiseOffset);    // 1/128 dB
    w.i16(d.LevelOffset);    // 1/128 dB
    w.i16(d.DcLevel);        // 1/128 dB
    w.u8(d.DecRate);         // decimation
    w.u8(d.RateByte);        // four times the ticks per microsecond
    w.u8(d.pdLBE);           // detection window, first bin
    w.u8(d.pdRBE);           // detection window, last bin
    // The count is clamped before it is stored because pdRawParse refuses a list longer than
    // PD_MAX_SPURS.
    const int nSpurs = std::clamp(d.nSpurs, 0, PD_MAX_SPURS);
    w.u8(static_cast<uint8_t>(nSpurs));
    for (int i = 0; i < nSpurs; ++i) {
        w.u8(d.SpurBin[i]);   // spur bin
        w.i16(d.SpurLvl[i]);  // its level
    }
    const int n = std::clamp(nFbb, 0, PD_MAX_FBB);
    w.u8(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) {
        w.u32(fbb[i].type);   // 1, 3 or 5
        w.i16(fbb[i].lpe);    // measured low edge, bins
        w.i16(fbb[i].rpe);    // measured high edge, bins
        w.i16(fbb[i].lpeP);   // centre - half bandwidth, bins
        w.i16(fbb[i].rpeP);   // centre + half bandwidth, bins
        w.u16(fbb[i].dur);    // on-time, ticks
        w.u16(fbb[i].sifs);   // off-time, ticks
        w.i16(fbb[i].pwrPk);  // power, 1/128 dB
        w.u16(0);             // spare
    }
    // Up to one buffer of bytes is still waiting at this point; without finish() the end of the
    // file would never reach the sink.
    return w.finish();
}

// Clears *out first, so nothing from an earlier dump survives. On failure *out may be partly
// filled and only *error is meaningful; on success *error is left as it was.
bool pdRawParse(const uint8_t* data, size_t size, pdRawFile_t* out, std::string* error) {
    *out = pdRawFile_t{};
    Reader r(data, size);
    if (!r.has(PD_RAW_HEADER_BYTES)) {
        *error = "shorter than its 24-byte header";
        return false;
    }
    const uint32_t lo = r.u32(), hi = r.u32();
    out->Tstmp = uint64_t(hi) << 32 | lo;
    out->Nr = r.u32();
    out->pdOff = r.i32();
    const uint32_t nRer = r.u32(), nRec = r.u32();
    // Checked before any resize, so a bogus count cannot cause a huge allocation. The products are
    // 64-bit: 0x10000000 records of 16 bytes would wrap to 0 in 32 bits and pass.
    if (uint64_t(nRer) * PD_RAW_EVENT_BYTES + uint64_t(nRec) * PD_RECORD_BYTES > r.left()) {
        *error = "its counts (" + std::to_string(nRer) + " events, " + std::to_string(nRec) + " records) run past its end";
        return false;
    }
    out->events.resize(nRer);
    for (halsRerEvent_t& e : out->events) {
        e.Tstmp = r.i32();
        e.A2 = r.i16();
        e.B2 = r.i16();
        e.A = r.i16();
        e.B = r.i16();
        e.Gain = r.i16();
        e.State = r.u8();
        e.Flags = r.u8();
        e.countA = r.i32();
        e.countB = r.i32();
        e.offTimeA = r.i32();
        e.gainChanges = r.i32();
    }
    out->words.resize(size_t(nRec) * 4);
    for (uint32_t& w : out->words)
        w = r.u32();
    if (r.left() == 0)
        return true;  // a dump without parameters
    // The length test has to come first, as it covers the magic and every fixed field read below
    // up to the spur count.
    if (!r.has(kTrailerFixed) || r.u32() != PD_RAW_TRAILER_MAGIC) {
        *error = "unknown bytes after its records";
        return false;
    }
    pdDwell_t& d = out->params;
    d.DwellTime = r.i32();
    d.CF = r.i32();
    d.Span = r.i32();
    d.PowOffset = r.i16();
    d.NoiseLvl = r.i16();
    d.NoiseOffset = r.i16();
    d.LevelOffset = r.i16();
    d.DcLevel = r.i16();
    d.DecRate = r.u8();
    d.RateByte = r.u8();
    d.pdLBE = r.u8();
    d.pdRBE = r.u8();
    const int nSpurs = r.u8();
    // Each spur takes 3 bytes, and the extra one is the transmitter count behind the list: two
    // spurs need 7 bytes, none still needs 1.
    if (nSpurs > PD_MAX_SPURS || !r.has(size_t(nSpurs) * 3 + 1)) {
        *error = "its spur list is cut short";
        return false;
    }
    d.nSpurs = nSpurs;
    for (int i = 0; i < nSpurs; ++i) {
        d.SpurBin[i] = r.u8();
        d.SpurLvl[i] = r.i16();
    }
    const int nFbb = r.u8();
    if (nFbb > PD_MAX_FBB || !r.has(size_t(nFbb) * kFbbBytes)) {
        *error = "its known-transmitter list is cut short";
        return false;
    }
    out->fbb.resize(nFbb);
    for (pdFbb_t& f : out->fbb) {
        f.type = r.u32();
        f.lpe = r.i16();
        f.rpe = r.i16();
        f.lpeP = r.i16();
        f.rpeP = r.i16();
        f.dur = r.u16();
        f.sifs = r.u16();
        f.pwrPk = r.i16();
        // The spare is read and discarded so that the next entry starts at its own 20-byte
        // boundary.
        r.u16();
    }
    if (r.left() != 0) {
        *error = "unknown bytes after its parameters";
        return false;
    }
    // Set only once the whole trailer has been accepted; a refused trailer leaves it false even
    // though some parameters are already filled in.
    out->hasParams = true;
    return true;
}

bool pdRawLoad(const std::string& path, pdRawFile_t* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be opened";
        return false;
    }
    // Stream-buffer iterators take raw bytes without skipping white space. The extra parentheses
    // keep the line from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return pdRawParse(bytes.data(), bytes.size(), out, error);
}

// The dwell borrows its events from file and its records from source, so both must outlive it and
// stay unmodified. Calling this again rewinds the source for another replay.
void pdRawDwell(const pdRawFile_t& file, pdRawSource* source, pdDwell_t* dwell) {
    source->file = &file;
    source->pulled = false;
    // Words are split by shifts, giving the same bytes on any host: 0x11223344 becomes 44 33 22
    // 11.
    source->bytes.resize(file.words.size() * 4);
    for (size_t i = 0; i < file.words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            source->bytes[4 * i + b] = static_cast<uint8_t>(file.words[i] >> (8 * b));
    *dwell = file.params;
    // The header values and pointers must follow the copy of the parameters, which overwrites the
    // whole dwell.
    dwell->Owner = nullptr;
    dwell->Nr = file.Nr;
    dwell->Tstmp = file.Tstmp;
    dwell->pdOff = file.pdOff;
    dwell->Rer = file.events.data();
    dwell->nRer = static_cast<int32_t>(file.events.size());
    dwell->PdBytes = static_cast<uint32_t>(source->bytes.size());
    dwell->PdData = source;
    if (!file.hasParams) {
        // Without the trailer: the events' end as the dwell time, 40 MHz at decimation 1.
        dwell->DwellTime = file.events.empty() ? 0 : file.events.back().Tstmp;
        dwell->Span = 40000;
        dwell->DecRate = 1;
        dwell->RateByte = 160;
        dwell->pdLBE = 8;
        dwell->pdRBE = 247;
        dwell->DcLevel = PD_LEVEL_NONE;
    }
}

// The first call lends out all records and later calls return 0, which leaves *out untouched. The
// pointer is into source's own buffer and lasts until that is resized or destroyed.
uint32_t pdRawPull(void*, void* data, const uint8_t** out) {
    auto* s = static_cast<pdRawSource*>(data);
    if (s->pulled || s->bytes.empty())
        return 0;
    s->pulled = true;
    *out = s->bytes.data();
    return static_cast<uint32_t>(s->bytes.size());
}

namespace {

// The daemon's dump file: created new (never over another's), owner read and write only.
class FileSink : public pdRawSink {
public:
    // The descriptor is borrowed: pdDumpWrite opens it and closes it.
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            // A signal before any byte was written is not a failure, so the same range is tried
            // again; a short write just advances and loops.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, because retrying it could loop forever.
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

// Returns -1 when the name is already taken, 0 for a complete dump, and otherwise a positive
// failure count; any other open error counts as 1.
int pdDumpWrite(pdCtx_t* ctx, const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? -1 : 1;
    FileSink sink(fd);
    int failures = pdRawWrite(sink, ctx->armedDwell, ctx->dumpWords, ctx->dumpCount, ctx->S->fbb, ctx->S->numFbb);
    // A file system may report a delayed write error only on close, so its result belongs in the
    // count.
    if (::close(fd) != 0)
        ++failures;
    return failures;
}
