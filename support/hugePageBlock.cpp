// Huge-page scratch blocks, with a plain allocation as the fallback.
#include "support/hugePageBlock.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace features {

namespace {
const std::size_t kHugePage = std::size_t(2) << 20;
}

HugePageBlock::HugePageBlock(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes == 0 || bytes > (std::size_t(1) << 40)) return;
    // Huge pages only back whole, aligned 2 MiB stretches: map one more to align within.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* mapping = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    mapping_ = mapping;
    mappedBytes_ = rounded + kHugePage;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
    data_ = reinterpret_cast<unsigned char*>((start + kHugePage - 1) & ~(kHugePage - 1));
    // Only a request: without huge pages the memory is ordinary pages, equally good.
    madvise(data_, rounded, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)kHugePage;
#endif
}

HugePageBlock::~HugePageBlock() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (mapping_) munmap(mapping_, mappedBytes_);
#endif
}

}  // namespace features
