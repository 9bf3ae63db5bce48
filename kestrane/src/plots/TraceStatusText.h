#pragma once

#include <string>

namespace plots {

// The legend text of a trace row: "<row label> <status text>".
class TraceStatusText {
public:
    // Status text: "none" at or beyond the trace count, "off" for a row switched off, else by status.
    static std::wstring Status(int status, int row, int traceCount, bool traceOn, const std::wstring& traceName);
    static std::wstring RowLabel(int row);
    static std::wstring Legend(int status, int row, int traceCount, bool traceOn, const std::wstring& traceName);
};

} // namespace plots
