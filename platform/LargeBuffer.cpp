#include "platform/LargeBuffer.h"

#include <cstdlib>
#include <sys/mman.h>

namespace platform {

namespace {

constexpr size_t HugePage = size_t(2) << 20;

} // namespace

void TFreeLargeBuffer::operator()(void* data) const
{
    std::free(data);
}

void* AllocateLargeBuffer(size_t size)
{
    if (size < HugePage)
        return std::malloc(size == 0 ? 1 : size);
    // Whole huge pages, aligned to one, so that the advice covers all of the buffer.
    const size_t rounded = (size + HugePage - 1) / HugePage * HugePage;
    void* data = std::aligned_alloc(HugePage, rounded);
    if (data)
        ::madvise(data, rounded, MADV_HUGEPAGE); // only advice: without huge pages it still works
    return data;
}

} // namespace platform
