#pragma once
// Test stand-in for the daemon kernel services the NSI server uses: messages in a handle table,
// components called on the sender's thread, threads behind a start gate, and captured log lines.

#include "sensor/src/nsi/nsi_port.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake {

using Handler = void (*)(uint16_t compId, void* context, nsiMsgHandle_t h);

void reset();
// The handler is called with `context` as the kernel calls a component with its own.
void registerComponent(uint16_t compId, Handler handler, void* context = nullptr);
void openGate();
// Sets the stop flag, as the kernel's tear-down does first.
void beginStop();
// Sets the stop flag and joins every thread created so far.
void stopThreads();
// Threads created and not yet joined (by nsiPort_ThreadJoin or stopThreads).
size_t liveThreads();
// Threads whose body has not returned.
size_t runningThreads();
// True while the running thread created under this name is blocked in poll.
bool blockedInPoll(const std::string& name);
// Messages allocated and not freed.
size_t liveMessages();
// Allocations fail while the limit of live messages is reached (0 = no limit).
void setMessageLimit(size_t limit);
// Allocations fail when the live messages' bytes would pass this (0 = no limit): a shared pool.
void setByteLimit(size_t bytes);
// Log lines are kept unless capture is off (the benchmark turns it off).
void setLogCapture(bool on);
std::vector<std::string> logLines();
// The watchdog class a thread registered under the name; none when it did not register.
std::optional<int> watchdogClass(const std::string& name);
bool logContains(const std::string& text);

} // namespace fake
