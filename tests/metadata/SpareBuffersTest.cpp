// The thread's spare byte buffers: which one a read gets, and which ones are kept.
#include "metadata/SpareBuffers.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Each case on a thread of its own: the spares are the thread's.
template <class F> void OnFreshThread(F f)
{
    std::thread(f).join();
}

std::vector<uint8_t> WithCapacity(size_t n)
{
    std::vector<uint8_t> b;
    b.reserve(n);
    return b;
}

} // namespace

TEST(SpareBuffers, TakesTheSmallestThatFitsElseTheLargest)
{
    const struct
    {
        const char* Name;
        size_t AtLeast;
        size_t Expected; // capacity of the buffer taken; 0: a new one
    } rows[] = {
        {"smallest", 0, 10},
        {"fits", 50, 100},
        {"exact", 1000, 1000},
        {"none fits", 5000, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        OnFreshThread([&] {
            for (size_t n : {size_t(100), size_t(1000), size_t(10)})
                spare::GiveBack(WithCapacity(n));
            EXPECT_EQ(spare::Take(row.AtLeast).capacity(), row.Expected);
            // The other two stay.
            EXPECT_NE(spare::Take().capacity(), 0u);
            EXPECT_NE(spare::Take().capacity(), 0u);
            EXPECT_EQ(spare::Take().capacity(), 0u);
        });
    }
}

TEST(SpareBuffers, KeepsAFewBuffersOfBoundedSize)
{
    OnFreshThread([] {
        spare::GiveBack(WithCapacity(size_t(1) << 24)); // far larger than any segment: freed
        EXPECT_EQ(spare::Take().capacity(), 0u);
        for (int i = 0; i < 100; ++i)
            spare::GiveBack(WithCapacity(size_t(100 + i)));
        int kept = 0;
        size_t smallest = SIZE_MAX;
        for (std::vector<uint8_t> b = spare::Take(); b.capacity(); b = spare::Take()) {
            ++kept;
            smallest = std::min(smallest, b.capacity());
        }
        EXPECT_LT(kept, 100);
        EXPECT_GT(kept, 0);
        EXPECT_GE(smallest, size_t(100 + 100 - kept)) << "the larger ones are kept";
    });
}
