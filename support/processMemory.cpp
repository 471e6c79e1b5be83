// The allocator settings that keep freed memory in the process and back its heap with huge pages.
#include "support/processMemory.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>
#endif

namespace {
const std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Address space the heap takes at once; only the pages touched cost memory.
const std::size_t kHeapReach = std::size_t(128) << 20;
}  // namespace

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB come from the reusable heap rather than from fresh mappings, and the
    // heap is trimmed only when 256 MiB lie free at its top.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#if defined(MADV_HUGEPAGE)
    // The heap grows once by its whole reach, asked to be backed by huge pages: a fresh 4 KiB page
    // costs a fault and clearing, so one fault per 2 MiB saves most of that for the lists and
    // planes a command fills. Without huge pages this is only address space. Other threads keep
    // arenas of their own (small pages): sharing this heap would put every allocation of every
    // thread behind one lock, which many cores would queue on.
    const std::uintptr_t before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(kHeapReach));
    void* volatile growth = malloc(1 << 20);  // volatile: the pair must not be optimised away
    free(growth);
    mallopt(M_TOP_PAD, 128 << 10);  // the allocator's default again for later growth
    const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = after & ~(kHugePage - 1);
    if (before != std::uintptr_t(-1) && end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#endif
#endif
}
