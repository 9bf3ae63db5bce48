#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace qeb {

// Deep copy of the first n elements of a shared array; an empty array when n is 0.
template <typename T>
std::shared_ptr<T[]> copySharedArray(const std::shared_ptr<T[]>& source, size_t n)
{
    if (!source || n == 0)
        return {};
    std::shared_ptr<T[]> copy(new T[n]);
    std::copy(source.get(), source.get() + n, copy.get());
    return copy;
}

} // namespace qeb
