// Scratch memory for large pictures, asked for in huge pages where the system offers them, so
// that the first touch costs one page fault rather than one per 4 KiB page.
#pragma once

#include <cstddef>

namespace features {

class HugePageBlock {
public:
    // data() is null when the memory could not be had; the caller then allocates as usual.
    explicit HugePageBlock(std::size_t bytes);
    ~HugePageBlock();
    HugePageBlock(const HugePageBlock&) = delete;
    HugePageBlock& operator=(const HugePageBlock&) = delete;

    unsigned char* data() const { return data_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace features
