#pragma once

#include <signal.h>

// A core file of the crashing process, written by the process itself so that a dump exists whatever
// the system's core pattern and crash collector do with the kernel's own. An ELF core: each thread's
// registers (the crashing one first, with its signal), the auxiliary vector and mapped files, the
// threads' stacks and the pages their stacks and registers point into, and the dynamic linker's list
// of loaded objects, so a debugger given the program finds the shared libraries and walks the stacks.
// The other threads are stopped first, each in a handler of a real-time signal that keeps its
// context (a thread that blocks that signal is left out).
// Write runs inside a fatal-signal handler: system calls only, static buffers, no allocation; one
// thread at a time (the caller keeps others out). It leaves the other threads stopped for good: call
// it only on the way out.
class CoreDumpWriter {
public:
    // Takes a real-time signal no one else handles for stopping the other threads; once, outside any handler.
    static void Prepare();
    // context: the handler's ucontext_t. False when the file did not take the whole dump.
    static bool Write(int fd, int signal, const siginfo_t* info, const void* context);
};
