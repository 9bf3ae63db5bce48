/*
 * Formats log lines for a trace that may be null, empties the calling thread's OpenSSL error
 * queue, and escapes foreign text to printable ASCII.
 */
#include "kestrane/src/BLocp/LocpLog.h"

#include "kestrane/src/BLocp/LocpTrace.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstring>

namespace {

const char* BaseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

} // namespace

void LogLocp(LocpTrace* trace, const char* file, int line, const std::string& message)
{
    if (!trace)
        return;
    trace->Printf("%s : Line %d : Message : %s\n", BaseName(file), line, message.c_str());
}

void LogLocpWithTlsErrors(LocpTrace* trace, const char* file, int line, const std::string& message)
{
    LogLocp(trace, file, line, message);
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        // Without a trace the loop still runs on, so old errors are not left for a later TLS call
        // to report as its own.
        if (!trace)
            continue;
        char text[512];
        ERR_error_string_n(code, text, sizeof text);
        trace->Printf("\t%s\n", text);
    }
}

void ClearTlsErrors()
{
    ERR_clear_error();
}

std::string LocpEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The backslash is escaped as well: a literal \x41 in the text comes out as \x5Cx41 and
        // cannot pass for an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
