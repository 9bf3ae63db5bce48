#pragma once

#include <cstdint>

// The few texts the program holds itself, so that they can be shown before (or without) a
// language module. Null for any other id.
const wchar_t* ProgramString(std::uint32_t id);
