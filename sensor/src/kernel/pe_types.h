#pragma once
// Basic types, object tags and the assertion form shared by every daemon module.

#include <cstddef>
#include <cstdint>

typedef uint16_t peMemPoolId_t;
typedef uint16_t peComponentId_t;
typedef uint16_t peTaskId_t;
typedef uint32_t peHandle_t;
typedef uint16_t peHandleToken_t;
typedef peHandle_t peMsgHandle_t;
typedef peHandle_t peTimerHandle_t;
typedef uint32_t peObjectType_t;

// Blocks are aligned to the pointer size here, so pool data may hold pointers and 64-bit values.
typedef uint64_t peAlign_t;

constexpr peMemPoolId_t PE_MEM_POOL_ID_NONE = 0xFFFF;
constexpr peComponentId_t PE_COMP_ID_NONE = 0xFFF;
constexpr peTaskId_t PE_TASK_ID_NONE = 0xFFF;

constexpr peObjectType_t peTag(char a, char b, char c, char d)
{
    return (uint32_t)(uint8_t)a | ((uint32_t)(uint8_t)b << 8) | ((uint32_t)(uint8_t)c << 16) |
           ((uint32_t)(uint8_t)d << 24);
}

constexpr peObjectType_t PE_TAG_TASK = peTag('T', 'A', 'S', 'K');
constexpr peObjectType_t PE_TAG_STCK = peTag('S', 'T', 'C', 'K');
constexpr peObjectType_t PE_TAG_COMP = peTag('C', 'O', 'M', 'P');
constexpr peObjectType_t PE_TAG_MESG = peTag('M', 'E', 'S', 'G');
constexpr peObjectType_t PE_TAG_TIME = peTag('T', 'I', 'M', 'E');
constexpr peObjectType_t PE_TAG_POOL = peTag('P', 'O', 'O', 'L');
constexpr peObjectType_t PE_TAG_STAT = peTag('S', 'T', 'A', 'T');
constexpr peObjectType_t PE_TAG_FREE = peTag('F', 'R', 'E', 'E');

constexpr uint32_t peRound4(uint32_t v) { return (v + 3u) & ~3u; }
constexpr uint32_t peRound8(uint32_t v) { return (v + 7u) & ~7u; }
constexpr uint32_t peRound16(uint32_t v) { return (v + 15u) & ~15u; }

// Software version: major (8 bits), minor (8 bits), build (16 bits) = 1.13.43.
constexpr uint32_t MAIN_SW_VERSION = 0x010D002B;

// The single exit of the daemon (main module); never returns.
[[noreturn]] void peFatalError(const char* file, int line, int code, const char* text);

// Assertion with the condition's own text, or with a fixed text where the daemon reports one.
#define PE_ASSERT(cond)                                                                            \
    do {                                                                                           \
        if (!(cond))                                                                               \
            peFatalError(__FILE__, __LINE__, 0, #cond);                                            \
    } while (0)
#define PE_ASSERT_T(cond, text)                                                                    \
    do {                                                                                           \
        if (!(cond))                                                                               \
            peFatalError(__FILE__, __LINE__, 0, text);                                             \
    } while (0)

// Thrown by a test fatal handler: the failing thread unwinds instead of ending the process.
struct peFatalStop {
    const char* text;
};
