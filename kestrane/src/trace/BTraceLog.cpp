/*
 * Turns one trace statement into one entry of the shared trace: the filter is decided in the
 * constructor, then a prefix and a text or hex dump are written under the sink's lock.
 * AcquireBuffer takes that lock and the closing Write gives it back, so both entry methods must
 * end in Write once they have the buffer. WriteLines in between leaves the lock held.
 */
#include "kestrane/src/trace/BTraceLog.h"

#include "kestrane/src/trace/BTraceLogSingleton.h"

#include <cstdarg>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Local time and date, then the milliseconds since system start: "%X %x (%08lx): ".
std::wstring entryPrefix() {
    std::wstring prefix;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    wchar_t text[128];
    if (localtime_r(&now, &local)) {
        const std::size_t n = std::wcsftime(text, sizeof text / sizeof text[0], L"%X %x", &local);
        prefix.assign(text, n);
    }
    timespec since{};
    clock_gettime(CLOCK_BOOTTIME, &since);
    // Cut to 32 bits, the count fits the eight hex digits and wraps after about 49.7 days; 1.5 s
    // gives 1500, printed as 000005dc.
    const auto ms = static_cast<unsigned long>(
        static_cast<std::uint32_t>(since.tv_sec * 1000ULL + static_cast<unsigned long long>(since.tv_nsec) / 1000000ULL));
    std::swprintf(text, sizeof text / sizeof text[0], L" (%08lx): ", ms);
    return prefix + text;
}

// Formats into the shared buffer, cutting the text to capacity - 1 characters.
void formatInto(wchar_t* buffer, std::size_t capacity, const wchar_t* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    // vswprintf returns a negative value for a text that does not fit, not the length needed, so
    // the fallback grows by trial. Each attempt uses up its va_list and needs a fresh copy.
    const int n = std::vswprintf(buffer, capacity, format, copy);
    va_end(copy);
    if (n >= 0) {
        return;
    }
    // Too long for the buffer (or a character the format cannot take): format in full, then cut.
    std::vector<wchar_t> big(capacity * 4);
    // With a capacity of 4,096 the sizes run from 16,384 fourfold up to 1,048,576; if even that
    // fails, the text is empty. A text of 5,000 characters fits the first and keeps 4,095.
    for (;;) {
        va_copy(copy, args);
        const int m = std::vswprintf(big.data(), big.size(), format, copy);
        va_end(copy);
        if (m >= 0 || big.size() >= (1u << 20)) {
            const std::size_t length = m >= 0 ? std::wcslen(big.data()) : 0;
            const std::size_t keep = length < capacity - 1 ? length : capacity - 1;
            std::wmemcpy(buffer, big.data(), keep);
            buffer[keep] = L'\0';
            return;
        }
        big.resize(big.size() * 4);
    }
}

} // namespace

BTraceLog::BTraceLog(std::uint32_t level, std::uint32_t category)
    : sink_(BTraceLogSingleton::Existing()), enabled_(sink_ && sink_->IsCategoryEnabled(level, category)) {}

BTraceLog::BTraceLog(std::uint32_t level, std::uint32_t category, BTraceLogSingleton& sink)
    : sink_(&sink), enabled_(sink.IsCategoryEnabled(level, category)) {}

void BTraceLog::Printf(const wchar_t* format, ...) {
    if (!enabled_ || !format) {
        return;
    }
    wchar_t* buffer = sink_->AcquireBuffer();
    if (!buffer) {
        enabled_ = false;
        return;
    }
    std::va_list args;
    va_start(args, format);
    formatInto(buffer, BTraceLogSingleton::kBufferChars, format, args);
    va_end(args);
    sink_->WriteLines(entryPrefix().c_str());
    sink_->Write(buffer);
}

void BTraceLog::HexDump(const wchar_t* title, const void* data, std::size_t length) {
    if (!enabled_) {
        return;
    }
    // Only the lock that comes with the buffer is needed here; the text is built in line.
    wchar_t* buffer = sink_->AcquireBuffer();
    if (!buffer) {
        enabled_ = false;
        return;
    }
    std::wstring line = entryPrefix() + (title ? title : L"");
    const auto* bytes = static_cast<const unsigned char*>(data);
    wchar_t hex[4];
    for (std::size_t i = 0; i < length && bytes; ++i) {
        std::swprintf(hex, 4, L"%02x ", bytes[i]);
        line += hex;
        // Byte 40, at i = 39, completes a line. A length divisible by 40 leaves line empty, so the
        // closing line feed adds a blank one.
        if ((i + 1) % 40 == 0) {
            line += L"\n";
            sink_->WriteLines(line.c_str());
            line.clear();
        }
    }
    line += L"\n";
    sink_->Write(line.c_str());
}
