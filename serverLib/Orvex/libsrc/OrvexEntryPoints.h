#pragma once

#include <cstdint>
#include <memory>

class NotificationCallback;
class Orvex;

#define ORVEX_EXPORT __attribute__((visibility("default")))

// The primary instance: live (captureFile null) or a playback of the file. A second call with
// no file re-binds the running instance to the new callback and returns it.
ORVEX_EXPORT Orvex* initOrvex(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile);
// The replay instance over the instant-replay ring's file; null when there is none.
ORVEX_EXPORT Orvex* enterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                                uint64_t consoleVersion, wchar_t** viduvudaConfigFiles);
// Destroys the primary or the replay instance; any other pointer destroys nothing.
ORVEX_EXPORT void shutdownOrvex(Orvex* instance);

// Library-internal. Asks for the primary instance that is current now to be shut down on the
// library's own worker thread; a later instance in the slot is left alone.
void requestPrimaryShutdown();
// Waits (bounded) until the shut-downs asked for have run; for tests and unload.
bool waitForRequestedShutdowns(int timeoutMs);
