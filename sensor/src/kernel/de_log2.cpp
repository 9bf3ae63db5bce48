/*
 * Collects log lines from many threads in one ring of length-prefixed records and drains them to
 * two alternating files, network messages and the console. deLog2Write adds the prefix and stores
 * a record under LogLock; deLog2Flush, one drain at a time under flushLock, reads the records and
 * hands each to the outputs named in its bits. Writers move writePos and the drain moves readPos,
 * and lines that find no room are counted and reported later. deLog2Start must come first, because
 * modules register themselves on first use and need the ring. On a fatal error deLog2FatalFlush
 * swaps the lock so that other threads stop logging, then drains what is left.
 */
#include "sensor/src/kernel/de_log2.h"

#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_msg.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int FILE_BUF_SIZE = 8192;
constexpr uint32_t DEFAULT_MAX_SIZE = 512 * 1024;
constexpr peComponentId_t LOG_NET_COMP = 4;
constexpr peMemPoolId_t LOG_POOL = 7;

struct deLog2Internal_t {
    uint8_t* BuffStart = nullptr;
    uint32_t BuffEnd = 0; // offset of the end of the ring
    // Equal positions mean an empty ring, so ringStore keeps the write position from catching up
    // with the read position from behind.
    std::atomic<uint32_t> writePos{0};
    std::atomic<uint32_t> readPos{0};
    // Set when a line finds no room. Until a drain clears it, further lines are counted in lost
    // without trying the ring.
    std::atomic<int> full{0};
    int lost = 0;
    uint64_t timeBase = 0;
    std::atomic<std::recursive_mutex*> lockInUse{nullptr};
    // files
    int fd = -1;
    char fileBuf[FILE_BUF_SIZE];
    // fileFill counts the buffered bytes and fileWrites the pieces of text they came from; the
    // second number feeds the lost-writes notice.
    int fileFill = 0;
    int fileWrites = 0;
    // Cleared when a write or an open fails, and set again by the next deLog2Flush, which makes
    // that flush the retry.
    int fileActive = 1;
    // Number of files opened so far. Its low bit picks the next file, and (fileCounter - 1) & 1 is
    // the one now open.
    int fileCounter = 0;
    uint32_t fileBytes[2] = {0, 0};
    // Bytes left before the log changes files. It starts at 0, so the first disk record takes it
    // below zero and opens the first file.
    int64_t budget = 0;
    uint32_t MaxLogSize = DEFAULT_MAX_SIZE;
    int lostWrites = 0;
    // network
    peMsgHandle_t netMsg = 0;
    uint8_t* netData = nullptr;
    // Free bytes in netMsg, or -1 without a message. The next text goes at LOGNETSIZE - netRoom.
    int netRoom = -1;
    int netLost = 0;
    int netCountdown = 0;
    int NetOpen = 0;
};

const char* const sysLevels[] = {"True", "Debug", "Note", nullptr};

} // namespace

struct deLogState {
    deLog2Internal_t L;
    // Recursive because dumpLines holds it across a whole dump while deLog2Write takes it again
    // for each entry.
    std::recursive_mutex logLock;
    std::recursive_mutex fatalLock;
    // One drain at a time: the fatal path's final flush waits (bounded) for a running one.
    std::recursive_timed_mutex flushLock;
    std::atomic<int> fatalMode{0};
    std::mutex listLock;
    deLog2Module_t* logList = nullptr;
    // Bit i stands for kOutNames[i], so 6 is disk and network, and 7 adds the console.
    uint8_t defaultMask = 6;
    int consoleDefault = 0;
    std::string folder;
    // The program's log-file header, installed before logging starts.
    void (*headerWrite)(void* self, int fatalMode) = nullptr;
    void* headerSelf = nullptr;
    deLog2Module_t sysLog = {"SYS", sysLevels, {7, 7, 7}, {0}, 0, nullptr};
    // The module logs made by name for the layers above; a module's name is its key.
    std::mutex namedLock;
    std::map<std::string, std::unique_ptr<deLog2Module_t>, std::less<>> named;
};

deLogState* deLogStateNew() { return new deLogState; }
void deLogStateFree(deLogState* state) { delete state; }

namespace {

deLogState& D() { return *kiParts().logs; }

// Holds the log lock in use; a writer that waited while the fatal path switched locks moves
// on to the fatal lock (and stops there).
class LogLock {
public:
    LogLock()
    {
        for (;;) {
            m_ = D().L.lockInUse.load();
            m_->lock();
            // Checked again after the wait, since deLog2FatalFlush may have changed the pointer
            // while this thread slept on the old lock.
            if (m_ == D().L.lockInUse.load())
                return;
            m_->unlock();
        }
    }
    ~LogLock() { m_->unlock(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    std::recursive_mutex* m_;
};

const char* const kOutNames[4] = {"con", "dsk", "net", "urg"};

// Low byte first, as putRecord stores it.
int rec16(uint32_t pos) { return D().L.BuffStart[pos] | (D().L.BuffStart[pos + 1] << 8); }
// Three head bytes plus the text, rounded up to 4: a text of 10 bytes takes 16. Writer, drain and
// purge must step by this same size.
uint32_t recSize(int len) { return (uint32_t)(3 + len + 3) & ~3u; }

// Compares three letters and ignores what follows, so callers must check the next character
// themselves. An unknown name gives 0.
int parseOutput(const char* s)
{
    if (std::strncmp(s, "all", 3) == 0)
        return DE_LOG_ALL;
    for (int i = 0; i < 4; i++)
        if (std::strncmp(s, kOutNames[i], 3) == 0)
            return 1 << i;
    return 0;
}

void reply(peComponentId_t responder, const char* text)
{
    if (responder != PE_COMP_ID_NONE)
        deCmdResp(responder, text);
    else
        deLog2Puts(&D().sysLog, 0, text);
}

// The time counts from deLog2Start: 83045678 microseconds give "000083.045". A prefix that would
// be cut off returns -1, which deLog2Write asserts against.
int formatPrefix(deLog2Module_t* log, int level, char* out)
{
    uint64_t us = kiGetUsecs() - D().L.timeBase;
    uint64_t ms = us / 1000;
    int n = std::snprintf(out, DE_LOG2_PREFIX_MAX + 1, "%06u.%03d %s.%s ", (unsigned)(ms / 1000), (int)(ms % 1000),
                          log->name, log->levelNames[level]);
    return n >= 0 && n <= DE_LOG2_PREFIX_MAX ? n : -1;
}

// Copies one record into the ring at the write position (room already checked).
void putRecord(uint32_t pos, uint8_t bits, const char* a, int alen, const char* b, int blen, bool addLf)
{
    // The length includes an added line feed but not the three head bytes.
    int len = alen + blen + (addLf ? 1 : 0);
    uint8_t* p = D().L.BuffStart + pos;
    p[0] = (uint8_t)(len & 0xFF);
    p[1] = (uint8_t)(len >> 8);
    p[2] = bits;
    std::memcpy(p + 3, a, alen);
    if (blen)
        std::memcpy(p + 3 + alen, b, blen);
    if (addLf)
        p[3 + alen + blen] = '\n';
}

// The caller holds LogLock. Returning false leaves the ring and the lost count as they were;
// otherwise a pending lost notice goes in just ahead of the new record.
bool ringStore(uint8_t bits, const char* prefix, int plen, const char* data, int dlen, bool addLf)
{
    int textLen = plen + dlen + (addLf ? 1 : 0);
    char lostText[64];
    int lostLen = 0;
    if (D().L.lost)
        lostLen = std::snprintf(lostText, sizeof lostText, "*** %d Lost Log entries ***\n", D().L.lost);
    // Notice and record must fit together, so the lost count is cleared just when its notice is
    // really stored.
    uint32_t need = recSize(textLen) + (lostLen ? recSize(lostLen) : 0);
    uint32_t w = D().L.writePos, r = D().L.readPos;
    if (w < r) {
        // Equality is refused as well: with r = 100, w = 80 and need = 20 the positions would meet
        // and the full ring would look empty.
        if (w + need >= r)
            return false;
    } else if (w + need > D().L.BuffEnd) {
        // Wrap only when the records fit before the read position; otherwise the ring is full.
        if (need >= r)
            return false;
        // A zero length tells the drain to go on at offset 0. There is room for these two bytes
        // because BuffEnd stops short of the real end.
        D().L.BuffStart[w] = 0;
        D().L.BuffStart[w + 1] = 0;
        w = 0;
    }
    if (lostLen) {
        putRecord(w, D().defaultMask, lostText, lostLen, nullptr, 0, false);
        w += recSize(lostLen);
        D().L.lost = 0;
    }
    putRecord(w, bits, prefix, plen, data, dlen, addLf);
    w += recSize(textLen);
    // The release store pairs with the acquire load in deLog2Flush, so the drain sees the record's
    // bytes before it sees the new position.
    D().L.writePos.store(w, std::memory_order_release);
    return true;
}

// Set on the draining thread while it writes a new file's header.
thread_local bool tHeaderToFile = false;

// Empties fileBuf into the open file. If that fails, the buffered text is dropped and replaced by
// a notice with the running total, and fileActive stops further tries in this flush.
bool fileWriteOut()
{
    if (D().L.fileFill == 0)
        return true;
    bool ok = D().L.fd >= 0;
    if (ok) {
        int off = 0;
        while (off < D().L.fileFill) {
            ssize_t n = ::write(D().L.fd, D().L.fileBuf + off, D().L.fileFill - off);
            if (n <= 0) {
                ok = false;
                break;
            }
            off += (int)n;
        }
        // Counts what reached the file even when the write broke off, because crashWriteLog works
        // out its offsets from this number.
        D().L.fileBytes[(D().L.fileCounter - 1) & 1] += (uint32_t)off;
    }
    int records = D().L.fileWrites;
    D().L.fileFill = 0;
    D().L.fileWrites = 0;
    if (!ok) {
        D().L.fileActive = 0;
        D().L.lostWrites += records;
        D().L.fileFill = std::snprintf(D().L.fileBuf, FILE_BUF_SIZE, "*** %d Lost Writes ***\n", D().L.lostWrites);
        D().L.fileWrites = 1;
        return false;
    }
    D().L.lostWrites = 0;
    return true;
}

// Makes room first by writing the buffer out; false means that the text was not taken. len must
// not exceed FILE_BUF_SIZE, as the copy after that has no further check.
bool fileAppend(const char* text, int len)
{
    if (D().L.fileFill + len > FILE_BUF_SIZE && !fileWriteOut())
        return false;
    std::memcpy(D().L.fileBuf + D().L.fileFill, text, len);
    D().L.fileFill += len;
    D().L.fileWrites++;
    return true;
}

void fileRollOver()
{
    // Must come before the counter changes, because the buffered text and its byte count belong to
    // the old file.
    fileWriteOut();
    if (D().L.fd >= 0)
        ::close(D().L.fd);
    D().L.fd = -1;
    // Counter values 0, 1, 2 open digits 0, 1, 0, so the third file overwrites the first.
    int digit = D().L.fileCounter & 1;
    D().L.fileBytes[digit] = 0;
    char path[1024];
    deLog2FilePath(digit, path, sizeof path);
    D().L.fd = ::open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    // The counter has not moved and the budget is still negative, so a disk record in a later
    // flush tries this digit again.
    if (D().L.fd < 0) {
        D().L.fileActive = 0;
        return;
    }
    char line[64];
    int n = std::snprintf(line, sizeof line, "*** Logfile #%d ***\n", D().L.fileCounter);
    D().L.fileFill = 0;
    D().L.fileWrites = 0;
    fileAppend(line, n);
    D().L.fileCounter++;
    // The "Logfile" line is charged to the new file, so its length comes off the limit.
    D().L.budget = (int64_t)D().L.MaxLogSize - n;
    if (D().L.fileCounter > 1) {
        // The header goes straight into the new file: through the ring it would queue behind
        // the backlog, land in a later file, or be lost while the ring is full.
        tHeaderToFile = true;
        deLog2WriteHeader(D().fatalMode.load() ? 1 : 0);
        tHeaderToFile = false;
    }
}

// The message belongs to the receiver once sent, so the pointer and room are cleared with it.
void netSend(peComponentId_t compId)
{
    if (!D().L.netMsg)
        return;
    peMsgSetDataLen(D().L.netMsg, (uint32_t)(LOGNETSIZE - D().L.netRoom));
    peMsgSend(D().L.netMsg, LOG_NET_COMP);
    D().L.netMsg = 0;
    D().L.netData = nullptr;
    D().L.netRoom = -1;
}

// Leaves netMsg at 0 when no connection is open or no message can be had; deLog2Flush then counts
// the entry as lost.
void netStart(peComponentId_t compId)
{
    if (D().L.NetOpen <= 0)
        return;
    void* data = nullptr;
    D().L.netMsg = peMsgAllocPool(0x200, LOGNETSIZE, compId, LOG_POOL, &data);
    if (!D().L.netMsg)
        return;
    D().L.netData = static_cast<uint8_t*>(data);
    D().L.netRoom = LOGNETSIZE;
    D().L.netCountdown = 3;
    // The notice takes fewer than 64 bytes at the front, which is why deLog2Flush asserts that a
    // record fits in LOGNETSIZE - 64.
    if (D().L.netLost) {
        char t[64];
        int n = std::snprintf(t, sizeof t, "*** %d Lost NetLog entries ***\n", D().L.netLost);
        std::memcpy(D().L.netData, t, n);
        D().L.netRoom -= n;
        D().L.netLost = 0;
    }
}

} // namespace

// ---- registration and enables ----

void deLog2SetConsoleDefault(int on) { D().consoleDefault = on; }
void deLog2SetFolder(const char* f) { D().folder = f ? f : ""; }
// self is handed back to the routine unchanged, so it must stay valid for as long as files can
// roll over or a crash log can be written.
void deLog2SetHeader(void (*writeHeader)(void* self, int fatalMode), void* self)
{
    D().headerWrite = writeHeader;
    D().headerSelf = self;
}

void deLog2WriteHeader(int fatalMode)
{
    if (D().headerWrite)
        D().headerWrite(D().headerSelf, fatalMode);
}
uint8_t deLog2DefaultMask() { return D().defaultMask; }
uint32_t deLog2GetMaxSize() { return D().L.MaxLogSize; }
int deLog2FileCounter() { return D().L.fileCounter; }
uint32_t deLog2FileBytes(int digit) { return D().L.fileBytes[digit & 1]; }
int deLog2FatalLockInUse() { return D().fatalMode; }
deLog2Module_t* deLog2FirstLog() { return D().logList; }
deLog2Module_t* peSysLog() { return &D().sysLog; }

// Adds the slash itself: folder "logs" and digit 1 give "logs/deLog1.txt". Without a folder the
// file lies in the working directory.
void deLog2FilePath(int digit, char* out, size_t outSize)
{
    if (D().folder.empty())
        std::snprintf(out, outSize, "deLog%d.txt", digit);
    else
        std::snprintf(out, outSize, "%s/deLog%d.txt", D().folder.c_str(), digit);
}

// A name that is already known returns its existing log, and the level names and initial bits of
// the later call are ignored. The returned pointer stays valid as more logs are added, since the
// map owns each one through a unique_ptr.
deLog2Module_t* deLog2Named(const char* name, const char* const* levelNames, std::initializer_list<uint8_t> initial)
{
    deLogState& d = D();
    std::lock_guard<std::mutex> g(d.namedLock);
    const auto at = d.named.find(std::string_view(name));
    if (at != d.named.end())
        return at->second.get();
    auto log = std::make_unique<deLog2Module_t>();
    const auto made = d.named.emplace(name, std::move(log)).first;
    deLog2Module_t* m = made->second.get();
    m->name = made->first.c_str();  // the key lives as long as the log
    m->levelNames = levelNames;
    size_t i = 0;
    for (uint8_t bits : initial)
        if (i < DE_LOG2_MAX_LEVELS)
            m->initial[i++] = bits;
    return m;
}

// Joins the module to the list and sets its first enables. An initial 7 under a default mask of 6
// becomes 6; an initial 1 becomes 0, which switches that level off.
void deLog2Register(deLog2Module_t* log)
{
    PE_ASSERT_T(D().L.BuffStart != nullptr, "log->BuffStart != 0");
    {
        LogLock g;
        // Tested under the lock, so two threads that use a module first at the same moment link it
        // into the list once.
        if (log->registered)
            return;
        // Set before deLog2SetEnables runs below, which registers an unregistered module and would
        // otherwise come back here.
        log->registered = 1;
        for (int i = 0; i < DE_LOG2_MAX_LEVELS && log->levelNames[i]; i++)
            log->enables[i] = log->initial[i] & D().defaultMask;
        std::lock_guard<std::mutex> lg(D().listLock);
        log->next = D().logList;
        D().logList = log;
    }
    char var[80];
    // The environment variable for the module "SYS" is LOG_SYS, in the syntax of deLog2SetEnables.
    std::snprintf(var, sizeof var, "LOG_%s", log->name);
    if (const char* spec = std::getenv(var))
        deLog2SetEnables(log, spec, PE_COMP_ID_NONE);
}

int deLog2Enabled(deLog2Module_t* log, int level)
{
    if (!log->registered)
        deLog2Register(log);
    return log->enables[level] != 0;
}

// Without a spec it reports the current enables. Otherwise it applies the comma-separated items
// from left to right: "+Debug.con.dsk,-Note" adds console and disk to Debug and switches Note off.
// Items ahead of a bad one stay applied.
void deLog2SetEnables(deLog2Module_t* log, const char* spec, peComponentId_t responder)
{
    if (!log->registered)
        deLog2Register(log);
    int nLevels = 0;
    while (nLevels < DE_LOG2_MAX_LEVELS && log->levelNames[nLevels])
        nLevels++;
    if (!spec || !*spec) {
        std::string out = std::string(log->name) + " ";
        for (int i = 0; i < nLevels; i++) {
            if (i)
                out += ",";
            uint8_t e = log->enables[i];
            out += e ? "+" : "-";
            out += log->levelNames[i];
            // A level on the default outputs shows just its plus sign; under default 6, bits of 3
            // print as "+Debug.dsk.con".
            if (!e || e == D().defaultMask)
                continue;
            if (e == DE_LOG_ALL) {
                out += ".all";
                continue;
            }
            for (int b : {3, 2, 1, 0})
                if (e & (1 << b))
                    out += std::string(".") + kOutNames[b];
        }
        reply(responder, out.c_str());
        return;
    }
    const char* p = spec;
    while (*p) {
        const char* bad = p;
        char sign = *p;
        if (sign != '+' && sign != '-')
            goto invalid;
        p++;
        bad = p;
        {
            const char* nameStart = p;
            while (std::isalnum((unsigned char)*p) || *p == '_')
                p++;
            size_t nameLen = (size_t)(p - nameStart);
            int level = -1;
            // Lengths are compared too, so "De" does not match "Debug".
            for (int i = 0; i < nLevels; i++)
                if (std::strlen(log->levelNames[i]) == nameLen && std::strncmp(log->levelNames[i], nameStart, nameLen) == 0)
                    level = i;
            if (level < 0)
                goto invalid;
            int bits = 0;
            while (*p == '.') {
                bad = p + 1;
                int b = parseOutput(p + 1);
                if (!b)
                    goto invalid;
                bits |= b;
                // Skips the dot and three letters. Longer words fail at the next test: ".console"
                // leaves "sole" behind.
                p += 4;
            }
            if (*p && *p != ',') {
                bad = p;
                goto invalid;
            }
            // A plus without outputs adds the default mask, while a minus without outputs clears
            // them all.
            if (sign == '+')
                log->enables[level] |= bits ? bits : D().defaultMask;
            else
                log->enables[level] &= (uint8_t)~(bits ? bits : DE_LOG_ALL);
            if (*p == ',')
                p++;
            continue;
        }
    invalid:
        char msg[MAXLOGLINE];
        std::snprintf(msg, sizeof msg, "%s - Invalid parms '%s'\n", log->name, bad);
        reply(responder, msg);
        return;
    }
}

// Needs digits and one K or M: "512K" sets 524288 bytes. Anything else, including "4K", which is
// under the 8192 minimum, leaves the size alone and reports the current one.
void deLog2SetMaxSize(peComponentId_t responder, const char* text)
{
    if (text && std::isdigit((unsigned char)text[0])) {
        char* end = nullptr;
        unsigned long v = std::strtoul(text, &end, 10);
        uint64_t mult = 0;
        if (end && end[0] && end[1] == 0) {
            if (end[0] == 'K' || end[0] == 'k')
                mult = 1024;
            else if (end[0] == 'M' || end[0] == 'm')
                mult = 1024 * 1024;
        }
        uint64_t bytes = (uint64_t)v * mult;
        if (mult && bytes >= 8192 && bytes <= 0x7FFFFFFF) {
            // Only an open file has a budget to stretch; the first file opens on the first write
            // and takes the new size whole.
            if (bytes > D().L.MaxLogSize && D().L.fd >= 0)
                D().L.budget += (int64_t)(bytes - D().L.MaxLogSize);
            // A smaller size does not shorten the file now open; it counts from the next one.
            D().L.MaxLogSize = (uint32_t)bytes;
            return;
        }
    }
    char msg[64];
    std::snprintf(msg, sizeof msg, "MaxLogSize=%dK", (int)(D().L.MaxLogSize / 1024));
    reply(responder, msg);
}

// ---- start ----

void deLog2Start(void* area, uint32_t size)
{
    // Set before anything here logs or registers, since LogLock follows this pointer.
    D().L.lockInUse = &D().logLock;
    uintptr_t a = reinterpret_cast<uintptr_t>(area);
    // Records are laid out in steps of 4. An area at 0x1001 starts at 0x1004, and the three
    // skipped bytes come off the size.
    uintptr_t aligned = (a + 3) & ~(uintptr_t)3;
    D().L.BuffStart = reinterpret_cast<uint8_t*>(aligned);
    uint32_t usable = (size - (uint32_t)(aligned - a)) & ~3u;
    // With 4096 usable bytes the end is 4091. Positions are multiples of 4, so the highest is 4088
    // and the two zero bytes of a wrap marker still fit behind it.
    D().L.BuffEnd = usable - 5;
    D().L.writePos = D().L.readPos = 0;
    D().L.full = 0;
    D().L.lost = 0;
    D().L.timeBase = kiGetUsecs();
    D().L.netMsg = 0;
    D().L.netRoom = -1;
    D().L.MaxLogSize = DEFAULT_MAX_SIZE;
    D().L.fd = -1;
    D().L.fileActive = 1;
    D().L.fileCounter = 0;
    D().L.budget = 0;

    // The files of earlier runs move up by two digits; the oldest two go.
    char from[1024], to[1024];
    deLog2FilePath(8, to, sizeof to);
    ::unlink(to);
    deLog2FilePath(9, to, sizeof to);
    ::unlink(to);
    // Going down frees each target before it is needed: 5 becomes 7 after 7 has become 9. A
    // missing file makes rename fail, which does no harm here.
    for (int d = 7; d >= 0; d--) {
        deLog2FilePath(d, from, sizeof from);
        deLog2FilePath(d + 2, to, sizeof to);
        std::rename(from, to);
    }

    const char* def = std::getenv("LOG_DEFAULT");
    std::string rest;
    if (def) {
        D().defaultMask = 0;
        const char* p = def;
        while (*p) {
            // The length is tested first so that p[3] can be read. "con,dsk" gives 1 | 2 = 3, and
            // the first item that cannot be read ends the parse and is kept for the message.
            int b = std::strlen(p) >= 3 ? parseOutput(p) : 0;
            if (!b || (p[3] && p[3] != ',')) {
                rest = p;
                break;
            }
            D().defaultMask |= (uint8_t)b;
            p += 3;
            if (*p == ',')
                p++;
        }
    } else {
        D().defaultMask = D().consoleDefault ? 7 : 6;
    }
    // Waits until the default mask is known, because registration masks the initial bits with it.
    deLog2Register(&D().sysLog);
    if (def) {
        std::string line = "LOG_DEFAULT=";
        for (int b : {3, 2, 1, 0})
            if (D().defaultMask & (1 << b))
                line += std::string(kOutNames[b]) + ",";
        if (line.back() == ',')
            line.pop_back();
        if (!rest.empty())
            line += " -- Ignoring '" + rest + "'";
        deLog2Puts(&D().sysLog, 0, line.c_str());
    }
    // Comes after the system log is registered, since a value that is refused is reported there.
    if (const char* fs = std::getenv("LOG_FILESIZE"))
        deLog2SetMaxSize(PE_COMP_ID_NONE, fs);
}

// Records still in the ring and text in fileBuf are dropped, so flush first to keep them. Modules
// are marked unregistered and so join again, under the new default mask, on their next use.
void deLog2Reset()
{
    if (D().L.fd >= 0)
        ::close(D().L.fd);
    {
        std::lock_guard<std::mutex> g(D().listLock);
        for (deLog2Module_t* m = D().logList; m;) {
            deLog2Module_t* n = m->next;
            m->registered = 0;
            m->next = nullptr;
            m = n;
        }
        D().logList = nullptr;
    }
    D().sysLog.registered = 0;
    D().L.BuffStart = nullptr;
    D().L.fd = -1;
    D().L.fileFill = D().L.fileWrites = 0;
    D().L.fileBytes[0] = D().L.fileBytes[1] = 0;
    D().L.lostWrites = 0;
    D().L.NetOpen = 0;
    D().L.netLost = 0;
    D().L.netMsg = 0;
    D().L.lockInUse = &D().logLock;
    if (D().fatalMode) {
        D().fatalMode = 0;
    }
    D().defaultMask = 6;
    D().consoleDefault = 0;
}

// ---- writing ----

void deLog2Write(deLog2Module_t* log, int level, const char* data, int length)
{
    // Stores one line for the outputs enabled at this level. The length must be above 0 and below
    // MAXLOGLINE.
    if (!log->registered)
        deLog2Register(log);
    uint8_t bits = log->enables[level];
    if (!bits)
        return;
    char prefix[DE_LOG2_PREFIX_MAX + 1];
    int plen = 0;
    // A leading tab marks a continuation line, which gets no time and name.
    if (!(length > 0 && data[0] == '\t'))
        plen = formatPrefix(log, level, prefix);
    PE_ASSERT_T(plen >= 0 && length > 0 && length < MAXLOGLINE, "preLen >= 0 && len > 0 && len < MAXLOGLINE");
    bool addLf = data[length - 1] != '\n';
    // Urgent lines go to stdout at once and may appear ahead of older lines still in the ring. The
    // console bit is cleared so that the drain does not print them again.
    if (bits & DE_LOG_URG) {
        std::string line = "URG>> ";
        line.append(prefix, plen);
        line.append(data, length);
        if (addLf)
            line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        bits &= (uint8_t) ~(DE_LOG_URG | DE_LOG_CON);
        if (!bits)
            return;
    }
    // Header text runs on the draining thread and goes straight to the file buffer. It is charged
    // to the budget here because deLog2Flush charges just the records it reads from the ring.
    if (tHeaderToFile && (bits & DE_LOG_DSK)) {
        if (D().L.fileActive && D().L.fd >= 0) {
            std::string line(prefix, plen);
            line.append(data, length);
            if (addLf)
                line += '\n';
            D().L.budget -= (int64_t)line.size();
            fileAppend(line.data(), (int)line.size());
        }
        bits &= (uint8_t)~DE_LOG_DSK;
        if (!bits)
            return;
    }
    LogLock g;
    // Even a line short enough to fit is refused now, so the gap stays in one place and gets one
    // notice.
    if (D().L.full) {
        D().L.lost++;
        return;
    }
    if (!ringStore(bits, prefix, plen, data, length, addLf)) {
        D().L.full = 1;
        D().L.lost++;
    }
}

// Empty text fails the length assertion in deLog2Write when the level is enabled.
void deLog2Puts(deLog2Module_t* log, int level, const char* text)
{
    if (!deLog2Enabled(log, level))
        return;
    deLog2Write(log, level, text, (int)std::strlen(text));
}

// The text is passed as an argument, so percent signs in it print as they are.
void deLog2Text(deLog2Module_t* log, int level, const char* text) { deLog2Printf(log, level, "%s", text); }

// Formats after the level check, so a disabled level costs no formatting. A negative result from
// kiFormatLine logs nothing.
void deLog2Printf(deLog2Module_t* log, int level, const char* format, ...)
{
    if (!deLog2Enabled(log, level))
        return;
    char buf[MAXLOGLINE];
    va_list ap;
    va_start(ap, format);
    const int n = kiFormatLine(buf, format, ap);
    va_end(ap);
    if (n >= 0)
        deLog2Write(log, level, buf, n);
}

// Starts an entry built from several pieces. A size of -1 marks a disabled level, and the two
// calls that follow then do nothing.
int deLog2BuffBegin(deLog2Module_t* log, int level, deLog2Buff_t* buffer)
{
    buffer->log = log;
    buffer->level = level;
    if (!deLog2Enabled(log, level)) {
        buffer->size = -1;
        return 0;
    }
    buffer->size = 0;
    return 1;
}

int deLog2BuffPrintf(deLog2Buff_t* buffer, const char* format, ...)
{
    if (buffer->size < 0)
        return 0;
    char piece[MAXLOGLINE];
    va_list ap;
    va_start(ap, format);
    const int n = kiFormatLine(piece, format, ap);
    va_end(ap);
    if (n < 0)
        return 0;
    for (;;) {
        // Pieces are joined while the text is under 384 bytes and the sum stays below MAXLOGLINE.
        // Otherwise the text so far becomes an entry of its own, and the second pass puts the
        // piece at the start of the next.
        if (buffer->size < 384 && buffer->size + n < MAXLOGLINE) {
            std::memcpy(buffer->text + buffer->size, piece, n);
            buffer->size += n;
            return n;
        }
        PE_ASSERT_T(buffer->size != 0, "buff->size != 0");
        deLog2Write(buffer->log, buffer->level, buffer->text, buffer->size);
        buffer->size = 0;
    }
}

// Leaves size at -1, so a second call writes nothing.
void deLog2BuffEnd(deLog2Buff_t* buffer)
{
    if (buffer->size > 0)
        deLog2Write(buffer->log, buffer->level, buffer->text, buffer->size);
    buffer->size = -1;
}

namespace {

// Writes a dump: a header line, then tab-led lines grouped into entries of about 450 bytes.
template <typename LineFn>
void dumpLines(deLog2Module_t* log, int level, const char* name, int length, int perLine, LineFn line)
{
    if (!deLog2Enabled(log, level))
        return;
    // Held for the whole dump so that lines from other threads cannot land between its entries.
    LogLock g;
    char head[MAXLOGLINE];
    int cnt = std::snprintf(head, sizeof head, "%s[%d]\n", name, length);
    PE_ASSERT_T(cnt > 0 && length >= 0, "cnt > 0 && len >= 0");
    // snprintf returns the length it wanted, so a cut header is capped at what the array holds.
    deLog2Write(log, level, head, cnt < MAXLOGLINE ? cnt : MAXLOGLINE - 1);
    std::string chunk;
    for (int off = 0; off < length; off += perLine) {
        std::string l = line(off, std::min(perLine, length - off));
        // A full hex line is 68 characters, so six lines (408) make an entry and the seventh
        // starts a new one. Entries begin with a tab and so get no prefix.
        if (chunk.size() + l.size() > 450) {
            deLog2Write(log, level, chunk.data(), (int)chunk.size());
            chunk.clear();
        }
        chunk += l;
    }
    if (!chunk.empty())
        deLog2Write(log, level, chunk.data(), (int)chunk.size());
}

} // namespace

void deLog2HexDump(deLog2Module_t* log, int level, const char* name, const void* data, int length)
{
    const auto* d = static_cast<const uint8_t*>(data);
    dumpLines(log, level, name, length, 16, [d](int off, int n) {
        std::string s = "\t";
        char h[4];
        for (int i = 0; i < 16; i++) {
            if (i < n) {
                std::snprintf(h, sizeof h, "%02X ", d[off + i]);
                s += h;
            } else {
                // Pads a short last line so that its text column lines up with those above.
                s += "   ";
            }
        }
        s += "<";
        for (int i = 0; i < n; i++)
            s += (d[off + i] >= ' ' && d[off + i] <= '~') ? (char)d[off + i] : '.';
        s += ">\n";
        return s;
    });
}

// Prints 16-bit values in the host's byte order: on a little-endian machine the bytes 34 12 show
// as 1234. Length and address must be even.
void deLog2Dump16(deLog2Module_t* log, int level, const char* name, const void* data, int length)
{
    PE_ASSERT_T(!(length & 1), "! (len & 1)");
    PE_ASSERT_T(!(reinterpret_cast<uintptr_t>(data) & 1), "! (((int) buff) & 1)");
    const auto* d = static_cast<const uint8_t*>(data);
    dumpLines(log, level, name, length, 16, [d](int off, int n) {
        std::string s = "\t";
        char h[8];
        for (int i = 0; i < n; i += 2) {
            uint16_t v;
            std::memcpy(&v, d + off + i, 2);
            std::snprintf(h, sizeof h, i ? " %04X" : "%04X", v);
            s += h;
        }
        return s + "\n";
    });
}

// As deLog2Dump16, but for 32-bit values, with length and address multiples of 4.
void deLog2Dump32(deLog2Module_t* log, int level, const char* name, const void* data, int length)
{
    PE_ASSERT_T(!(length & 3), "! (len & 3)");
    PE_ASSERT_T(!(reinterpret_cast<uintptr_t>(data) & 3), "! (((int) buff) & 3)");
    const auto* d = static_cast<const uint8_t*>(data);
    dumpLines(log, level, name, length, 16, [d](int off, int n) {
        std::string s = "\t";
        char h[12];
        for (int i = 0; i < n; i += 4) {
            uint32_t v;
            std::memcpy(&v, d + off + i, 4);
            std::snprintf(h, sizeof h, i ? " %08X" : "%08X", v);
            s += h;
        }
        return s + "\n";
    });
}

// ---- draining ----

int deLog2Flush(peComponentId_t compId)
{
    // PE_COMP_ID_NONE marks the final drain of the fatal path: it runs in fatal mode, skips the
    // network and has no limit on console lines.
    bool final = compId == PE_COMP_ID_NONE;
    if (D().fatalMode && !final)
        return 0;
    if (!D().L.BuffStart)
        return 0;
    std::unique_lock<std::recursive_timed_mutex> g(D().flushLock, std::defer_lock);
    // The final drain goes on even without the lock, because the thread that holds it may never
    // run again.
    if (!g.try_lock_for(std::chrono::seconds(final ? 1 : 10)) && !final)
        return 0;
    // Asked again because fatal mode may have begun during the wait.
    if (D().fatalMode && !final)
        return 0;
    D().L.fileActive = 1;
    int conCount = 0, netStarted = 0;
    bool stopped = false;
    for (;;) {
        uint32_t r = D().L.readPos;
        uint32_t w = D().L.writePos.load(std::memory_order_acquire);
        if (r == w)
            break;
        int len = rec16(r);
        // A zero length at or beyond the write position is the wrap marker, so reading goes on at
        // the start.
        if (len == 0 && r >= w) {
            D().L.readPos = 0;
            continue;
        }
        uint32_t limit = r < w ? w : D().L.BuffEnd;
        // A record must end by the write position, or by the end of the ring when the writer has
        // wrapped. If not, what is waiting is skipped and full is cleared, so that the message
        // about it can be stored.
        if (len == 0 || len > DE_LOG2_MAX_RECORD || r + recSize(len) > limit) {
            D().L.readPos = w < D().L.BuffEnd ? w : 0;
            D().L.full = 0;
            if (D().sysLog.enables[0])
                deLog2Puts(&D().sysLog, 0, "*** Log Corrupted ***");
            continue;
        }
        uint8_t bits = D().L.BuffStart[r + 2];
        const char* text = reinterpret_cast<const char*>(D().L.BuffStart + r + 3);
        // The budget is charged before the text is written, so a line that would overrun the file
        // goes whole into the next one.
        if (bits & DE_LOG_DSK) {
            D().L.budget -= len;
            if (D().L.budget < 0 && D().L.fileActive)
                fileRollOver();
            // Leaves readPos where it is and returns the charge, so the next flush tries the
            // record again. Disk comes before network and console, so the retry does not send the
            // line to them twice.
            if (D().L.fileActive && D().L.fd >= 0 && !fileAppend(text, len) && !final) {
                D().L.budget += len;
                return 0;
            }
        }
        if ((bits & DE_LOG_NET) && !final) {
            if (D().L.netMsg && D().L.netRoom >= len) {
                std::memcpy(D().L.netData + (LOGNETSIZE - D().L.netRoom), text, len);
                D().L.netRoom -= len;
            } else {
                // The line does not fit or there is no message yet: send what there is and start
                // another. After four new messages the flush stops, and with no message to be had
                // the line is counted in netLost.
                netSend(compId);
                if (netStarted < 4)
                    netStart(compId);
                if (D().L.netMsg) {
                    netStarted++;
                    PE_ASSERT_T(LOGNETSIZE - 64 >= len, "LOGNETSIZE-64 >= i");
                    std::memcpy(D().L.netData + (LOGNETSIZE - D().L.netRoom), text, len);
                    D().L.netRoom -= len;
                } else {
                    D().L.netLost++;
                }
                if (netStarted >= 4)
                    stopped = true;
            }
        }
        if (bits & DE_LOG_CON) {
            std::fwrite(text, 1, len, stdout);
            // Ten console lines end a normal flush, so a slow terminal cannot hold the drain for
            // long.
            if (++conCount >= 10 && !final)
                stopped = true;
        }
        // Moved after the outputs are served, since text points into the ring and writers may
        // reuse the space from here on.
        D().L.readPos = r + recSize(len);
        if (stopped)
            break;
    }
    // If fatal mode began during a normal flush, the file is left to the final one.
    if (!D().fatalMode || final) {
        fileWriteOut();
        D().L.full = 0;
        // A partly filled message goes out at the end of the third flush, counting the one that
        // started it: the countdown reads 3, 2, then 1.
        if (!final && D().L.netMsg && D().L.netCountdown-- <= 1)
            netSend(compId);
    }
    std::fflush(stdout);
    // 1 means that a limit ended the flush and records may be waiting.
    return stopped ? 1 : 0;
}

void deLog2CloseFile()
{
    fileWriteOut();
    if (D().L.fd >= 0)
        ::close(D().L.fd);
    D().L.fd = -1;
}

void deLog2FatalFlush()
{
    // A second entry means that the fatal path itself failed, so it writes a last note and ends
    // the process.
    if (D().fatalMode.exchange(1)) {
        const char* t = "\n\n*** Double Fault ***\n\n";
        std::fwrite(t, 1, std::strlen(t), stdout);
        std::fflush(stdout);
        fileAppend(t, (int)std::strlen(t));
        deLog2CloseFile();
        std::abort();
    }
    D().fatalLock.lock(); // held for good: other threads that log stop here
    D().logLock.lock();   // waits for a writer that is copying into the ring
    // Switched while logLock is held, so no writer is in the middle of a record. This thread owns
    // fatalLock and can still log, as the lock is recursive.
    D().L.lockInUse = &D().fatalLock;
    D().logLock.unlock();
    // Lets the fatal path's own lines into the ring even if it had filled up.
    D().L.full = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    deLog2Flush(PE_COMP_ID_NONE);
}

// Strips waiting records of their outputs other than disk: bits 7 become 2, and a console-only
// record becomes 0, which the drain passes over. The records keep their place and size, so the
// walk and the positions are unaffected.
void deLog2Purge()
{
    int changed = 0;
    {
        LogLock g;
        uint32_t r = D().L.readPos, w = D().L.writePos;
        while (r != w) {
            int len = rec16(r);
            if (len == 0) {
                if (r >= w) {
                    r = 0;
                    continue;
                }
                // A zero length below the write position, or one too large, cannot be followed
                // further, so the walk ends.
                break;
            }
            if (len > DE_LOG2_MAX_RECORD)
                break;
            uint8_t& bits = D().L.BuffStart[r + 2];
            if (bits & ~DE_LOG_DSK) {
                bits &= DE_LOG_DSK;
                changed++;
            }
            r += recSize(len);
        }
    }
    if (changed)
        deLog2Printf(&D().sysLog, 0, "%d Log Entries purged", changed);
}

// ---- LOG2 component ----

namespace {

// A leading digit sets the file size; a module name shows its enables, or changes them when a
// third word follows. Without a known name it lists every registered module and the size.
void cmdLogset(peComponentId_t compId, void* context, int argc, char** argv)
{
    if (argc > 1 && std::isdigit((unsigned char)argv[1][0])) {
        deLog2SetMaxSize(compId, argv[1]);
        deCmdCode(compId, 1);
        return;
    }
    if (argc > 1) {
        for (deLog2Module_t* m = D().logList; m; m = m->next) {
            if (std::strcmp(m->name, argv[1]) == 0) {
                deLog2SetEnables(m, argc == 3 ? argv[2] : nullptr, compId);
                deCmdCode(compId, 1);
                return;
            }
        }
    }
    for (deLog2Module_t* m = D().logList; m; m = m->next)
        deLog2SetEnables(m, nullptr, compId);
    deLog2SetMaxSize(compId, nullptr);
    deCmdCode(compId, 1);
}

void cmdPools(peComponentId_t compId, void* context, int argc, char** argv)
{
    kiMemPrintPools();
    deCmdCode(compId, 1);
}

void cmdWraplog(peComponentId_t compId, void* context, int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "purge") == 0) {
        deLog2Purge();
        deCmdCode(compId, 1);
        return;
    }
    // An odd counter is raised to the next even one, 3 to 4, so the next file is digit 0.
    if (argc > 1 && std::strcmp(argv[1], "reset") == 0 && (D().L.fileCounter & 1))
        D().L.fileCounter++;
    // With no budget left, the next disk record forces a new file; the line logged below supplies
    // one when its level goes to disk.
    D().L.budget = 0;
    deLog2Puts(&D().sysLog, 0, "wraplog command");
    deCmdCode(compId, 1);
}

// The entry count 3 is given again in the deCmdDispatch call of deLog2MsgRcv, so both must change
// together.
const deCmdEntry_t logCmds[3] = {
    {"logset", cmdLogset, "get/set log enables", 0},
    {"pools", cmdPools, "dump mem pools", 0},
    {"wraplog", cmdWraplog, "ping-pong the logfile", 0},
};

} // namespace

// deCmdRegister takes the table size in bytes, not in entries.
int deLog2Init(peComponentId_t compId, void* context)
{
    deCmdRegister(compId, logCmds, sizeof logCmds);
    return 0;
}

void deLog2MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg)
{
    switch (peMsgGetId(msg)) {
    case DE_MSG_CMD:
        deCmdDispatch(compId, context, msg, logCmds, 3);
        break;
    // The value of PENET_MSG_OPEN; 0x204 below is that of PENET_MSG_CLOSE. netStart makes messages
    // just while this count is above 0, so opens and closes must pair up.
    case 0x201:
        D().L.NetOpen++;
        PE_ASSERT_T(D().L.NetOpen <= MAX_PENET_SOCK, "deLog2Internal.NetOpen <= MAX_PENET_SOCK");
        break;
    case 0x204:
        D().L.NetOpen--;
        PE_ASSERT_T(D().L.NetOpen >= 0, "deLog2Internal.NetOpen >= 0");
        break;
    default:
        break;
    }
    // Frees the message for every id, unknown ones included, so the handlers above must not free
    // it.
    peMsgFree(msg);
}
