/*
 * Writes log lines to one process-wide library file or to a session's rotating files. Every line
 * goes through writeV, which formats the message first, then takes the library log's mutex, lets
 * chooseFile pick the file, and prints, counts and flushes. The first line of a session with a
 * target makes chooseFile shift older files aside and turn the library file into that session's
 * head file. That one mutex also guards the session's file state.
 */
#include "serverLib/Qeb/session/QebLog.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/SensorStatus.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <string>

// Printed as 4.1.11: the top byte is 4, the next is 1 and the low 16 bits are 11.
const uint32_t _qebVerNo = 0x0401000B;

// The buffer must hold 14 wide characters: the longest text, 255.255.65535, has 13 and needs a
// terminator.
void getQebVersionString(wchar_t* buf, uint32_t version)
{
    if (!buf)
        return;
    std::swprintf(buf, 14, L"%u.%u.%u", version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
    buf[13] = L'\0';
}

// Has no session, so the line goes to the library log's current file.
void qebAddLogEntry(int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    qeb::QebLog::writeV(nullptr, level, 0, format, args);
    va_end(args);
}

namespace qeb {

namespace {

constexpr size_t maxMessage = 511;
// Once the shared count reaches this, a session leaves its head file for generation 1. The limits
// are tested before a line is written, so a file can end slightly above them.
constexpr size_t headCharacters = 8064;
constexpr size_t generationCharacters = 32640;

// Process-wide library log; writes are serialised so lines of different threads never mix.
struct LibraryLog {
    std::mutex mutex;
    FILE* file = nullptr;
    std::string path;
    size_t count = 0;
};

// A function-local static is built on first use, so logging also works during the start-up of
// other static objects.
LibraryLog& libraryLog()
{
    static LibraryLog log;
    return log;
}

std::string narrow(std::wstring_view s) { return common::TextCodec::toUtf8(s); }

std::string nameWithDigit(const std::string& name, size_t pos, char digit)
{
    std::string n = name;
    n[pos] = digit;
    return n;
}

// Milliseconds of the monotonic clock, so wall-clock changes do not affect it; the 32-bit value
// wraps after about 49.7 days.
uint32_t tickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::wstring formatMessage(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    wchar_t* buf = nullptr;
    size_t size = 0;
    // The stream grows its buffer as needed, so the text's length need not be known beforehand.
    FILE* stream = open_wmemstream(&buf, &size);
    if (!stream)
        return {};
    va_list copy;
    // Formatting consumes the copy and leaves the caller's list usable.
    va_copy(copy, args);
    std::vfwprintf(stream, format, copy);
    va_end(copy);
    // The buffer pointer and size are only settled once the stream is flushed or closed, so this
    // must come before they are read.
    std::fclose(stream);
    std::wstring text(buf ? buf : L"", size);
    std::free(buf);
    if (text.size() > maxMessage)
        text.resize(maxMessage);
    return text;
}

std::string trimRight(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

std::string trimLeft(std::string s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

} // namespace

void QebLog::openLibraryLog(std::wstring_view logsFolder)
{
    std::string folder = logsFolder.empty() ? std::string(".") : narrow(logsFolder);
    // One trailing slash is dropped, but a lone "/" stays as the root folder.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    auto& log = libraryLog();
    std::lock_guard lock(log.mutex);
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
    log.path.clear();
    log.count = 0;
    ::mkdir(folder.c_str(), 0755);
    // Opening truncates the previous library log. The path is recorded only on success, so an
    // empty path means there is no library file to hand over.
    const std::string path = folder + "/qeblib.txt";
    log.file = std::fopen(path.c_str(), "w");
    if (log.file)
        log.path = path;
}

void QebLog::closeLibraryLog()
{
    auto& log = libraryLog();
    std::lock_guard lock(log.mutex);
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
    log.path.clear();
    log.count = 0;
}

std::string QebLog::libraryLogPath()
{
    auto& log = libraryLog();
    std::lock_guard lock(log.mutex);
    return log.path;
}

size_t QebLog::libraryLogCount()
{
    auto& log = libraryLog();
    std::lock_guard lock(log.mutex);
    return log.count;
}

char QebLog::levelLetter(int level)
{
    switch (level) {
    case QEB_DEBUG: return 'D';
    case QEB_INFO: return 'I';
    case QEB_WARNING: return 'W';
    case QEB_ERROR: return 'E';
    default: return '?';
    }
}

// Called with the library log's mutex held.
FILE* QebLog::chooseFile(QebSensorLog* s, size_t*& count)
{
    auto& log = libraryLog();
    // Library lines and a session's head file share this counter; only generations 1 and 2 count
    // in the session itself.
    count = &log.count;
    if (!s || !s->hasTarget_)
        return log.file;

    if (s->generation_ == 0 && s->fileName_.empty()) {
        std::string name = s->folder_;
        if (name.empty() || name.back() != '/')
            name += '/';
        name += "qeb_" + s->sensorName_ + "_0.txt";
        s->fileName_ = name;
        s->digitPos_ = name.size() - 5; // the digit in front of ".txt"
        const auto n = [&](char d) { return nameWithDigit(name, s->digitPos_, d); };
        // The previous sessions' generations move up by three; failures are of no concern.
        std::remove(n('8').c_str());
        // Each name is vacated before another file moves into it: 5 goes to 8 before 2 goes to 5,
        // and 3 goes to 6 before 0 goes to 3. In the end 0, 1 and 2 are free for this session,
        // while 3-5 and 6-8 hold the two before it.
        std::rename(n('5').c_str(), n('8').c_str());
        std::remove(n('7').c_str());
        std::rename(n('4').c_str(), n('7').c_str());
        std::remove(n('6').c_str());
        std::rename(n('3').c_str(), n('6').c_str());
        std::rename(n('2').c_str(), n('5').c_str());
        std::rename(n('1').c_str(), n('4').c_str());
        std::rename(n('0').c_str(), n('3').c_str());
        // The library file becomes the head file under the session's name and is reopened for
        // appending, so earlier start-up lines are kept. The count is not reset, so those lines
        // use up part of the head's allowance.
        if (log.file)
            std::fclose(log.file);
        log.file = nullptr;
        if (!log.path.empty())
            std::rename(log.path.c_str(), name.c_str());
        log.path.clear();
        log.file = std::fopen(name.c_str(), "a");
    }

    if (s->generation_ == 0) {
        if (log.count < headCharacters)
            return log.file;
        // The head file stays open as the library log's file, and library lines continue to go
        // there.
        s->generation_ = 1;
        s->file_ = std::fopen(nameWithDigit(s->fileName_, s->digitPos_, '1').c_str(), "w");
        s->count_ = 0;
    } else if (s->count_ >= generationCharacters) {
        if (s->file_)
            std::fclose(s->file_);
        // Generations 1 and 2 alternate, and opening with "w" empties the older one. The head file
        // and the latest full generation therefore survive each switch.
        s->generation_ = s->generation_ == 1 ? 2 : 1;
        s->file_ = std::fopen(
            nameWithDigit(s->fileName_, s->digitPos_, static_cast<char>('0' + s->generation_)).c_str(), "w");
        s->count_ = 0;
    }
    count = &s->count_;
    return s->file_;
}

void QebLog::write(QebSensorLog* session, int level, uint32_t code, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    writeV(session, level, code, format, args);
    va_end(args);
}

void QebLog::writeV(QebSensorLog* session, int level, uint32_t code, const wchar_t* format, va_list args)
{
    // Formatted before the lock is taken, so other threads wait only for the file work.
    const std::string message = narrow(formatMessage(format, args));
    char timeText[32] = "";
    const time_t now = std::time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        std::strftime(timeText, sizeof timeText, "%H:%M:%S %m/%d/%y", &local);

    auto& log = libraryLog();
    std::lock_guard lock(log.mutex);
    size_t* count = nullptr;
    FILE* file = chooseFile(session, count);
    // With no open file the line is dropped silently.
    if (!file)
        return;
    const int n = std::fprintf(file, "%s (%08x) %c: %s\r\n", timeText, tickCount(), levelLetter(level),
                               message.c_str());
    // fprintf returns a negative number on failure, which must not reach the unsigned count.
    if (n > 0)
        *count += static_cast<size_t>(n);
    // Flushed line by line, so the last lines survive if the process ends abruptly.
    std::fflush(file);
}

std::wstring QebLog::formatSysError(int error)
{
    char buf[256];
    // The GNU strerror_r returns its text, which may or may not live in buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    std::string s = text ? trimRight(text) : std::string();
    // An unknown number falls back to its value, for example "syserr=99999".
    if (s.empty() || s.rfind("Unknown error", 0) == 0) {
        wchar_t fallback[32];
        std::swprintf(fallback, 32, L"syserr=%d", error);
        return fallback;
    }
    return common::TextCodec::fromUtf8(s);
}

void QebLog::logLinkStatistics(QebSensorLog* session, uint32_t* bytesReceived, const SensorStatus* status,
                               int64_t now)
{
    // One previous time per process, as the statistics lines of all sessions share it.
    static std::atomic<int64_t> previous{0};
    // The exchange reads and replaces the time in one step. The initialising call sets it too, so
    // the first statistics line is measured from there.
    const int64_t before = previous.exchange(now);
    if (!status || !bytesReceived) {
        wchar_t version[14];
        getQebVersionString(version, _qebVerNo);
        write(session, QEB_INFO, 0, L"Initializing QEB version %ls", version);
        return;
    }
    // With no earlier time, or a clock that stood still or went back, the rate is shown as 0.0
    // instead of dividing by zero or turning negative.
    const int64_t seconds = before > 0 ? now - before : 0;
    // Bytes times 8 / 1000 give kilobits: 125000 bytes over 10 seconds are 100.0 kbps.
    const double kbps =
        (*bytesReceived == 0 || seconds <= 0) ? 0.0 : *bytesReceived * 0.008 / static_cast<double>(seconds);
    *bytesReceived = 0;
    write(session, QEB_INFO, 0, L"(%.1f kbps, CPU=%u%%, MEM=%u%%, SMC=%u%%) up=%.2f hrs", kbps, status->cpuPercent,
          status->memPercent, status->smcPercent, status->uptimeSecs / 3600.0);
}

void QebLog::logHostInfo()
{
    std::string product;
    {
        std::ifstream in("/etc/os-release");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                // The key with its equals sign is 12 characters long. If the file cannot be read,
                // the product stays empty and the line shows only the kernel's details.
                product = line.substr(12);
                if (product.size() >= 2 && product.front() == '"' && product.back() == '"')
                    product = product.substr(1, product.size() - 2);
            }
        }
    }
    utsname u{};
    uname(&u);
    std::string line1 = trimLeft(product) + " " + trimLeft(u.sysname) + "  " + trimLeft(u.release);
    if (line1.size() > 1024)
        line1.resize(1024);
    // Passed as an argument, not as the format, so a percent sign in the host's text is printed
    // literally.
    write(nullptr, QEB_INFO, 0, L"%ls", common::TextCodec::fromUtf8(line1).c_str());

    std::string cpu;
    {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        // Stops at the first processor's name. Where no such field exists, the name stays empty
        // and only the count is logged.
        while (cpu.empty() && std::getline(in, line)) {
            if (line.rfind("model name", 0) == 0) {
                const auto colon = line.find(':');
                if (colon != std::string::npos)
                    cpu = trimLeft(line.substr(colon + 1));
            }
        }
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    char count[32];
    std::snprintf(count, sizeof count, "(%ld cpu%s)", cpus, cpus > 1 ? "s" : "");
    std::string line2 = cpu + " " + count;
    if (line2.size() > 1024)
        line2.resize(1024);
    write(nullptr, QEB_INFO, 0, L"%ls", common::TextCodec::fromUtf8(line2).c_str());

    struct sysinfo si{};
    sysinfo(&si);
    const unsigned long long total = static_cast<unsigned long long>(si.totalram) * si.mem_unit;
    // Rounds up to whole units of 2^20 bytes: one byte over 1 MB is logged as 2.
    write(nullptr, QEB_INFO, 0, L"%u MB RAM", static_cast<unsigned>((total + (1u << 20) - 1) >> 20));
}

} // namespace qeb
