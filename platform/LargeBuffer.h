// Memory for buffers of many megabytes (a whole photograph, its transformed copy).
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct TFreeLargeBuffer
{
    void operator()(void* data) const;
};

// Uninitialised memory of size bytes that free() releases, so a library that takes over and may
// reallocate a buffer (TurboJPEG's output) can be given one. Buffers of a few megabytes are asked
// to lie on huge pages: a page fault per 4 KB page costs more than filling the page. Null when the
// memory is not there.
void* AllocateLargeBuffer(size_t size);

template <typename T> using TLargeBuffer = std::unique_ptr<T[], TFreeLargeBuffer>;

} // namespace platform
