#pragma once

#include <pthread.h>
#include <string>

namespace platform {

// Names a thread for debuggers and tools (ps, top, gdb). Linux keeps at most 15 characters.
void setThreadName(pthread_t thread, const std::string& name);
void setCurrentThreadName(const std::string& name);
std::string currentThreadName();

} // namespace platform
