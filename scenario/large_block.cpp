#include "large_block.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace scenario {

void* allocateLarge(std::size_t bytes)
{
    const std::size_t alignment = bytes >= hugePage ? hugePage : cacheLine;
    if (bytes == 0 || bytes > SIZE_MAX - alignment)
        return nullptr;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded);
#ifdef MADV_HUGEPAGE
    // Only a hint: a kernel without transparent huge pages refuses it, and
    // the block is then used as it is.
    if (block != nullptr && alignment == hugePage)
        madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void releaseLarge(void* block) { std::free(block); }

} // namespace scenario
