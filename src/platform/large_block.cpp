// SPDX-License-Identifier: MIT
#include "large_block.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace folvia::platform {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
}

void *allocateLargeBlock(std::size_t bytes)
{
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
#ifdef _WIN32
    void *block = _aligned_malloc(rounded, kHugePage);
#else
    void *block = std::aligned_alloc(kHugePage, rounded);
#endif
    if (!block)
        throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void freeLargeBlock(void *block) noexcept
{
#ifdef _WIN32
    _aligned_free(block);
#else
    std::free(block);
#endif
}

} // namespace folvia::platform
