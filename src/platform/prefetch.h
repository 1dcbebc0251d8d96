// SPDX-License-Identifier: MIT
#pragma once

namespace folvia::platform {

// Asks for the cache line at address before it is read; never faults, also
// at an address that is not mapped. g++ 12 drops __builtin_prefetch as dead
// code where its address is only loaded for it, so on x86 the instruction is
// written out.
inline void prefetch(const void *address)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#elif defined(__GNUC__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}

} // namespace folvia::platform
