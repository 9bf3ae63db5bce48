#pragma once

#include <signal.h>

// A core file of the crashing thread, written by the process itself so that a dump exists whatever
// the system's core pattern and crash collector do with the kernel's own: an ELF core holding the
// thread's registers and signal, the process's mapped files and auxiliary vector, the thread's stack
// and the pages its stack and registers point into, and the dynamic linker's list of loaded objects,
// so that a debugger beside the program finds the shared libraries and walks the stack through them.
// Other threads' registers cannot be reached from a signal handler and are not in it.
// Write runs inside a fatal-signal handler: system calls only, static buffers, no allocation; one
// thread at a time (the caller keeps others out).
class CoreDumpWriter {
public:
    // context: the handler's ucontext_t. False when the file did not take the whole dump.
    static bool Write(int fd, int signal, const siginfo_t* info, const void* context);
};
