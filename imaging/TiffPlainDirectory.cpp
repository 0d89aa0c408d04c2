#include "imaging/TiffPlainDirectory.h"

#include "imaging/ImageIOSource.h"
#include "metadata/ByteReader.h"
#include "metadata/TiffTypes.h"

#include <algorithm>
#include <iterator>

namespace {

// libtiff refuses a directory of more entries as no directory at all.
constexpr uint32_t MaxEntries = 4096;
constexpr uint16_t TypeIfd = 13;
constexpr uint32_t NoRowsPerStrip = 0xFFFFFFFF; // libtiff's default: the image is one strip

// The tags of the image-structure range (254..532) that the plain form allows. libtiff handles the
// others there (tiles, colour map, extra samples, sample format, JPEG and YCbCr tables, fax options,
// old subfile type, sample ranges) by rules of its own.
constexpr uint16_t PlainStructureTags[] = {254, 256, 257, 258, 259, 262, 263, 266, 269, 270, 271, 272,
                                           273, 274, 277, 278, 279, 282, 283, 284, 285, 286, 287, 296,
                                           297, 305, 306, 315, 316, 317, 318, 319, 529, 531, 532};
// None, LZW, Adobe Deflate, PackBits, Deflate: codecs that add no rules of their own to the open.
constexpr uint16_t PlainCompressions[] = {1, 5, 8, 32773, 32946};
// Photometric interpretations (white is zero, black is zero, RGB, CMYK) and their sample counts.
constexpr std::pair<uint16_t, uint16_t> PlainColours[] = {{0, 1}, {1, 1}, {2, 3}, {5, 4}};
constexpr uint16_t PlainDepths[] = {1, 2, 4, 8, 16, 32};

template <class T, size_t N> bool In(const T (&values)[N], const T& value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

struct TEntry
{
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint64_t Field = 0; // position of the value field
};

// Reads entries and their values through the source's fetched view, fetching what it looks at.
class TPlainReader
{
public:
    TPlainReader(TImageSource& source, TByteOrder order) : source_(source), order_(order) {}

    TByteReader View() const { return TByteReader(source_.Fetched(), order_); }

    bool Fetch(uint64_t at, uint64_t n) { return source_.Fetch(at, n) && View().InRange(at, n); }

    // A SHORT or LONG of count 1.
    std::optional<uint32_t> Single(const TEntry& e) const
    {
        if (e.Count != 1)
            return std::nullopt;
        if (e.Type == TiffShort)
            return View().U16(e.Field);
        if (e.Type == TiffLong)
            return View().U32(e.Field);
        return std::nullopt;
    }

    // Where the entry's value lies (its field, or the offset in it), when the whole value is inside
    // the file and fetched.
    std::optional<uint64_t> Value(const TEntry& e)
    {
        const uint64_t size = uint64_t(e.Count) * (e.Type == TypeIfd ? 4 : TIFFTypeSize(e.Type));
        if (size <= 4)
            return e.Field;
        const auto offset = View().U32(e.Field);
        if (!offset || !Fetch(*offset, size))
            return std::nullopt;
        return *offset;
    }

    // A RATIONAL of count 1 with a non-zero denominator, as libtiff keeps it (a float).
    std::optional<float> Rational(const TEntry& e)
    {
        if (e.Type != TiffRational || e.Count != 1)
            return std::nullopt;
        const auto at = Value(e);
        const auto n = at ? View().U32(*at) : std::nullopt, d = at ? View().U32(*at + 4) : std::nullopt;
        if (!n || !d || *d == 0)
            return std::nullopt;
        return float(double(*n) / double(*d));
    }

    // One depth for every sample: a SHORT per sample, all equal.
    std::optional<uint16_t> Depth(const TEntry& e, uint16_t samples)
    {
        if (e.Type != TiffShort || e.Count != samples)
            return std::nullopt;
        const auto at = Value(e);
        const auto first = at ? View().U16(*at) : std::nullopt;
        for (uint32_t i = 1; first && i < e.Count; ++i)
            if (View().U16(*at + 2ull * i) != first)
                return std::nullopt;
        return first;
    }

    // A strip table of SHORTs or LONGs, one per strip, inside the file.
    bool StripTable(const TEntry& e, uint64_t strips)
    {
        return (e.Type == TiffShort || e.Type == TiffLong) && e.Count == strips && Value(e).has_value();
    }

private:
    TImageSource& source_;
    TByteOrder order_;
};

} // namespace

std::optional<TTiffImageFacts> ReadPlainImageDirectory(TImageSource& source)
{
    if (!source.Fetch(0, 8))
        return std::nullopt;
    TByteReader header(source.Fetched());
    if (header.Matches(0, "MM"))
        header.SetOrder(TByteOrder::BigEndian);
    else if (!header.Matches(0, "II"))
        return std::nullopt;
    const auto first = header.U32(4);
    if (header.U16(2) != 42 || !first || *first < 8)
        return std::nullopt;
    TPlainReader r(source, header.Order());
    if (!r.Fetch(*first, 2))
        return std::nullopt;
    const uint32_t count = r.View().U16(*first).value_or(0);
    const uint64_t table = *first + 2ull;
    if (count == 0 || count > MaxEntries || !r.Fetch(table, 12ull * count + 4))
        return std::nullopt;

    TTiffImageFacts f;
    std::optional<TEntry> bits, samples, strips, stripBytes;
    uint32_t rowsPerStrip = NoRowsPerStrip;
    for (uint32_t i = 0; i < count; ++i) {
        const TByteReader view = r.View();
        const uint64_t at = table + 12ull * i;
        const TEntry e{*view.U16(at), *view.U16(at + 2), *view.U32(at + 4), at + 8};
        if ((i > 0 && e.Tag <= *view.U16(at - 12)) || e.Type == 0 || e.Type > TypeIfd)
            return std::nullopt;
        if (e.Tag >= 254 && e.Tag <= 532 && !In(PlainStructureTags, e.Tag))
            return std::nullopt;
        std::optional<uint32_t> single;
        std::optional<float> rational;
        switch (e.Tag) {
        case 256:
        case 257:
        case 259:
        case 262:
        case 277:
        case 278:
        case 284:
            // Photometric 0 (white is zero) is the one field here that may be 0.
            single = r.Single(e);
            if (!single || (*single == 0 && e.Tag != 262) ||
                (e.Tag != 256 && e.Tag != 257 && e.Tag != 278 && *single > 0xFFFF))
                return std::nullopt;
            break;
        case 282:
        case 283:
        case 286:
        case 287:
            rational = r.Rational(e);
            if (!rational)
                return std::nullopt;
            break;
        default:
            break;
        }
        switch (e.Tag) {
        case 256:
            f.Width = *single;
            break;
        case 257:
            f.Height = *single;
            break;
        case 258:
            bits = e;
            break;
        case 259:
            f.Compression = uint16_t(*single);
            break;
        case 262:
            f.Photometric = uint16_t(*single);
            break;
        case 273:
            strips = e;
            break;
        case 277:
            samples = e;
            f.SamplesPerPixel = uint16_t(*single);
            break;
        case 278:
            rowsPerStrip = *single;
            break;
        case 279:
            stripBytes = e;
            break;
        case 282:
            f.XResolution = rational;
            break;
        case 283:
            f.YResolution = rational;
            break;
        case 284:
            f.Planar = uint16_t(*single);
            break;
        case 286:
            f.XPosition = rational;
            break;
        case 287:
            f.YPosition = rational;
            break;
        case 297: {
            const auto page = e.Type == TiffShort && e.Count == 2 ? r.View().U16(e.Field) : std::nullopt;
            if (!page)
                return std::nullopt;
            f.Page = {*page, *r.View().U16(e.Field + 2)};
            break;
        }
        default:
            break;
        }
    }

    if (f.Width == 0 || f.Height == 0 || !samples || !bits || !strips || !stripBytes || !f.Photometric ||
        !In(PlainColours, std::pair<uint16_t, uint16_t>(*f.Photometric, f.SamplesPerPixel)) ||
        !In(PlainCompressions, f.Compression) || f.Planar > 2)
        return std::nullopt;
    const auto depth = r.Depth(*bits, f.SamplesPerPixel);
    if (!depth || !In(PlainDepths, *depth))
        return std::nullopt;
    f.BitsPerSample = *depth;
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, f.Height);
    const uint64_t stripCount = (f.Height + rows - 1) / rows * (f.Planar == 2 ? f.SamplesPerPixel : 1);
    if (!r.StripTable(*strips, stripCount) || !r.StripTable(*stripBytes, stripCount))
        return std::nullopt;
    // libtiff cannot size a strip whose bytes overflow its 64-bit arithmetic.
    const uint64_t rowBits = uint64_t(f.Width) * f.BitsPerSample * (f.Planar == 2 ? 1 : f.SamplesPerPixel);
    if ((rowBits + 7) / 8 > (uint64_t(1) << 62) / rows)
        return std::nullopt;
    return f;
}
