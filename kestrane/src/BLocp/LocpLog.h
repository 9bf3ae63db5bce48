#pragma once

#include <string>
#include <string_view>

class LocpTrace;

// The link's log lines: "<source file> : Line <n> : Message : <text>". The TLS form also writes
// every error pending in the TLS library's queue of the calling thread, one a line, and empties it.
void LogLocp(LocpTrace* trace, const char* file, int line, const std::string& message);
void LogLocpWithTlsErrors(LocpTrace* trace, const char* file, int line, const std::string& message);
// Removes the calling thread's pending TLS errors without writing them.
void ClearTlsErrors();

// Text that came from a peer or a file, made safe for one log line (controls and bytes outside
// printable ASCII become \xNN).
std::string LocpEscape(std::string_view text);

#define LOCP_LOG(trace, message) LogLocp((trace), __FILE__, __LINE__, (message))
#define LOCP_LOG_TLS(trace, message) LogLocpWithTlsErrors((trace), __FILE__, __LINE__, (message))
