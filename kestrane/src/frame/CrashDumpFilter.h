#pragma once

#include <string>

// The console's last word on a crash: a fatal signal writes a dump "<folder>/<name><n>.dmp" (the
// process's core, see CoreDumpWriter) and a report "<name><n>.txt" beside it (the signal, the
// faulting address, the stack) into the logs folder, or the temporary folder when that is missing,
// and says where on standard error; then the signal takes its default course from that folder, so
// the kernel also writes the process's whole core dump there when the system's core pattern names a
// plain file (installation lets the process dump, up to 256 MiB within its hard limit).
// Everything the handler needs is prepared at installation: it calls only async-signal-safe
// functions (system calls) and formats numbers itself.
class CrashDumpFilter {
public:
    // name: the file names' stem ("Application" when empty). folder: where reports go; empty: the
    // logs folder, else the temporary folder.
    static void Install(const std::string& name, const std::string& folder = {});
    // The caption of the report message, once the language module has given it.
    static void SetCaption(const std::string& caption);
    // The folder reports go to (as installed).
    static std::string Folder();
};
