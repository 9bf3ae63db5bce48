/*
 * Converts the LOCP link's UTF-8 text to wide strings for the trace log, passed as a %ls argument
 * so percent signs stay literal.
 */
#include "kestrane/src/management/ConsoleLocpTrace.h"

#include "common/TextCodec.h"
#include "kestrane/src/trace/BTraceLog.h"

void ConsoleLocpTrace::Write(const std::string& line) {
    BTraceLog(1, trace::kLocp).Printf(L"%ls", common::TextCodec::fromUtf8(line).c_str());
}

void ConsoleLocpTrace::HexDump(const std::string& title, const uint8_t* data, std::size_t length) {
    BTraceLog(1, trace::kLocp).HexDump(common::TextCodec::fromUtf8(title).c_str(), data, length);
}
