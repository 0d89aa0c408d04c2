#include "metadata/SpareBuffers.h"

#include <algorithm>

namespace {

// A JPEG segment is at most 64 KiB: a few dozen such buffers cover a read; larger ones are not kept.
constexpr size_t MaxBuffers = 32;
constexpr size_t MaxCapacity = size_t(128) << 10;

struct TSpares
{
    std::vector<std::vector<uint8_t>> Buffers;
    ~TSpares();
};

// Set when the thread's spares are gone (thread or program end): a record destroyed after that, such
// as a static one, frees its buffers as usual. A plain flag, so it can be read at any time.
thread_local bool SparesGone = false;
thread_local TSpares Pool;

TSpares::~TSpares()
{
    SparesGone = true;
}

} // namespace

namespace spare {

std::vector<uint8_t> Take(size_t atLeast)
{
    if (SparesGone || Pool.Buffers.empty())
        return {};
    auto& buffers = Pool.Buffers;
    // The smallest that fits, so that small payloads do not use up the large buffers; the largest when
    // none fits.
    auto best = buffers.begin();
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        const bool fits = it->capacity() >= atLeast, bestFits = best->capacity() >= atLeast;
        if (fits ? !bestFits || it->capacity() < best->capacity()
                 : !bestFits && it->capacity() > best->capacity())
            best = it;
    }
    std::swap(*best, buffers.back());
    std::vector<uint8_t> buffer = std::move(buffers.back());
    buffers.pop_back();
    return buffer;
}

void GiveBack(std::vector<uint8_t>&& buffer)
{
    if (SparesGone || buffer.capacity() == 0 || buffer.capacity() > MaxCapacity)
        return;
    auto& buffers = Pool.Buffers;
    if (buffers.size() < MaxBuffers) {
        buffers.push_back(std::move(buffer));
        return;
    }
    // Full: keep the larger of this one and the smallest kept.
    auto smallest = std::min_element(buffers.begin(), buffers.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < buffer.capacity())
        *smallest = std::move(buffer);
}

} // namespace spare
