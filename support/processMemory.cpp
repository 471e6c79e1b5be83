// The allocator settings that keep freed memory in the process and back its heap with huge pages.
#include "support/processMemory.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>
#endif

namespace features {

namespace {
const std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// Address space the heap takes at once; only the pages touched cost memory.
const std::size_t kHeapReach = std::size_t(128) << 20;
// The size and alignment of the heaps of the C library's per-thread arenas (twice its largest
// mapping threshold, 32 MiB on 64-bit systems).
const std::size_t kArenaHeap = std::size_t(64) << 20;
// Where the main heap's huge-page reach begins and ends, once set.
std::uintptr_t mainHeapStart = 0;
std::uintptr_t mainHeapEnd = 0;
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
    // arenas of their own (preferHugePagesInThisThread gives them huge pages too): sharing this
    // heap would put every allocation of every thread behind one lock, which many cores would
    // queue on.
    const std::uintptr_t before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(kHeapReach));
    void* volatile growth = malloc(1 << 20);  // volatile: the pair must not be optimised away
    free(growth);
    // Later growth keeps this pad as well: a thread's own arena then takes its whole heap at once,
    // which the kernel can back with huge pages (see preferHugePagesInThisThread).
    mallopt(M_TOP_PAD, static_cast<int>(kArenaHeap));
    const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = after & ~(kHugePage - 1);
    if (before != std::uintptr_t(-1) && end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        mainHeapStart = before;
        mainHeapEnd = after;
        // The next blocks would start below the first huge page, in small pages. A block kept
        // for good takes that gap (only its first bytes are ever touched), so that what follows,
        // the large buffers and lists of a command included, starts on the huge page.
        void* volatile probe = malloc(1);
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(probe);
        free(probe);
        const std::uintptr_t kChunkOverhead = 4 * sizeof(void*);
        if (next + kChunkOverhead < start && start < end) {
            void* volatile gap = malloc(start - next - kChunkOverhead);
            (void)gap;
        }
    }
#endif
#endif
}

void preferHugePagesInThisThread() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (mainHeapEnd == 0) return;  // the process keeps the allocator's defaults
    void* volatile probe = malloc(1);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(probe);
    free(probe);
    // The main thread's heap, or memory the allocator mapped otherwise: nothing to do.
    if (at >= mainHeapStart && at < mainHeapEnd) return;
    // The arena's heap is one aligned mapping, writable in full (the pad above). Its first pages
    // were touched before this advice and stay small: making that huge page up at once costs a
    // thread about as much as the faults it saves, and a short run on many threads pays it on
    // every one.
    void* heap = reinterpret_cast<void*>(at & ~(std::uintptr_t(kArenaHeap) - 1));
    madvise(heap, kArenaHeap, MADV_HUGEPAGE);
#endif
}

}  // namespace features
