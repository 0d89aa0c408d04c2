/*
 * Checks TByteReader: reads in either byte order, range checks that cannot wrap, sub-ranges and
 * byte matching.
 */
#include "metadata/ByteReader.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ByteReader, ReadsInEitherOrderAndRefusesWhatDoesNotFit)
{
    const std::vector<uint8_t> bytes{0x12, 0x34, 0x56, 0x78, 0x9A};
    TByteReader r(bytes);
    // The default order is little-endian: 0x12, 0x34 reads as 0x3412.
    EXPECT_EQ(r.U16(0), 0x3412);
    EXPECT_EQ(r.U32(1), 0x9A785634u);
    r.SetOrder(TByteOrder::BigEndian);
    EXPECT_EQ(r.U16(0), 0x1234);
    EXPECT_EQ(r.U32(1), 0x3456789Au);
    EXPECT_EQ(r.S16(3), int16_t(0x789A));

    const struct
    {
        uint64_t off, n;
        bool fits;
    } cases[] = {
        {0, 5, true}, {5, 0, true}, {4, 2, false}, {6, 0, false}, {UINT64_MAX, 2, false}, {2, UINT64_MAX - 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.InRange(c.off, c.n), c.fits) << c.off << "+" << c.n;
        EXPECT_EQ(r.Bytes(c.off, c.n).has_value(), c.fits) << c.off << "+" << c.n;
    }
    EXPECT_FALSE(r.U32(2));
    // A sub-range past the end yields a reader from which nothing can be read.
    EXPECT_FALSE(r.Sub(3, 3).U8(0));
    EXPECT_EQ(r.Sub(3, 2).U16(0), 0x789A);
    EXPECT_TRUE(r.Matches(0, "\x12\x34"));
    EXPECT_FALSE(r.Matches(4, std::string_view("\x9A\x00\x01", 3)));
}
