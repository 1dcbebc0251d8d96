// SPDX-License-Identifier: MIT
#include "large_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace folvia::platform {

namespace {

// Smaller blocks take ordinary memory: a huge page would be mapped whole
// for the first byte written.
constexpr std::size_t kHugeFrom = std::size_t(4) << 20;

} // namespace

void *allocateLargeBlock(std::size_t bytes)
{
    const bool huge = bytes >= kHugeFrom;
    const std::size_t alignment = huge ? kHugePageBytes : alignof(std::max_align_t);
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
#ifdef _WIN32
    void *block = _aligned_malloc(rounded, alignment);
#else
    void *block = std::aligned_alloc(alignment, rounded);
#endif
    if (!block)
        throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge)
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
