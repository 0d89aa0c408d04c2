#include "metadata/SpareBuffers.h"

#include <algorithm>

namespace {

// A JPEG's segments up to the scan and its kept markers, with room to spare; beyond this a buffer
// is not worth keeping.
constexpr size_t MaxBuffers = 32;
constexpr size_t MaxCapacity = size_t(1) << 20;

thread_local std::vector<std::vector<uint8_t>> Spares;

} // namespace

namespace spare {

std::vector<uint8_t> Take(size_t atLeast)
{
    if (Spares.empty())
        return {};
    // The smallest that fits, so that small payloads do not use up the large buffers; the largest when
    // none fits.
    auto best = Spares.begin();
    for (auto it = Spares.begin(); it != Spares.end(); ++it) {
        const bool fits = it->capacity() >= atLeast, bestFits = best->capacity() >= atLeast;
        if (fits ? !bestFits || it->capacity() < best->capacity()
                 : !bestFits && it->capacity() > best->capacity())
            best = it;
    }
    std::swap(*best, Spares.back());
    std::vector<uint8_t> buffer = std::move(Spares.back());
    Spares.pop_back();
    return buffer;
}

void GiveBack(std::vector<uint8_t>&& buffer)
{
    if (buffer.capacity() == 0 || buffer.capacity() > MaxCapacity)
        return;
    if (Spares.size() < MaxBuffers) {
        Spares.push_back(std::move(buffer));
        return;
    }
    // Full: keep the larger of this one and the smallest kept.
    auto smallest = std::min_element(Spares.begin(), Spares.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < buffer.capacity())
        *smallest = std::move(buffer);
}

} // namespace spare
