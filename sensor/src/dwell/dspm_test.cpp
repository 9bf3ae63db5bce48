/*
 * Writes sample captures of a dwell to a file or a message stream, as little-endian data closed by
 * a CRC. A request is created by one of the capture functions, then given its sample streams, and
 * is either run to the end on the spot by dspmtest_Run or handed to the DSPM manager by
 * dspmtest_Start as a repeating host call. Both ways go through begin, the streams in index order,
 * and finish, with every byte passing dspmtest_Write, which keeps the CRC and stops on the first
 * error. dspmtest_Done takes the request off the shared list, guarded by its lock, and thereby
 * destroys it, so nobody may use the pointer afterwards.
 */
#include "sensor/src/dwell/dspm_test.h"


#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/wrap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the low byte. The wider helpers build on it, low part first, so the output is
// little-endian whatever the host: 0x12345678 is stored as 78 56 34 12.
void put8(std::vector<uint8_t>& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& b, uint32_t v) {
    put8(b, v);
    put8(b, v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}

// A chip stream has no host pointer, so the flag has to be asked as well.
bool used(const dspmtest_stream_t& s) { return s.words || s.inChip; }

// The width sits in the low five bits and the start within its group of eight in the top three.
// Width 12 from sample 13 gives 12 + (5 << 5) = 172, telling a reader to skip five samples,
// because the words begin at the group.
uint8_t widthCode(const dspmtest_stream_t& s) {
    return used(s) ? static_cast<uint8_t>(s.width + ((s.start % 8) << 5)) : 0;
}

// The pulse records of the dwell that overlap the window (all of them when their times are not known).
std::vector<uint32_t> pulsesInWindow(const dspmtest_req_t* req) {
    const dspmtest_dwell_t* d = req->dwell;
    std::vector<uint32_t> out;
    for (uint32_t p = 0; p < d->nPulses; ++p) {
        if (d->pulseTimes) {
            // The unsigned difference is made signed, so a pulse that began before the base time
            // gets a negative start. Times come in pairs of start and duration.
            const int64_t start = static_cast<int64_t>(d->pulseTimes[2 * p] - d->rer->BaseTime);
            const int64_t end = start + static_cast<int64_t>(d->pulseTimes[2 * p + 1]);
            // Both ranges are half open: a pulse that ends exactly at the window's start is left
            // out.
            if (end <= req->timeStart || start >= req->timeEnd)
                continue;
        }
        out.insert(out.end(), d->pulses + 11 * p, d->pulses + 11 * p + 11);
    }
    return out;
}

void writeHeader(dspmtest_req_t* req);

// Setting the error makes every later dspmtest_Write return at once, so the remaining passes run
// through without output.
void reportError(dspmtest_req_t* req) {
    const dspmtest_env_t& env = req->captures->env;
    req->error = true;
    halLog(*req->captures->hal, "dspm_test", 0, "Error: %s", req->file.c_str());
    if (env.report)
        env.report("Error: " + req->file);
}

// A request run without the manager has no host call and so is never aborted.
bool aborted(const dspmtest_req_t* req) { return req->host && (req->host->Flags & dspm_call_ABORT); }

// Sends the stream record being filled: 10-byte header, then the capture bytes.
void sendRecord(dspmtest_req_t* req, bool more) {
    const dspmtest_env_t& env = req->captures->env;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(req->record.size(), DSPMTEST_RECORD_DATA));
    using R = NsiSnapshot::Record;
    std::vector<uint8_t> r(R::headerBytes);
    // The length counts the header too and goes out in two bytes, so header and data together must
    // stay below 65536.
    const uint32_t len = n + R::headerBytes;
    r[0] = static_cast<uint8_t>(len >> 8);  // record length, network order
    r[1] = static_cast<uint8_t>(len);
    r[2] = static_cast<uint8_t>(R::type >> 8);
    r[3] = static_cast<uint8_t>(R::type);
    // The stream number goes out high byte first, unlike the capture data that follows it.
    for (int k = 0; k < 4; ++k)
        r[R::streamId + k] = static_cast<uint8_t>(req->stream >> (8 * (3 - k)));
    r[R::dataAt] = R::headerBytes;
    r[R::flags] = more ? R::flagMore : 0;
    r.insert(r.end(), req->record.begin(), req->record.begin() + n);
    // A refused send is repeated without limit, as dropping a record would tear a hole in the
    // capture. The ways out are success, an abort, or a missing send or sleep hook.
    for (;;) {
        if (env.streamSend && env.streamSend(req->dwell->owner, req->conn, r.data(), static_cast<uint32_t>(r.size())))
            break;
        // No message free: wait and try again, unless the capture was cancelled meanwhile.
        if (!env.streamSend || aborted(req) || !env.sleepMs) {
            reportError(req);
            return;
        }
        env.sleepMs(10000);
    }
    // The data leaves the buffer only after it was sent. After a failure it stays, and the error
    // flag ends the caller's loop.
    req->record.erase(req->record.begin(), req->record.begin() + n);
    if (more && env.sleepMs)
        env.sleepMs(5);
}

// Header, events, pulses and pulse-sample records, once.
void begin(dspmtest_req_t* req) {
    req->started = true;
    req->captureNo = req->captures->dspmtest_Counter++;
    // Capture 7 named X goes to SB_7_X.sbc in the folder. A stream has no file, so its messages
    // show a dash.
    req->file = req->toStream ? "-" : req->captures->env.folder + "SB_" + std::to_string(req->captureNo) + "_" + req->name + ".sbc";
    // Must be set before the header is written, since the CRC covers the header as well.
    req->crc = 0xFFFF;
    writeHeader(req);
}

void writeWords(dspmtest_req_t* req, const uint32_t* words, uint32_t n) {
    std::vector<uint8_t> out;
    out.reserve(n * 4);
    for (uint32_t k = 0; k < n; ++k)
        put32(out, words[k]);
    dspmtest_Write(req, out.data(), static_cast<int32_t>(out.size()));
}

// After the streams: the call's constants and configuration, the CRC trailer, and the report.
void finish(dspmtest_req_t* req) {
    const dspmtest_env_t& env = req->captures->env;
    // Constants come before configuration; the header has already announced how many words of each
    // follow.
    if (req->hasCall) {
        writeWords(req, req->call.constants.data(), static_cast<uint32_t>(req->call.constants.size()));
        writeWords(req, req->call.config.data(), static_cast<uint32_t>(req->call.config.size()));
    }
    // An abort is turned into an error here, so a cut-short capture gets no trailer and no success
    // message.
    if (aborted(req) && !req->error)
        reportError(req);
    // The complement goes out low byte first. A reader that runs the same CRC over the data and
    // this trailer ends at 0xF0B8 when they agree.
    const uint16_t c = static_cast<uint16_t>(~req->crc);
    const uint8_t trailer[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
    if (!req->error) {
        const uint16_t keep = req->crc;  // the trailer is not part of the CRC
        dspmtest_Write(req, trailer, 2);
        req->crc = keep;
    }
    if (req->toStream) {
        // One record is enough here, since dspmtest_Write has already sent everything beyond a
        // record's worth. It goes without the more flag and so ends the capture.
        if (!req->error)
            sendRecord(req, false);
        req->record.clear();
    }
    if (req->fd >= 0) {
        // A write error can surface as late as the close, so a failed close also counts as a
        // failed capture. Clearing fd afterwards keeps dspmtest_Done from closing it again.
        if (::close(req->fd) != 0 && !req->error)
            reportError(req);
        req->fd = -1;
    }
    if (!req->error) {
        char line[512];
        std::snprintf(line, sizeof line, "Create: %s Nr=%u", req->file.c_str(), req->dwell->number);
        halLog(*req->captures->hal, "dspm_test", 0, "%s", line);
        if (env.report)
            env.report(line);
    }
}

// Valid for calls set up by dspmtest_Start, which stores the request here, and until dspmtest_Done
// destroys it.
dspmtest_req_t* requestOf(const dspm_call_t* call) { return static_cast<dspmtest_req_t*>(call->HostObject); }

// Where the stream's next word lies in its block, and how many follow it there before a ring
// wraps (at most `limit`).
uint32_t blockWord(const dspmtest_stream_t& st) {
    const uint32_t w = st.startWord + st.written;
    // In a ring, words count from the oldest one: with 100 words and the oldest at 90, word 15
    // lies at (90 + 15) % 100 = 5.
    return st.ring ? (st.ringStart + w) % st.blockWords : w;
}
// Stops at the end of the ring so that a run can be copied in one piece: at word 95 of 100, a
// request for 50 gets 5, and the next run starts at 0.
uint32_t runLength(const dspmtest_stream_t& st, uint32_t limit) {
    const uint32_t n = std::min(limit, st.words32 - st.written);
    return st.ring ? std::min(n, st.blockWords - blockWord(st)) : n;
}

// Asks the call manager to copy the next chunk of chip stream `i` in before the next pass.
void requestChunk(dspmtest_req_t* req, int i) {
    // Only one chunk is under way at a time. The stream's written count does not move here;
    // dspmtest_Host adds pendingWords once the words are out.
    dspmtest_stream_t& st = req->streams[i];
    const uint32_t n = runLength(st, DSPMTEST_CHUNK_WORDS);
    dspm_slot_t& sl = req->host->slot[0];
    sl.data = &req->chipBlk[i];
    // A 16-bit I/Q sample fills exactly one 32-bit word, so word positions serve as sample offsets
    // whatever the stream's real width is.
    sl.offset = static_cast<int32_t>(blockWord(st));  // the words travel as 16-bit samples
    sl.count = static_cast<int32_t>(n);
    sl.width = 16;
    sl.flags = static_cast<uint8_t>(dspm_slot_IN | dspm_slot_HOST | (st.width != 16 ? dspm_slot_KEEP : 0));
    req->host->done = 0;
    req->pending = i;
    req->pendingWords = n;
}

void writeHeader(dspmtest_req_t* req) {
    const dspmtest_dwell_t* d = req->dwell;
    const halsRerDwell_t* rer = d->rer;
    const halsRerEvent_t* e0 = hals1rer_Find(rer, req->timeStart);
    const halsRerEvent_t* e1 = hals1rer_Find(rer, req->timeEnd);
    // Both the event in force at the window's start and the one at its end are included, hence the
    // + 1; a window within one event gives one record.
    const uint32_t nEvents = static_cast<uint32_t>(e1 - e0) + 1;
    const dspmtest_stream_t& a = req->streams[0];
    const dspmtest_stream_t& b = req->streams[1];
    // Adding half the divisor rounds to the nearest: a rate byte of 2 with dec 3 gives 166667
    // where plain division gives 166666. A zero dec yields 0 instead of a division by zero.
    const uint32_t rate = d->dec ? (d->rateByte * 250000u + d->dec / 2) / d->dec : 0;
    const uint32_t rateBefore = d->rateByte * 250000u;
    // The product is formed in 64 bits, since numerator times rate can exceed 32. It is rounded
    // the same way.
    const uint32_t second = d->rateDen ? static_cast<uint32_t>((static_cast<uint64_t>(d->rateNum) * rateBefore + d->rateDen / 2) / d->rateDen) : 0;

    const std::vector<uint32_t> pulses = pulsesInWindow(req);
    const dspmtest_callInfo_t& c = req->call;
    std::vector<uint8_t> h;
    put32(h, 0x12345678);        // magic
    // Must match the fields put below: they come to 80 bytes, or 20 words, and the call section
    // adds 36 bytes, or 9 words. A change to the fields has to change this number too.
    put8(h, req->hasCall ? 29 : 20);  // header length in words
    put8(h, 2);                  // version
    put8(h, 11);                 // words per pulse record
    put8(h, 6);                  // words per event record
    put8(h, widthCode(a));       // SB channel A width code
    put8(h, widthCode(b));       // SB channel B width code
    put8(h, d->antenna);         // antenna
    // Bit 7 announces the call section; dspmtest_CaptureCall uses bits 0 to 4, so they do not
    // collide.
    put8(h, req->hasCall ? 0x80 | c.flags : 0);  // flags: call section, its order bits
    put32(h, static_cast<uint32_t>(pulses.size() / 11));  // pulse records
    put32(h, nEvents);           // event records
    put32(h, used(a) ? a.count : 0);  // SB channel A samples
    // The top bit carries a flag of the dwell in captures without a call section, so a reader must
    // mask it off to get the count.
    put32(h, (used(b) ? b.count : 0) | ((d->flags & 0x2000000) && !req->hasCall ? 0x80000000u : 0));  // SB channel B samples
    put32(h, req->captureNo);    // capture number
    put64(h, rer->BaseTime);     // the dwell's base time
    put32(h, static_cast<uint32_t>(req->timeStart));  // window start
    put32(h, static_cast<uint32_t>(req->timeEnd));    // window end
    put32(h, req->tag);          // pulse tag
    put32(h, d->number);         // dwell number
    put32(h, static_cast<uint32_t>(d->CF));  // centre frequency
    put32(h, rate);              // sample rate
    put16(h, static_cast<uint16_t>(d->gain));    // gain word
    put16(h, static_cast<uint16_t>(d->refLvl));  // reference level
    put32(h, second);            // second rate
    put8(h, 4);                  // words per pulse-sample record
    put8(h, 0);
    put16(h, 0);                 // padding to offset 76
    // Here too the top bit is a flag and not part of the count; it is set when the dwell lacks
    // hals_rer_flag_RER.
    put32(h, d->nPulseSamples | ((d->flags & hals_rer_flag_RER) ? 0 : 0x80000000u));  // pulse-sample records
    if (req->hasCall) {
        put8(h, 0);                                   // call section
        put8(h, c.cnfOff);                            // first configuration word
        put8(h, static_cast<uint32_t>(c.constants.size()));  // constant words
        put8(h, c.cnfDest);                           // where the constants go
        put8(h, c.cnfSize);                           // configuration words
        for (int k = 2; k < 5; ++k)
            put8(h, widthCode(req->streams[k]));      // width codes of streams 2..4
        put8(h, c.pre[0]);                            // zero samples before slots 0 and 1
        put8(h, c.pre[1]);
        put8(h, c.post[0]);                           // and after them
        put8(h, c.post[1]);
        for (int k = 2; k < 5; ++k)
            put32(h, used(req->streams[k]) ? req->streams[k].count : 0);  // samples of streams 2..4
        for (uint32_t port : c.port)
            put32(h, port);                           // engine ports of slots 0..2
    }
    dspmtest_Write(req, h.data(), static_cast<int32_t>(h.size()));

    std::vector<uint8_t> ev;
    // Includes e1, to agree with the event count in the header. Each record comes to 24 bytes, the
    // six words the header states.
    for (const halsRerEvent_t* e = e0; e <= e1; ++e) {
        put32(ev, static_cast<uint32_t>(e->Tstmp));  // time
        put16(ev, static_cast<uint16_t>(e->A2));     // second level A
        put16(ev, static_cast<uint16_t>(e->B2));     // second level B
        put16(ev, static_cast<uint16_t>(e->A));      // level A
        put16(ev, static_cast<uint16_t>(e->B));      // level B
        put16(ev, static_cast<uint16_t>(e->Gain));   // gain level
        put8(ev, e->State);                          // receiver state
        put8(ev, e->Flags);                          // flags
        put32(ev, static_cast<uint32_t>(e->countA)); // samples with A on
        put32(ev, static_cast<uint32_t>(e->countB)); // samples with B on
    }
    for (uint32_t w : pulses)
        put32(ev, w);
    for (uint32_t k = 0; k < d->nPulseSamples * 4; ++k)
        put32(ev, d->pulseSamples[k]);
    dspmtest_Write(req, ev.data(), static_cast<int32_t>(ev.size()));
}

}  // namespace

// Works bit by bit, lowest bit first. An empty input returns the value unchanged, and data may be
// fed in pieces by passing the last result back in. Seeding with 0xFFFF and the final complement
// are left to the caller.
uint16_t dspmtest_Crc(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

dspmtestRequests_t::dspmtestRequests_t() = default;
dspmtestRequests_t::~dspmtestRequests_t() = default;

// Returns null when the dwell has no events or the length is not positive. The request keeps the
// dwell pointer, so the dwell must stay alive until dspmtest_Done. The list owns the request; the
// caller gets a plain pointer to it.
dspmtest_req_t* dspmtest_Capture(dspmtestState_t& t, const dspmtest_dwell_t* dwell, int32_t start, int32_t length,
                                 const std::string& name) {
    if (!dwell->rer || !dwell->rer->Events || length <= 0)
        return nullptr;
    auto owned = std::make_unique<dspmtest_req_t>();
    dspmtest_req_t* req = owned.get();
    req->captures = &t;
    req->dwell = dwell;
    req->name = name;
    req->pending = -1;
    // The pending stream serves one capture and is then used up, so the next one goes to a file
    // again. Without a stream a name is required.
    if (t.pendingStreamSet) {
        req->toStream = true;
        req->stream = t.pendingStream;
        req->conn = t.pendingConn;
        t.pendingStreamSet = false;
    } else if (name.empty()) {
        halFatal(*t.hal, "dspm_test", __LINE__, "req->Stream");
    }
    req->timeStart = std::max(start, 0);
    // The end is taken from the start as given, not from the clamped one: start -100 with length
    // 300 gives the window 0 to 200. The 64-bit sum cannot overflow before it is cut to the dwell.
    req->timeEnd = static_cast<int32_t>(std::min<int64_t>(int64_t(start) + length, dwell->rer->DwellTime));
    // A start at or beyond the end of the dwell arrives here as an empty window and is fatal;
    // dspmtest_CapturePulse filters such pulses out beforehand.
    if (!(req->timeStart < req->timeEnd)) {
        halFatal(*t.hal, "dspm_test", __LINE__, "req->timeStart < req->timeEnd");
    }
    req->fd = -1;
    std::lock_guard<std::mutex> g(t.requests.lock);
    t.requests.live.push_back(std::move(owned));
    return req;
}

dspmtest_req_t* dspmtest_CaptureDwell(dspmtestState_t& t, const dspmtest_dwell_t* dwell, const std::string& name) {
    return dwell->rer ? dspmtest_Capture(t, dwell, 0, dwell->rer->DwellTime, name) : nullptr;
}

void dspmtest_SetStream(dspmtest_req_t* req, int idx, const uint32_t* words, uint32_t blockWords, uint32_t start,
                        uint32_t count, uint8_t width, bool keep) {
    dspmtest_stream_t& s = req->streams[idx];
    // Resets the whole stream, its ring and chip settings included, so dspmtest_SetRing and the
    // chip address have to come after this.
    s = {words, 0, false, blockWords, start, count, width, static_cast<uint8_t>(keep), 0, 0, 0, false, 0};
    // A sample takes 2 * width bits, so n samples fill n * width / 16 words. The start is rounded
    // down to a group of eight, which fills a whole number of words at even widths. Start 13 at
    // width 12 gives 8 * 12 / 16 = word 6.
    s.startWord = (start & ~7u) * width / 16;
    // Rounds the end up to a whole word: 20 samples from 13 at width 12 end in word (12 * 33 + 15)
    // / 16 = 25, so 19 words are taken from word 6 on.
    s.words32 = (width * (count + start) + 15) / 16 - s.startWord;
    if (s.startWord + s.words32 > blockWords)
        halFatal(*req->captures->hal, "dspm_test", __LINE__, "off < utmp");
}

void dspmtest_Write(dspmtest_req_t* req, const void* bytes, int32_t length) {
    const dspmtest_env_t& env = req->captures->env;
    // Makes writing after an error harmless, so callers need not check between their writes.
    if (req->error || length <= 0)
        return;
    if (req->toStream) {
        req->crc = dspmtest_Crc(req->crc, static_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
        const auto* p = static_cast<const uint8_t*>(bytes);
        req->record.insert(req->record.end(), p, p + length);
        // Strictly greater: a buffer holding exactly one record's worth stays, so that finish can
        // still send it as the last one.
        while (req->record.size() > DSPMTEST_RECORD_DATA && !req->error)
            sendRecord(req, true);
        return;
    }
    // A cancelled capture stops at its next write; the part already written stays on disk without
    // a trailer.
    if (aborted(req)) {
        if (req->fd >= 0) {
            ::close(req->fd);
            req->fd = -1;
        }
        reportError(req);
        return;
    }
    // The file is opened by the first write, so a request that never gets to run leaves none
    // behind. An existing file of that name is emptied.
    if (req->fd < 0) {
        req->fd = ::open(req->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (req->fd < 0) {
            req->error = true;
            halLog(*req->captures->hal, "dspm_test", 0, "Error: %s", req->file.c_str());
            if (env.report)
                env.report("Error: " + req->file);
            return;
        }
    }
    req->crc = dspmtest_Crc(req->crc, static_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
    const auto* p = static_cast<const uint8_t*>(bytes);
    // One write may take just part of the bytes, so the loop continues with the rest; an
    // interrupted call is simply repeated.
    while (length > 0) {
        ssize_t n = ::write(req->fd, p, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(req->fd);
            req->fd = -1;
            req->error = true;
            halLog(*req->captures->hal, "dspm_test", 0, "Error: %s", req->file.c_str());
            if (env.report)
                env.report("Error: " + req->file);
            return;
        }
        p += n;
        length -= static_cast<int32_t>(n);
    }
}

// Writes at most one chunk and returns true, or finishes and returns false. A single stream of two
// and a half chunks takes three passes with data and a fourth that finishes.
bool dspmtest_Pass(halCtx_t& hal, dspmtest_req_t* req) {
    if (!req->started)
        begin(req);
    for (dspmtest_stream_t& s : req->streams) {
        if (!used(s) || s.written >= s.words32)
            continue;
        const uint32_t n = runLength(s, DSPMTEST_CHUNK_WORDS);
        if (s.inChip) {
            std::vector<uint32_t> words(n);
            hals0misc_ReadChipMem(hal, words.data(), s.chipAddr + blockWord(s) * 4, static_cast<int32_t>(n));
            writeWords(req, words.data(), n);
        } else {
            writeWords(req, s.words + blockWord(s), n);
        }
        // Advances even when the write failed, so an error cannot keep the loop in dspmtest_Run
        // going for ever.
        s.written += n;
        return true;  // the next chunk in the next pass
    }
    finish(req);
    return false;
}

// The request is gone when this returns. The count starts at 1 for the finishing pass, which the
// loop does not count.
int dspmtest_Run(halCtx_t& hal, dspmtest_req_t* req) {
    int passes = 1;
    while (dspmtest_Pass(hal, req))
        ++passes;
    dspmtest_Done(req);
    return passes;
}

void dspmtest_Done(dspmtest_req_t* req) {
    const dspmtest_env_t& env = req->captures->env;
    if (req->fd >= 0)
        ::close(req->fd);
    if (req->dwell && req->dwell->owner && env.releaseDwell)
        env.releaseDwell(req->dwell->owner);
    // What is needed after the erase is taken out first, since erasing destroys the request.
    const bool stop = req->stopWhenDone;
    halCtx_t& hal = *req->captures->hal;
    dspmtestRequests_t& requests = req->captures->requests;
    {
        std::lock_guard<std::mutex> g(requests.lock);
        std::erase_if(requests.live, [req](const std::unique_ptr<dspmtest_req_t>& r) { return r.get() == req; });
    }
    // Comes last, so the dwell is released and the file closed before the daemon stops.
    if (stop)
        halFatal(hal, "dspm_main", __LINE__, "MOlK Dumped");
}

// Returns false when no dwell belongs to the call, which leaves the reaction to the caller. The
// leading ~ in the name asks dspmtest_CaptureCall for inputs, constants and configuration as well
// as the output.
bool dspmtest_DeathCapture(dspmtestState_t& t, dspm_call_t* call) {
    const dspmtest_env_t& env = t.env;
    const dspmtest_dwell_t* dwell = env.dwellOfCall ? env.dwellOfCall(call) : nullptr;
    dspmtest_req_t* req = dwell ? dspmtest_CaptureCall(t, dwell, call, "~DEATH") : nullptr;
    if (!req)
        return false;
    // Has to be set before the start, because dspmtest_Start may finish and destroy the request
    // before it returns.
    req->stopWhenDone = true;
    dspmtest_Start(dspm_Of(call), req);  // one that cannot start stops the daemon at once
    return true;
}

// Call it after dspmtest_SetStream, whose word range it checks. From then on the stream's start
// counts from the oldest word instead of the beginning of the block.
void dspmtest_SetRing(dspmtest_req_t* req, int idx, bool circular, uint32_t oldestWord) {
    dspmtest_stream_t& s = req->streams[idx];
    if (!circular)
        halFatal(*req->captures->hal, "dspm_test", __LINE__, "blk->Flags & smc0_block_flag_CIRC");
    // The oldest word must lie in the ring, and the stream cannot hold more than the ring.
    if (oldestWord >= s.blockWords || s.startWord + s.words32 > s.blockWords)
        halFatal(*req->captures->hal, "dspm_test", __LINE__, "off < utmp");
    s.ring = true;
    s.ringStart = oldestWord;
}

// Applies to the next capture created; a second call before that replaces the first.
void dspmtest_SetPendingStream(dspmtestState_t& t, uint32_t stream, uint32_t conn) {
    t.pendingStream = stream;
    t.pendingConn = conn;
    t.pendingStreamSet = true;
}

void dspmtest_SetChipStream(dspmtest_req_t* req, int idx, uint32_t chipAddr, uint32_t blockWords, uint32_t start,
                            uint32_t count, uint8_t width, bool keep) {
    // Must come first, because it clears the chip settings made below. Its range check is the same
    // for both kinds of memory.
    dspmtest_SetStream(req, idx, nullptr, blockWords, start, count, width, keep);
    dspmtest_stream_t& s = req->streams[idx];
    s.chipAddr = chipAddr;
    s.inChip = true;
}

dspmtest_req_t* dspmtest_CapturePulse(dspmtestState_t& t, const dspmtest_dwell_t* dwell, uint64_t pulseTime, uint32_t duration,
                                      uint32_t tag, const std::string& name) {
    if (!dwell->rer)
        return nullptr;
    // The window reaches 1024 beyond the pulse on both sides: a pulse at 5000 lasting 300 gives
    // start 3976 and length 2348, so it ends at 6324. A negative start is cut to 0 in
    // dspmtest_Capture.
    const int64_t start = static_cast<int64_t>(pulseTime - dwell->rer->BaseTime) - 1024;
    const int64_t length = static_cast<int64_t>(duration) + 2048;
    if (start + length <= 0 || start >= dwell->rer->DwellTime || length > INT32_MAX)
        return nullptr;  // the pulse lies outside the dwell
    dspmtest_req_t* req = dspmtest_Capture(t, dwell, static_cast<int32_t>(std::max<int64_t>(start, INT32_MIN)),
                                           static_cast<int32_t>(length), name);
    if (req)
        req->tag = tag;
    return req;
}

dspmtest_req_t* dspmtest_CaptureCall(dspmtestState_t& t, const dspmtest_dwell_t* dwell, const dspm_call_t* call,
                                     const std::string& name) {
    const bool full = !name.empty() && name[0] == '~';
    dspmtest_req_t* req = dspmtest_CaptureDwell(t, dwell, full ? name.substr(1) : name);
    if (!req)
        return nullptr;
    // Slots 0 and 1 (inputs) only for a full capture; slot 2 always.
    for (int s = full ? 0 : 2; s < 3; ++s) {
        // Slots 0 to 2 become streams 2 to 4; streams 0 and 1 are left for the two SB channels. An
        // empty slot leaves its stream unused, and the header then reports no samples for it.
        const dspm_slot_t& sl = call->slot[s];
        if (!sl.data || sl.count <= 0)
            continue;
        const uint32_t blockWords = sl.data->Size / 4;
        const bool keep = (sl.flags & dspm_slot_KEEP) != 0;
        if (sl.data->Flags & dspm_blk_CHIP)
            dspmtest_SetChipStream(req, 2 + s, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sl.data->Addr)), blockWords,
                                   static_cast<uint32_t>(sl.offset), static_cast<uint32_t>(sl.count), sl.width, keep);
        else
            dspmtest_SetStream(req, 2 + s, reinterpret_cast<const uint32_t*>(sl.data->Addr), blockWords,
                               static_cast<uint32_t>(sl.offset), static_cast<uint32_t>(sl.count), sl.width, keep);
    }
    if (full) {
        const dspm_func_t& f = dspm_Of(call).dspm_FuncTab[call->Func];
        dspmtest_callInfo_t& c = req->call;
        req->hasCall = true;
        c.cnfOff = f.iCnfOff;
        c.cnfDest = f.iCnfDest;
        c.cnfSize = f.iCnfSize;
        for (int s = 0; s < 3; ++s) {
            // Bits 0 to 2 tell which slots carry the KEEP flag; bits 3 and 4 are taken from the
            // function's own flags below.
            if (call->slot[s].flags & dspm_slot_KEEP)
                c.flags |= static_cast<uint8_t>(1 << s);
            c.port[s] = f.iPort[s];
        }
        c.flags |= static_cast<uint8_t>(((f.iFlags & 0x80) ? 0x08 : 0) | ((f.iFlags & 0x40) ? 0x10 : 0));
        for (int s = 0; s < 2; ++s) {
            c.pre[s] = call->slot[s].pre;
            c.post[s] = call->slot[s].post;
        }
        if (call->tmp0) {
            // The second part is appended directly to the first, and taken only when there is a
            // first.
            c.constants.assign(call->tmp0, call->tmp0 + call->cnt0);
            if (call->tmp1)
                c.constants.insert(c.constants.end(), call->tmp1, call->tmp1 + call->cnt1);
        }
        // The configuration as the hook writes it into a frame of 0x5A bytes.
        c.config.assign(f.iCnfSize, 0x5A5A5A5Au);
        if (f.pfnCnf && !c.config.empty())
            f.pfnCnf(const_cast<dspm_call_t*>(call), c.config.data());
    }
    return req;
}

// False means that the request was already cleaned up; true means that it is queued or, without a
// call allocator, already complete. The caller must not touch it again in either case.
bool dspmtest_Start(dspmCtx_t& m, dspmtest_req_t* req) {
    const dspmtest_env_t& env = req->captures->env;
    void* owner = req->dwell->owner;
    // Held before anything can complete, because dspmtest_Done releases the owner on every way
    // out.
    if (owner && env.holdDwell)
        env.holdDwell(owner);
    dspm_call_t* call = env.callAlloc ? env.callAlloc() : nullptr;
    if (!call) {
        // An allocator that has no block gives the capture up. Without an allocator at all, the
        // capture runs right here instead.
        if (env.callAlloc) {  // no request block free
            dspmtest_Done(req);
            return false;
        }
        dspmtest_Run(*m.hal, req);
        return true;
    }
    std::memset(call, 0, sizeof *call);
    call->Func = DSPMTEST_FUNC;
    call->Pri = DSPMTEST_PRI;
    // The manager runs the call again while slot 0 has samples left, so each chip chunk gets a run
    // of its own. Without chip streams the count is 0 and one run does it all.
    call->Flags = dspm_call_REPEAT;
    call->Callback = dspmtest_CallDone;
    call->HostObject = req;
    req->host = call;
    req->pending = -1;
    // Slot 0 carries the chip streams in: sized for the largest chunk, first the first stream's.
    uint32_t largest = 0;
    int first = -1;
    for (int i = 0; i < DSPMTEST_STREAMS; ++i) {
        dspmtest_stream_t& st = req->streams[i];
        if (!st.inChip)
            continue;
        // These descriptors live in the request and the call's slot points at them, so the request
        // must outlast the call's use of the slot.
        req->chipBlk[i].Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(st.chipAddr));
        req->chipBlk[i].Size = st.blockWords * 4;
        req->chipBlk[i].Flags = dspm_blk_CHIP;
        largest = std::max(largest, std::min(DSPMTEST_CHUNK_WORDS, st.words32));
        if (first < 0 && st.words32 > 0)
            first = i;
    }
    if (first >= 0) {
        requestChunk(req, first);
        // The first chunk may be smaller than later ones: with streams of 10 and 500 words, and a
        // chunk limit above that, the copy must be made for 500.
        call->slot[0].count = static_cast<int32_t>(largest);  // the copy is made this large
    }
    if (!dspm_Req(m, call))
        return false;  // completed at once (aborted); its completion cleaned up
    if (first >= 0) {
        // The manager knows the call by now, so the count is set back to the first chunk's real
        // size under the lock.
        const int sr = wrap_Lock(*m.hal, "dspmtest_Start");
        call->slot[0].count = static_cast<int32_t>(req->pendingWords);
        wrap_Unlock(*m.hal, sr);
    }
    return true;
}

// One run writes all it can up to the next chip chunk. It then asks for that chunk and returns;
// the copy arrives before the following run, which carries on at the same stream.
void dspmtest_Host(dspm_call_t* call, uint32_t* s0, uint32_t*, uint32_t*) {
    dspmtest_req_t* req = requestOf(call);
    if (!req->started)
        begin(req);
    // Streams in order: host ones at once, a chip one from the words its input copy brought.
    for (int i = 0; i < DSPMTEST_STREAMS; ++i) {
        dspmtest_stream_t& st = req->streams[i];
        if (!used(st) || st.written >= st.words32)
            continue;
        if (!st.inChip) {
            // With 100 words, the oldest at 90 and 30 to write from there, the runs are 10 and 20
            // words.
            while (st.written < st.words32) {  // a ring in two runs
                const uint32_t n = runLength(st, st.words32);
                writeWords(req, st.words + blockWord(st), n);
                st.written += n;
            }
            continue;
        }
        // The words in s0 belong to the stream noted at the last request. They are written before
        // a new chunk is asked for, because the request reuses the same slot.
        if (req->pending == i) {
            if (s0)
                writeWords(req, s0, req->pendingWords);
            st.written += req->pendingWords;
            req->pending = -1;
            if (st.written >= st.words32)
                continue;
        }
        requestChunk(req, i);  // the pass ends here; the next one writes the copied words
        return;
    }
    finish(req);
    // A zero count tells the manager that the repeating call is finished.
    call->slot[0].count = 0;  // no repeat
}

// Runs for finished and aborted calls alike, and is the one place where a request started through
// the manager is destroyed.
void dspmtest_CallDone(dspm_call_t* call) {
    dspmtest_req_t* req = requestOf(call);
    halCtx_t& hal = *req->captures->hal;
    // Reports a capture that was aborted halfway with its file open, unless its error was already
    // reported.
    if ((call->Flags & dspm_call_ABORT) && req->started && !req->error && req->fd >= 0)
        reportError(req);
    req->record.clear();  // an unsent stream record
    call->slot[0].data = nullptr;  // the chip stream descriptors belong to the request
    // Moved out of the request so that dspmtest_Done does not stop the daemon; the stop comes
    // below, after the call was freed too.
    const bool stop = req->stopWhenDone;
    req->stopWhenDone = false;
    dspmtest_Done(req);
    dspm_Free(call);
    if (stop)
        halFatal(hal, "dspm_main", __LINE__, "MOlK Dumped");
}

// Needed before dspmtest_Start can hand a capture to the manager, which finds the routine by
// function number in this table.
void dspmtest_Install(dspmCtx_t& m) { m.dspm_FuncTab[DSPMTEST_FUNC].pfnHost = dspmtest_Host; }
