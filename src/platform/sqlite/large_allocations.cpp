// SPDX-License-Identifier: MIT
#include "large_allocations.h"

#include "../large_block.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <malloc.h>
#endif

namespace folvia::platform::sqlite {

#if defined(__linux__)

namespace {

// Below this, memory comes from the system allocator as SQLite's own
// allocator would take it.
constexpr int kLargeValue = 8 << 20;

// SQLite is C code and expects null when memory runs out, so the exception must not get past this
// point.
void *allocateLarge(int bytes) noexcept
{
    try {
        return allocateLargeBlock(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *allocate(int bytes)
{
    return bytes >= kLargeValue ? allocateLarge(bytes) : std::malloc(static_cast<std::size_t>(bytes));
}

void release(void *memory)
{
    // Large blocks come from aligned_alloc, which free takes.
    std::free(memory);
}

int sizeOf(void *memory)
{
    // Clamped because SQLite's interface uses int sizes.
    return memory ? static_cast<int>(std::min<std::size_t>(malloc_usable_size(memory), 0x7fffffff)) : 0;
}

void *reallocate(void *memory, int bytes)
{
    if (bytes < kLargeValue)
        return std::realloc(memory, static_cast<std::size_t>(bytes));
    // Shrinking stays in place while the result is still large: 20 MiB cut to 10 MiB keeps its
    // block.
    if (sizeOf(memory) >= bytes)
        return memory;
    void *moved = allocateLarge(bytes);
    // The old block is left untouched on failure, since SQLite still owns it.
    if (!moved)
        return nullptr;
    if (memory) {
        std::memcpy(moved, memory, static_cast<std::size_t>(std::min(sizeOf(memory), bytes)));
        std::free(memory);
    }
    return moved;
}

int roundUp(int bytes)
{
    // Next multiple of 8: 13 becomes 16, and 16 stays 16.
    return (bytes + 7) & ~7;
}

int start(void *)
{
    return SQLITE_OK;
}

void stop(void *)
{
}

} // namespace

void useLargeBlocksForLargeValues()
{
    // The order follows the fields of sqlite3_mem_methods. sizeOf and start have the same
    // signature, so the compiler would not notice them being swapped.
    static const sqlite3_mem_methods methods{&allocate, &release, &reallocate, &sizeOf,
                                             &roundUp,  &start,   &stop,       nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

#else

void useLargeBlocksForLargeValues()
{
}

#endif

} // namespace folvia::platform::sqlite
