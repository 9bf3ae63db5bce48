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
    case ProcessAttach: logInfo(log, L"DllMain:DLL_PROCESS_ATTACH"); break;
    case ThreadAttach: logInfo(log, L"DllMain:DLL_THREAD_ATTACH"); break;
    case ThreadDetach: logInfo(log, L"DllMain:DLL_THREAD_DETACH"); break;
    case ProcessDetach: logInfo(log, L"DllMain:DLL_PROCESS_DETACH"); break;
    default: logInfo(log, L"DllMain:default"); break;
    }
    if (reason == ProcessDetach) LogFacility::shutdown();
}

__attribute__((constructor)) void orvexLoaded() { libraryMain(ProcessAttach); }

__attribute__((destructor)) void orvexUnloaded() { libraryMain(ProcessDetach); }

} // namespace
