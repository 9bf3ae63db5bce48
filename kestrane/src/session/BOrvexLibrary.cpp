/*
 * Forwards the session's library calls to initOrvex, enterReplay and shutdownOrvex. Exported makes
 * a new forwarder without state at each call; an instance it hands out is a raw pointer, which the
 * caller gives back through Shutdown.
 */
#include "kestrane/src/session/BOrvexLibrary.h"

#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"

namespace {

class ExportedOrvexLibrary : public BOrvexLibrary {
public:
    Orvex* Init(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile) override {
        return initOrvex(std::move(callback), captureFile);
    }
    Orvex* EnterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                       std::uint64_t consoleVersion, wchar_t** viewFiles) override {
        return enterReplay(std::move(callback), settingsFile, consoleVersion, viewFiles);
    }
    void Shutdown(Orvex* instance) override { shutdownOrvex(instance); }
};

} // namespace

std::shared_ptr<BOrvexLibrary> BOrvexLibrary::Exported() { return std::make_shared<ExportedOrvexLibrary>(); }
