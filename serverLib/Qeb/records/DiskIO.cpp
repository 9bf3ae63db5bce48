/*
 * Runs record fields through one I/O function, so the same body serves for reading and writing.
 * Numbers are split into bytes or put together from them here, and everything ends in transfer(),
 * which holds the failure state: after the first short transfer it refuses further ones without
 * touching the file. Strings and blocks put a count before their contents and check it against a
 * limit when reading.
 */
#include "serverLib/Qeb/records/DiskIO.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <cstring>
#include <vector>

size_t diskWrite(void* buffer, size_t size, size_t count, FILE* file)
{
    return std::fwrite(buffer, size, count, file);
}

// The direction comes from comparing the pointer with std::fread, so any other function, even a
// wrapper round fread, is treated as writing.
DiskIO::DiskIO(DiskIOFunc io, FILE* file)
    : io_(io), file_(file), reading_(io == static_cast<DiskIOFunc>(&std::fread))
{
    if (!io_ || !file_)
        failed_ = true;
}

bool DiskIO::ok() const { return !failed_ && file_ && !std::ferror(file_); }

bool DiskIO::transfer(uint8_t* bytes, size_t n)
{
    if (failed_)
        return false;
    // Zero bytes succeed without calling io_, so the null pointer an empty vector may give is
    // never passed on.
    if (n == 0)
        return true;
    // With an element size of 1 the result is a byte count, so a partial transfer shows up
    // exactly.
    if (io_(bytes, 1, n, file_) != n) {
        failed_ = true;
        return false;
    }
    return true;
}

void DiskIO::raw(uint8_t* bytes, size_t n)
{
    // A failed read clears the bytes, and so u8() gives 0, whereas u16() and u32() leave the
    // caller's value as it was.
    if (!transfer(bytes, n) && reading_)
        std::memset(bytes, 0, n);
}

void DiskIO::u8(uint8_t& v) { raw(&v, 1); }

void DiskIO::u16(uint16_t& v)
{
    // Shifting makes the file independent of the host's byte order: 0x1234 is stored as 34 12.
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    if (transfer(b, 2) && reading_)
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void DiskIO::u32(uint32_t& v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    if (transfer(b, 4) && reading_)
        v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
}

void DiskIO::i32(int32_t& v)
{
    uint32_t u = static_cast<uint32_t>(v);
    u32(u);
    v = static_cast<int32_t>(u);
}

void DiskIO::f32(float& v)
{
    uint32_t u;
    // The bit pattern is copied, not the value converted: 1.0f is 0x3F800000 and is stored as 00
    // 00 80 3F.
    std::memcpy(&u, &v, 4);
    u32(u);
    std::memcpy(&v, &u, 4);
}

void DiskIO::wideFixed(wchar_t* text, size_t units)
{
    std::vector<uint8_t> b(units * 2);
    if (!reading_)
        for (size_t i = 0; i < units; ++i) {
            const uint32_t c = static_cast<uint32_t>(text[i]);
            b[2 * i] = static_cast<uint8_t>(c);
            b[2 * i + 1] = static_cast<uint8_t>(c >> 8);
        }
    if (!transfer(b.data(), b.size()) || !reading_)
        return;
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<wchar_t>(b[2 * i] | (b[2 * i + 1] << 8));
}

bool DiskIO::string(std::wstring& text, bool* present)
{
    if (reading_) {
        uint32_t n = 0;
        u32(n);
        if (failed_)
            return false;
        // The limit is checked before the buffer is allocated, so a damaged count cannot ask for
        // gigabytes.
        if (n > kMaxStringUnits) {
            qebAddLogEntry(qeb::QEB_ERROR, L"Failed to do IO on very large string: %d", static_cast<int>(n));
            failed_ = true;
            return false;
        }
        if (present)
            *present = n != 0;
        if (n == 0) {
            text.clear();
            return true;
        }
        std::vector<uint8_t> units(static_cast<size_t>(n) * 2);
        if (!transfer(units.data(), units.size()))
            return false;
        text = common::TextCodec::fromUtf16le(units.data(), units.size());
        return true;
    }
    std::string units = common::TextCodec::toUtf16le(text);
    // The count is in 16-bit units, not bytes: 6 encoded bytes give 3.
    uint32_t n = static_cast<uint32_t>(units.size() / 2);
    u32(n);
    return transfer(reinterpret_cast<uint8_t*>(units.data()), units.size());
}

bool DiskIO::block(std::shared_ptr<uint8_t[]>& data, uint32_t& count, uint32_t elementSize)
{
    u32(count);
    if (failed_)
        return false;
    if (reading_) {
        if (count > kMaxBlockElements) {
            qebAddLogEntry(qeb::QEB_ERROR, L"Failed to do IO on very large data block: %d", static_cast<int>(count));
            failed_ = true;
            return false;
        }
        const size_t bytes = static_cast<size_t>(count) * elementSize;
        // Only this reference is dropped and a new array is made below, so records sharing the old
        // block keep their contents.
        data.reset();
        if (bytes == 0)
            return true;
        data.reset(new uint8_t[bytes]);
        if (!transfer(data.get(), bytes)) {
            // The array stays allocated at full size and zeroed, so it still matches count after a
            // failed read.
            std::memset(data.get(), 0, bytes);
            return false;
        }
        return true;
    }
    const size_t bytes = static_cast<size_t>(count) * elementSize;
    if (bytes == 0)
        return true;
    if (!data) { // a count without data: zeros keep the file aligned
        std::vector<uint8_t> zeros(bytes);
        return transfer(zeros.data(), bytes);
    }
    return transfer(data.get(), bytes);
}

bool stringIOFunc(DiskIOFunc io, FILE* file, std::wstring& text)
{
    DiskIO d(io, file);
    // The ok() test also catches an error indicator already set on the file.
    return d.string(text) && d.ok();
}

bool dataIOFunc(DiskIOFunc io, FILE* file, std::shared_ptr<uint8_t[]>& data, uint32_t& count)
{
    DiskIO d(io, file);
    return d.block(data, count) && d.ok();
}
