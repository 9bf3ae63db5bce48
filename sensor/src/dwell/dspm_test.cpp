#include "sensor/src/dwell/dspm_test.h"

#include "sensor/src/hal/hal_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

dspmtest_env_t dspmtest_env;
uint32_t dspmtest_Counter;

namespace {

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

uint8_t widthCode(const dspmtest_stream_t& s) {
    return s.words ? static_cast<uint8_t>(s.width + ((s.start % 8) << 5)) : 0;
}

void writeHeader(dspmtest_req_t* req) {
    const dspmtest_dwell_t* d = req->dwell;
    const halsRerDwell_t* rer = d->rer;
    const halsRerEvent_t* e0 = hals1rer_Find(rer, req->timeStart);
    const halsRerEvent_t* e1 = hals1rer_Find(rer, req->timeEnd);
    const uint32_t nEvents = static_cast<uint32_t>(e1 - e0) + 1;
    const dspmtest_stream_t& a = req->streams[0];
    const dspmtest_stream_t& b = req->streams[1];
    const uint32_t rate = d->dec ? (d->rateByte * 250000u + d->dec / 2) / d->dec : 0;
    const uint32_t rateBefore = d->rateByte * 250000u;
    const uint32_t second = d->rateDen ? static_cast<uint32_t>((static_cast<uint64_t>(d->rateNum) * rateBefore + d->rateDen / 2) / d->rateDen) : 0;

    std::vector<uint8_t> h;
    put32(h, 0x12345678);        // magic
    put8(h, 20);                 // header length in words (no call section)
    put8(h, 2);                  // version
    put8(h, 11);                 // words per pulse record
    put8(h, 6);                  // words per event record
    put8(h, widthCode(a));       // SB channel A width code
    put8(h, widthCode(b));       // SB channel B width code
    put8(h, d->antenna);         // antenna
    put8(h, 0);                  // flags: no call section
    put32(h, d->nPulses);        // pulse records
    put32(h, nEvents);           // event records
    put32(h, a.words ? a.count : 0);  // SB channel A samples
    put32(h, (b.words ? b.count : 0) | ((d->flags & 0x2000000) ? 0x80000000u : 0));  // SB channel B samples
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
    put32(h, d->nPulseSamples | ((d->flags & hals_rer_flag_RER) ? 0 : 0x80000000u));  // pulse-sample records
    dspmtest_Write(req, h.data(), static_cast<int32_t>(h.size()));

    std::vector<uint8_t> ev;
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
    for (uint32_t k = 0; k < d->nPulses * 11; ++k)
        put32(ev, d->pulses[k]);
    for (uint32_t k = 0; k < d->nPulseSamples * 4; ++k)
        put32(ev, d->pulseSamples[k]);
    dspmtest_Write(req, ev.data(), static_cast<int32_t>(ev.size()));
}

}  // namespace

uint16_t dspmtest_Crc(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

dspmtest_req_t* dspmtest_Capture(const dspmtest_dwell_t* dwell, int32_t start, int32_t length, const std::string& name) {
    if (!dwell->rer || !dwell->rer->Events || length <= 0)
        return nullptr;
    auto* req = new dspmtest_req_t{};
    req->dwell = dwell;
    req->name = name;
    req->timeStart = std::max(start, 0);
    req->timeEnd = std::min(start + length, dwell->rer->DwellTime);
    if (!(req->timeStart < req->timeEnd)) {
        delete req;
        halFatal("dspm_test", __LINE__, "req->timeStart < req->timeEnd");
    }
    req->fd = -1;
    return req;
}

dspmtest_req_t* dspmtest_CaptureDwell(const dspmtest_dwell_t* dwell, const std::string& name) {
    return dwell->rer ? dspmtest_Capture(dwell, 0, dwell->rer->DwellTime, name) : nullptr;
}

void dspmtest_SetStream(dspmtest_req_t* req, int idx, const uint32_t* words, uint32_t blockWords, uint32_t start,
                        uint32_t count, uint8_t width, bool keep) {
    dspmtest_stream_t& s = req->streams[idx];
    s = {words, blockWords, start, count, width, static_cast<uint8_t>(keep), 0, 0, 0};
    s.startWord = (start & ~7u) * width / 16;
    s.words32 = (width * (count + start) + 15) / 16 - s.startWord;
    if (s.startWord + s.words32 > blockWords)
        halFatal("dspm_test", __LINE__, "off < utmp");
}

void dspmtest_Write(dspmtest_req_t* req, const void* bytes, int32_t length) {
    if (req->error)
        return;
    if (req->fd < 0) {
        req->fd = ::open(req->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (req->fd < 0) {
            req->error = true;
            halLog("dspm_test", 0, "Error: %s", req->file.c_str());
            if (dspmtest_env.report)
                dspmtest_env.report("Error: " + req->file);
            return;
        }
    }
    req->crc = dspmtest_Crc(req->crc, static_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(req->fd, p, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(req->fd);
            req->fd = -1;
            req->error = true;
            halLog("dspm_test", 0, "Error: %s", req->file.c_str());
            if (dspmtest_env.report)
                dspmtest_env.report("Error: " + req->file);
            return;
        }
        p += n;
        length -= static_cast<int32_t>(n);
    }
}

bool dspmtest_Pass(dspmtest_req_t* req) {
    if (!req->started) {
        req->started = true;
        req->captureNo = dspmtest_Counter++;
        req->file = dspmtest_env.folder + "SB_" + std::to_string(req->captureNo) + "_" + req->name + ".sbc";
        req->crc = 0xFFFF;
        writeHeader(req);
    }
    for (dspmtest_stream_t& s : req->streams) {
        if (!s.words || s.written >= s.words32)
            continue;
        uint32_t n = std::min(DSPMTEST_CHUNK_WORDS, s.words32 - s.written);
        std::vector<uint8_t> out;
        out.reserve(n * 4);
        for (uint32_t k = 0; k < n; ++k)
            put32(out, s.words[s.startWord + s.written + k]);
        dspmtest_Write(req, out.data(), static_cast<int32_t>(out.size()));
        s.written += n;
        return true;  // the next chunk in the next pass
    }
    // Finish: the complemented CRC, low byte first.
    uint16_t c = static_cast<uint16_t>(~req->crc);
    uint8_t trailer[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
    bool ok = !req->error;
    if (ok) {
        // The trailer is not part of the CRC.
        uint16_t keep = req->crc;
        dspmtest_Write(req, trailer, 2);
        req->crc = keep;
    }
    if (req->fd >= 0) {
        ::close(req->fd);
        req->fd = -1;
    }
    if (ok && !req->error) {
        char line[512];
        std::snprintf(line, sizeof line, "Create: %s Nr=%u", req->file.c_str(), req->dwell->number);
        halLog("dspm_test", 0, "%s", line);
        if (dspmtest_env.report)
            dspmtest_env.report(line);
    }
    return false;
}

int dspmtest_Run(dspmtest_req_t* req) {
    int passes = 1;
    while (dspmtest_Pass(req))
        ++passes;
    dspmtest_Done(req);
    return passes;
}

void dspmtest_Done(dspmtest_req_t* req) {
    if (req->fd >= 0)
        ::close(req->fd);
    delete req;
}
