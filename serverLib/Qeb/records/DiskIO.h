#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The I/O function a record body is run with: the standard fread to read, diskWrite to write.
using DiskIOFunc = size_t (*)(void* buffer, size_t size, size_t count, FILE* file);

// fwrite in the shape of DiskIOFunc.
size_t diskWrite(void* buffer, size_t size, size_t count, FILE* file);

// File version as the bodies' gates compare it: (major << 16) | minor.
constexpr uint32_t diskVersion(int16_t major, int16_t minor)
{
    return (static_cast<uint32_t>(static_cast<uint16_t>(major)) << 16) | static_cast<uint16_t>(minor);
}

// One pass of a record body in either direction: fields little-endian at their declared widths,
// in order. Once a read falls short or a count is over its limit the pass has failed and every
// later field is skipped, so a failed body never carries on misaligned.
class DiskIO {
public:
    static constexpr uint32_t kMaxStringUnits = 100000;
    static constexpr uint32_t kMaxBlockElements = 1000000;

    DiskIO(DiskIOFunc io, FILE* file);

    bool reading() const { return reading_; }
    // True unless the pass failed or the file's error indicator is set.
    bool ok() const;
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    void u8(uint8_t& v);
    void u16(uint16_t& v);
    void u32(uint32_t& v);
    void i32(int32_t& v);
    void f32(float& v);
    void raw(uint8_t* bytes, size_t n);
    // Wide characters as UTF-16 units of a fixed field of n units (characters above 0xFFFF do
    // not occur in these fields and are cut to 16 bits).
    void wideFixed(wchar_t* text, size_t units);

    // u32 count of UTF-16 units, then the units. Reading: a count over the limit is logged and
    // fails the pass; 0 gives an empty string with present false.
    bool string(std::wstring& text, bool* present = nullptr);
    // u32 count, then count elements of elementSize bytes. Reading: a count over the limit is
    // logged and fails the pass; 0 gives an empty array.
    bool block(std::shared_ptr<uint8_t[]>& data, uint32_t& count, uint32_t elementSize = 1);

private:
    bool transfer(uint8_t* bytes, size_t n);

    DiskIOFunc io_;
    FILE* file_;
    bool reading_;
    bool failed_ = false;
};

// The string encoding of the record bodies; false when a read failed or was over the limit.
bool stringIOFunc(DiskIOFunc io, FILE* file, std::wstring& text);
// The data-block encoding with element size 1; false when a read failed or was over the limit.
bool dataIOFunc(DiskIOFunc io, FILE* file, std::shared_ptr<uint8_t[]>& data, uint32_t& count);
