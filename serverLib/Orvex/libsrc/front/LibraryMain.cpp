// Load and unload of the library: the counterpart of the process attach and detach calls.
#include "common/LogFacility.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"

namespace {

enum Reason { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

void libraryMain(unsigned reason)
{
    if (reason == ProcessAttach) LogFacility::configureShared(L"log_cfg.xml", false);
    LogHandle log("bv.orvex");
    switch (reason) {
    // Only load and unload happen here (a shared object hears of no threads).
    case ProcessAttach: logInfo(log, L"Library loaded into the process"); break;
    case ThreadAttach: logInfo(log, L"Library: thread attached"); break;
    case ThreadDetach: logInfo(log, L"Library: thread detached"); break;
    case ProcessDetach: logInfo(log, L"Library unloaded from the process"); break;
    default: logInfo(log, L"Library: unknown load event"); break;
    }
    if (reason == ProcessDetach) LogFacility::shutdown();
}

__attribute__((constructor)) void orvexLoaded() { libraryMain(ProcessAttach); }

__attribute__((destructor)) void orvexUnloaded() { libraryMain(ProcessDetach); }

} // namespace
