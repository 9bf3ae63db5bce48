#pragma once
// Daemon logging: module logs with per-level output enables, one ring buffer drained into
// alternating log files and the network log.

#include "sensor/src/kernel/ki_log.h"
#include "sensor/src/kernel/pe_types.h"

#include <initializer_list>

constexpr int DE_LOG2_MAX_LEVELS = 16;
constexpr int DE_LOG2_PREFIX_MAX = 64;
constexpr int DE_LOG2_MAX_RECORD = 576;
constexpr uint32_t DE_LOG2_RING_SIZE = 512 * 1024;
constexpr int LOGNETSIZE = 1460;
constexpr int MAX_PENET_SOCK = 10;

constexpr uint8_t DE_LOG_CON = 1;
constexpr uint8_t DE_LOG_DSK = 2;
constexpr uint8_t DE_LOG_NET = 4;
constexpr uint8_t DE_LOG_URG = 8;
constexpr uint8_t DE_LOG_ALL = 7;

struct deLog2Module_t {
    const char* name;                        // LOG_<name> and the line prefix
    const char* const* levelNames;           // ended by null; a level is its index
    uint8_t initial[DE_LOG2_MAX_LEVELS];     // enables before the default mask
    uint8_t enables[DE_LOG2_MAX_LEVELS];     // output bits per level
    int registered;
    deLog2Module_t* next;
};

// One line built from pieces.
struct deLog2Buff_t {
    deLog2Module_t* log;
    int level;
    int size; // bytes held, -1 when closed
    char text[MAXLOGLINE];
};

struct deLogState;
deLogState* deLogStateNew();
void deLogStateFree(deLogState* state);

// The system log "SYS"; registered when logging starts.
deLog2Module_t* peSysLog();

void deLog2Start(void* area, uint32_t size);
void deLog2Register(deLog2Module_t* log);
// The module log of `name`, kept by the running kernel until it ends: made on the first call with
// the level names (which must outlive the kernel) and initial enables; later calls return it as made.
deLog2Module_t* deLog2Named(const char* name, const char* const* levelNames, std::initializer_list<uint8_t> initial);
void deLog2Printf(deLog2Module_t* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void deLog2Puts(deLog2Module_t* log, int level, const char* text);
void deLog2Text(deLog2Module_t* log, int level, const char* text);
void deLog2Write(deLog2Module_t* log, int level, const char* data, int length);
int deLog2BuffBegin(deLog2Module_t* log, int level, deLog2Buff_t* buffer);
int deLog2BuffPrintf(deLog2Buff_t* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void deLog2BuffEnd(deLog2Buff_t* buffer);
void deLog2HexDump(deLog2Module_t* log, int level, const char* name, const void* data, int length);
void deLog2Dump16(deLog2Module_t* log, int level, const char* name, const void* data, int length);
void deLog2Dump32(deLog2Module_t* log, int level, const char* name, const void* data, int length);
// Applies an enable spec, or shows the enables without one; replies go to the responder
// component (PE_COMP_ID_NONE = the SYS log).
void deLog2SetEnables(deLog2Module_t* log, const char* spec, peComponentId_t responder);
void deLog2SetMaxSize(peComponentId_t responder, const char* text);
int deLog2Flush(peComponentId_t compId);
void deLog2FatalFlush();
void deLog2Purge();
// True when a level writes anywhere (callers may skip building a line).
int deLog2Enabled(deLog2Module_t* log, int level);

int deLog2Init(peComponentId_t compId, void* context);
void deLog2MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);

// Log file access for the crash file: digit of the current file, bytes in each file, and the
// path of a digit; closes the current file after writing out its buffer.
int deLog2FileCounter();
uint32_t deLog2FileBytes(int digit);
void deLog2FilePath(int digit, char* out, size_t outSize);
void deLog2CloseFile();
int deLog2FatalLockInUse();
uint32_t deLog2GetMaxSize();
uint8_t deLog2DefaultMask();
// Console-logging flag (-o) read at start.
void deLog2SetConsoleDefault(int on);
// The lines the program writes at the top of each later log file and of a crash file's log
// (banner, versions, endpoints); unset: none. Installed before logging starts.
void deLog2SetHeader(void (*writeHeader)(void* self, int fatalMode), void* self);
void deLog2WriteHeader(int fatalMode);
// Folder of the log files (default: the working folder); tests point it elsewhere.
void deLog2SetFolder(const char* folder);
// Registered logs (for logset); null-terminated walk from the head.
deLog2Module_t* deLog2FirstLog();
void deLog2Reset();
