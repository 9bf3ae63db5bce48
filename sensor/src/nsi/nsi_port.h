#pragma once
// The few kernel services the NSI server uses: messages, component delivery, threads with the
// start gate and the watchdog, logging and the fatal exit. One implementation maps them onto
// the daemon kernel; the server's tests bring their own.

#include <cstdarg>
#include <cstdint>

typedef uint32_t nsiMsgHandle_t; // the kernel's message handle (0 = none)

constexpr int NSI_LOG_NSI = 0;
constexpr int NSI_LOG_PLT = 1;
// The NSI log's level for connection events (accept, close, fault, up); the lower levels are dumps
// and traces that stay off unless asked for.
constexpr int NSI_LEVEL_EVENT = 7;

// Message with `headRoom` bytes in front of `dataLen` data bytes, owned by compId; 0 when none.
nsiMsgHandle_t nsiPort_MsgAlloc(uint32_t msgId, uint32_t dataLen, uint16_t compId, uint32_t headRoom,
                                uint8_t** data);
void nsiPort_MsgFree(nsiMsgHandle_t h);
// A second handle on the same data (broadcasts); 0 when none.
nsiMsgHandle_t nsiPort_MsgDup(nsiMsgHandle_t h);
void nsiPort_MsgSend(nsiMsgHandle_t h, uint16_t destCompId);
uint8_t* nsiPort_MsgData(nsiMsgHandle_t h);
uint32_t nsiPort_MsgLen(nsiMsgHandle_t h);
void nsiPort_MsgSetLen(nsiMsgHandle_t h, uint32_t len);
uint32_t nsiPort_MsgId(nsiMsgHandle_t h);
void nsiPort_MsgSetId(nsiMsgHandle_t h, uint32_t msgId);

// A kernel thread; the body waits for the start gate itself. Returns the thread's handle.
uintptr_t nsiPort_ThreadCreate(const char* name, void (*body)(void*), void* arg, unsigned priority);
// Waits until the thread's body has returned (true), or the time-out has passed (false).
bool nsiPort_ThreadJoin(uintptr_t handle, int timeoutMs);
void nsiPort_WaitStart();
// True once the kernel is being torn down: at the daemon's stop and at the end of a test. The
// server's threads leave their loops then; the one that ends the kernel wakes them first
// (nsi_WakeThreads, a stop routine of the kernel in the daemon).
bool nsiPort_Stopping();
// Watchdog classes of the server's threads: the reader is watched like a task of its priority;
// a writer can wait on a slow peer, so its lateness is only reported.
constexpr int kNsiWdClassRx = 12;
constexpr int kNsiWdClassTx = -1;
void nsiPort_WdRegister(const char* name, int wdClass, int* index, intptr_t* key);
void nsiPort_WdKick(int index, intptr_t key);
int nsiPort_WdPeriodMs();

// A log as the port keeps it; the server takes it once, at registration, and logs through it.
struct nsiLog_t;
nsiLog_t* nsiPort_LogRegister(int log);
bool nsiPort_LogEnabled(nsiLog_t* log, int level);
void nsiPort_Log(nsiLog_t* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void nsiPort_HexDump(nsiLog_t* log, int level, const char* name, const void* data, int length);
[[noreturn]] void nsiPort_Fatal(const char* file, int line, int code, const char* text);
