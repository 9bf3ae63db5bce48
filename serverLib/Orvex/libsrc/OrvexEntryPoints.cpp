#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/InstanceReaper.h"
#include "serverLib/Orvex/libsrc/LiveBackgroundCallback.h"
#include "serverLib/Orvex/libsrc/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/OrvexResources.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

namespace {

// The instance slots. The console calls the entry points from one thread; the worker that runs a
// shut-down after a fatal event is the second user, hence the lock.
std::recursive_mutex slotMutex;
OrvexImpl* primaryInstance = nullptr;
OrvexImpl* replayInstance = nullptr;
// Bumped whenever the primary slot gets a new instance; read without the lock by the threads that
// deliver fatal events, which a shut-down holding the lock may be joining.
std::atomic<uint64_t> primaryGeneration{0};

LiveBackgroundCallback backgroundSink;
InstanceReaper reaper;

void destroyInstance(OrvexImpl* instance)
{
    if (instance != nullptr) instance->destroy();
}

// Both slots empty: the language module goes.
void unloadIfIdle()
{
    if (primaryInstance == nullptr && replayInstance == nullptr) unloadOrvexResourceLibrary();
}

} // namespace

Orvex* initOrvex(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile)
{
    LogHandle log("bv.orvex");
    logInfo(log, L"initOrvex()");
    std::lock_guard<std::recursive_mutex> guard(slotMutex);
    if (primaryInstance == nullptr && replayInstance == nullptr) loadOrvexResourceLibrary();
    if (primaryInstance != nullptr && captureFile == nullptr) {
        primaryInstance->rebindCallback(std::move(callback));
        return primaryInstance;
    }
    if (primaryInstance != nullptr) {
        OrvexImpl* old = primaryInstance;
        primaryInstance = nullptr;
        destroyInstance(old);
    }
    OrvexImpl* created = nullptr;
    try {
        created = new OrvexImpl(std::move(callback), captureFile, false);
    } catch (const std::exception& e) {
        // No exception leaves the library: the caller sees a null instance.
        logError(log, L"initOrvex failed: %s", e.what());
    }
    primaryInstance = created;
    ++primaryGeneration;
    return created;
}

Orvex* enterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                   uint64_t consoleVersion, wchar_t** viduvudaConfigFiles)
{
    std::lock_guard<std::recursive_mutex> guard(slotMutex);
    if (replayInstance != nullptr) {
        OrvexImpl* old = replayInstance;
        replayInstance = nullptr;
        destroyInstance(old);
        unloadIfIdle();
    }
    if (primaryInstance == nullptr) return replayInstance;
    // The instant-replay ring that writes the replay file is not part of this library yet: there
    // is never a file to replay, and the primary instance keeps its callback.
    return replayInstance;
}

void shutdownOrvex(Orvex* instance)
{
    if (instance == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(slotMutex);
    if (instance == primaryInstance) {
        primaryInstance = nullptr;
        destroyInstance(static_cast<OrvexImpl*>(instance));
    } else if (instance == replayInstance) {
        replayInstance = nullptr;
        destroyInstance(static_cast<OrvexImpl*>(instance));
    } else {
        return;
    }
    unloadIfIdle();
}

void requestPrimaryShutdown()
{
    const uint64_t generation = primaryGeneration.load();
    reaper.post([generation] {
        std::lock_guard<std::recursive_mutex> guard(slotMutex);
        // Only the instance the event was about; a newer one in the slot is not touched.
        if (primaryInstance != nullptr && primaryGeneration == generation) shutdownOrvex(primaryInstance);
    });
}

bool waitForRequestedShutdowns(int timeoutMs) { return reaper.waitIdle(std::chrono::milliseconds(timeoutMs)); }
