/*
 * Keeps the work limits of one directory walk. The constructor caps entries at the stream size
 * over 12 and at MaxEntries, and caps value bytes at the stream size. Enter clips a directory's
 * count to the entries the stream holds and refuses a revisit or an over-budget directory. Relaxed
 * global counters feed TiffWalkWork.
 */
#include "metadata/TiffWalkBudget.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr uint64_t EntrySize = 12;
constexpr size_t ShortChain = 32;

std::atomic<uint64_t> walks{0};
std::atomic<uint64_t> entriesTaken{0};

} // namespace

TTiffWalkBudget::TTiffWalkBudget(uint64_t streamSize, uint64_t valueBytes)
    : streamSize_(streamSize), entriesLeft_(std::min(streamSize / EntrySize, MaxEntries)),
      valueBytesLeft_(valueBytes ? std::min(valueBytes, streamSize) : streamSize)
{
    walks.fetch_add(1, std::memory_order_relaxed);
}

std::optional<uint64_t> TTiffWalkBudget::Enter(uint64_t offset, uint64_t table, uint64_t count)
{
    // Stream 100, table at 70: (100 - 70) / 12 = 2 entries of a claimed 10; a table at or past the
    // end gets 0.
    const uint64_t entries = std::min(count, table < streamSize_ ? (streamSize_ - table) / EntrySize : 0);
    // A directory over budget returns before FirstVisit, so its offset is not marked seen.
    if (entries > entriesLeft_ || !FirstVisit(offset))
        return std::nullopt;
    entriesLeft_ -= entries;
    entriesTaken.fetch_add(entries, std::memory_order_relaxed);
    return entries;
}

bool TTiffWalkBudget::TakeValueBytes(uint64_t n)
{
    if (n > valueBytesLeft_)
        return false;
    valueBytesLeft_ -= n;
    return true;
}

bool TTiffWalkBudget::FirstVisit(uint64_t offset)
{
    if (seen_.size() < ShortChain) {
        if (std::find(seen_.begin(), seen_.end(), offset) != seen_.end())
            return false;
        seen_.push_back(offset);
        return true;
    }
    // At the 33rd offset the set is filled once from the vector, which then stays at 32 while
    // later lookups use the set.
    if (seenMany_.empty())
        seenMany_.insert(seen_.begin(), seen_.end());
    return seenMany_.insert(offset).second;
}

TTiffWalkWork TiffWalkWork()
{
    return {walks.load(std::memory_order_relaxed), entriesTaken.load(std::memory_order_relaxed)};
}
