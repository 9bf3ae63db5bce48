#pragma once

#include "serverLib/Qeb/records/DiskIO.h"

#include <cstdint>
#include <cstdio>

// The three debug lines on bv.serialize around one record body: the class's name with the
// direction and version, then the file position before and (at scope end) after.
class DeviceBodyLog {
public:
    DeviceBodyLog(const wchar_t* className, const DiskIO& d, FILE* file, int16_t major, int16_t minor);
    ~DeviceBodyLog();
    DeviceBodyLog(const DeviceBodyLog&) = delete;
    DeviceBodyLog& operator=(const DeviceBodyLog&) = delete;

    // A signed 64-bit field, low word first.
    static void i64(DiskIO& d, int64_t& v);
    // A bool as one byte.
    static void flag(DiskIO& d, bool& v);

private:
    const wchar_t* className_; // class named in the lines
    FILE* file_;               // file whose position is logged
};
