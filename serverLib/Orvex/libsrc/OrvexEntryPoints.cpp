#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/front/InstanceReaper.h"
#include "serverLib/Orvex/libsrc/front/LiveBackgroundCallback.h"
#include "serverLib/Orvex/libsrc/front/OrvexImpl.h"
#include "serverLib/Orvex/libsrc/front/OrvexResources.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The instance slots. The console calls the entry points from one thread; the worker that runs a
// shut-down after a fatal event is the second user, hence the lock.
std::recursive_mutex slotMutex;
// Each slot owns its instance until destroyInstance. An instance still in its slot at exit is
// left alone: its teardown needs threads and objects that exit may already have ended.
OrvexImpl* primaryInstance = nullptr;
OrvexImpl* replayInstance = nullptr;
// Bumped whenever the primary slot gets a new instance; read without the lock by the threads that
// deliver fatal events, which a shut-down holding the lock may be joining.
std::atomic<uint64_t> primaryGeneration{0};

LiveBackgroundCallback backgroundSink;
InstanceReaper reaper;

// Takes the instance out of its slot first: a shut-down running inside the teardown finds the
// slot empty.
void destroyInstance(OrvexImpl*& slot)
{
    const std::unique_ptr<OrvexImpl> instance(std::exchange(slot, nullptr));
    if (instance != nullptr) instance->detachSink();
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
    destroyInstance(primaryInstance);
    std::unique_ptr<OrvexImpl> created;
    try {
        created = std::make_unique<OrvexImpl>(std::move(callback), captureFile, false);
    } catch (const std::exception& e) {
        // No exception leaves the library: the caller sees a null instance.
        logError(log, L"initOrvex failed: %s", e.what());
    }
    primaryInstance = created.release();
    ++primaryGeneration;
    return primaryInstance;
}

Orvex* enterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                   uint64_t consoleVersion, wchar_t** viduvudaConfigFiles)
{
    std::lock_guard<std::recursive_mutex> guard(slotMutex);
    if (replayInstance != nullptr) {
        destroyInstance(replayInstance);
        unloadIfIdle();
    }
    if (primaryInstance == nullptr) return replayInstance;
    const std::wstring path = primaryInstance->writeReplayFile(settingsFile, consoleVersion, viduvudaConfigFiles);
    if (path.empty()) return replayInstance;
    // The live instance goes on in the background; only a fatal event of it is still heard.
    primaryInstance->rebindCallback(std::shared_ptr<NotificationCallback>(&backgroundSink, [](NotificationCallback*) {}));
    try {
        replayInstance = new OrvexImpl(std::move(callback), path.c_str(), true);
    } catch (const std::exception& e) {
        LogHandle log("bv.orvex");
        logError(log, L"enterReplay failed: %s", e.what());
    }
    return replayInstance;
}

void shutdownOrvex(Orvex* instance)
{
    if (instance == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(slotMutex);
    if (instance == primaryInstance) {
        destroyInstance(primaryInstance);
    } else if (instance == replayInstance) {
        destroyInstance(replayInstance);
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
