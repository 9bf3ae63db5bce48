#pragma once

#include <cstdint>

// Result codes of the shell-style routines: 0 is success, negative values are failures.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A system error number carried as a failure result.
constexpr HRESULT hresultFromErrno(int error) {
    return error == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}
