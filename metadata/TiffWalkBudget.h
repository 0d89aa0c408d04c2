// The work one walk of TIFF directories may do. A sound file stores each directory once and each
// 12-byte entry once, so its directories together hold no more entries than the stream has room for
// (size / 12), and its out-of-line values no more bytes than the stream. A walk that wants more is
// going round in a loop or through pointers into image data: it stops there, with what it has read.
// However large the stream, a walk takes at most MaxEntries: a directory tree of a photograph or a
// scan holds hundreds of entries, and the million a crafted file can claim would cost a reader about
// a hundred bytes of memory each.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

class TTiffWalkBudget
{
public:
    // valueBytes: the out-of-line value bytes the walk may take; 0 for the stream's size.
    explicit TTiffWalkBudget(uint64_t streamSize, uint64_t valueBytes = 0);

    static constexpr uint64_t MaxEntries = uint64_t(1) << 20;

    // Enters the directory at offset whose table of count entries starts at stream position table:
    // the number of its entries the stream holds (a table cut short by the end keeps those that are
    // there), taken from the budget. None when the directory was entered before or its entries do
    // not fit what is left: the walk ends there.
    std::optional<uint64_t> Enter(uint64_t offset, uint64_t table, uint64_t count);
    // True, and the bytes taken, when n bytes of out-of-line values fit what is left.
    bool TakeValueBytes(uint64_t n);

private:
    bool FirstVisit(uint64_t offset);

    uint64_t streamSize_;
    uint64_t entriesLeft_;
    uint64_t valueBytesLeft_;
    // Chains are a page or two as a rule: the offsets seen go into a set only for long ones.
    std::vector<uint64_t> seen_;
    std::unordered_set<uint64_t> seenMany_;
};

// The work of every walk since the program started (all threads): walks begun and entries taken.
// Tests compare it before and after a read.
struct TTiffWalkWork
{
    uint64_t Walks = 0;
    uint64_t Entries = 0;
};
TTiffWalkWork TiffWalkWork();
