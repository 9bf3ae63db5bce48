#pragma once
// Crash files: "crashFile" (registered variables, thread stacks, log tail) and the per-version
// crash counter "crashVer", plus the fatal hooks that dump module state first.

#include "sensor/src/kernel/KernelSink.h"
#include "sensor/src/kernel/pe_types.h"

constexpr int CRASH_MAX_VARS = 128;
constexpr int CRASH_MAX_THREADS = 32;
constexpr uint32_t CRASH_STACK_AREA = 0x100000;
constexpr uint32_t CRASH_LOG_MAX = 32768;
constexpr uint32_t CRASH_MAX_FILES = 25;
constexpr int CRASH_MAX_HOOKS = 16;

struct crashState;
crashState* crashStateNew();
void crashStateFree(crashState* state);

int crashVarRegister(const void* address, uint32_t size, const char* name);
int crashThreadRegister(uintptr_t handle, uint32_t length, uint32_t processId, uintptr_t stackTop, const char* name);
// Adds a step to the fatal dump, once however often it is added; the dump runs the steps last
// added first. A step stays until it is removed or the kernel ends.
void crashHookRegister(crashHook_t step);
void crashHookRemove(crashHook_t step);
void crashRunHooks();
void crashWriteLog();
const char* crashVerPath();
const char* crashFilePath();
// The process's core dump written on the fatal path, beside the crash files (always overwritten).
const char* crashDumpPath();
void crashFindThread(uintptr_t* threadOut, uint32_t* processIdOut, const char** nameOut);
// Folder the crash files go to (the dump folder); empty = the working folder.
void crashSetFolder(const char* folder);
void crashReset();
