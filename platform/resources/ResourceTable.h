/*
 * Gives a language module its table entry types and two macros that generate the exported look-up
 * functions. The module defines constant arrays of entries and expands each macro at most once,
 * outside any namespace function body; ResourceModule then finds the functions by their unmangled
 * names.
 */
#pragma once

// Included by exactly one source file of a language module. The module lists its texts in a
// table and exports the look-up that ResourceModule calls.

#include <cstddef>
#include <cstdint>

namespace platform {

struct ResourceString {
    std::uint32_t id;
    // An empty text counts as found; a null one would look like a missing id.
    const wchar_t* text;
};

struct ResourceBitmap {
    std::uint32_t id;
    const std::uint8_t* data;
    // Length in bytes, handed out with the data because the bytes carry no terminator.
    std::size_t size;
};

} // namespace platform

// Scans the table from the start, so the order is free and the first of two equal ids wins. The
// function name must match the one ResourceModule passes to dlsym, and default visibility keeps it
// exported even when the module is built with hidden symbols.
#define KESTRANE_RESOURCE_STRINGS(table)                                                               \
    extern "C" __attribute__((visibility("default"))) const wchar_t* kestraneResourceString(std::uint32_t id) { \
        for (const auto& entry : table) {                                                              \
            if (entry.id == id) return entry.text;                                                     \
        }                                                                                              \
        return nullptr;                                                                                \
    }

// Same scan for images. On a miss the size is left untouched, so callers go by the null result.
#define KESTRANE_RESOURCE_BITMAPS(table)                                                               \
    extern "C" __attribute__((visibility("default"))) const std::uint8_t* kestraneResourceBitmap(     \
        std::uint32_t id, std::size_t* size) {                                                         \
        for (const auto& entry : table) {                                                              \
            if (entry.id == id) {                                                                      \
                *size = entry.size;                                                                    \
                return entry.data;                                                                     \
            }                                                                                          \
        }                                                                                              \
        return nullptr;                                                                                \
    }
