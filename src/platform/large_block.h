// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>

namespace folvia::platform {

// Memory for one value of tens or hundreds of megabytes (a collection's
// column list, its stored text), in huge pages where the system gives them.
// In ordinary pages the kernel maps such a block in a hundred thousand
// faults and unmaps it page by page when it goes; while it does, the other
// threads of the process (the interface thread among them) wait on the
// process's mappings. In huge pages both take a few hundred steps.
//
// At least `bytes` bytes, uninitialised (a small block in ordinary memory).
// Throws std::bad_alloc. Freed with std::free (on Windows with
// freeLargeBlock), so a block can be handed to code that frees what malloc
// gave.
void *allocateLargeBlock(std::size_t bytes);

// The huge page size large blocks are aligned to, and a size rounded up to
// whole huge pages.
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
constexpr std::size_t wholeHugePages(std::size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}
void freeLargeBlock(void *block) noexcept;

struct LargeBlockDeleter {
    void operator()(void *block) const noexcept { freeLargeBlock(block); }
};

template <typename T> using LargeBlockPtr = std::unique_ptr<T, LargeBlockDeleter>;

} // namespace folvia::platform
