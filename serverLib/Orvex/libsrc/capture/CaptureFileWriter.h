#pragma once

#include "serverLib/Orvex/libsrc/capture/CaptureHeader.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

class StreamBlockFile;

// Writes a capture file's header and, at the end, its stream section, field by field at the
// current version. It never writes what a reader would refuse: an embedded file above the
// data-block limit is left out (the settings file refuses the start).
class CaptureFileWriter {
public:
    enum class Result {
        ok,
        settingsTooLarge, // the settings file is above the data-block limit; nothing written
        writeFailed,      // the file's error indicator is set
    };

    // Fields from the magic to the start time, with file size 0. Configuration files that could
    // not be read back are left out and their names added to skipped.
    static Result writeStart(FILE* file, CaptureHeader& header, std::vector<std::wstring>* skipped = nullptr);

    // End time, stream count and each stream's block in list order, then the file's length into
    // the size field. Returns the length, or -1 on a write error or a file too long for the field.
    static int64_t writeEnd(FILE* file, uint32_t endTime,
                            const std::vector<std::pair<uint32_t, StreamBlockFile*>>& streams);
};
