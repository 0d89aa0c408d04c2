// A small TIFF/Exif byte builder for reader tests: directories with entries of any type in either byte
// order, sub-directories, values placed where a test wants them (also where no reader should look),
// maker-note blocks laid out relative to any origin, and JPEG files around an Exif APP1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tifffixture {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

class TiffBuilder
{
public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) { ifds_.emplace_back(); }

    bool BigEndian() const { return big_; }

    // A new, empty directory; directory 0 exists from the start.
    int AddIfd()
    {
        ifds_.emplace_back();
        return int(ifds_.size()) - 1;
    }

    // An entry whose count field and value bytes are written as given: four bytes or fewer inline,
    // more out of line after the directory.
    TiffBuilder& Add(int ifd, uint16_t tag, uint16_t type, uint32_t count, Bytes value)
    {
        Entry e;
        e.tag = tag;
        e.type = type;
        e.count = count;
        e.value = std::move(value);
        ifds_[size_t(ifd)].entries.push_back(std::move(e));
        return *this;
    }
    TiffBuilder& Ascii(int ifd, uint16_t tag, std::string_view text)
    {
        Bytes v = ToBytes(text);
        v.push_back(0);
        const uint32_t n = uint32_t(v.size());
        return Add(ifd, tag, 2, n, std::move(v));
    }
    TiffBuilder& Undefined(int ifd, uint16_t tag, Bytes value)
    {
        const uint32_t n = uint32_t(value.size());
        return Add(ifd, tag, 7, n, std::move(value));
    }
    TiffBuilder& Byte(int ifd, uint16_t tag, const std::vector<uint8_t>& values)
    {
        return Add(ifd, tag, 1, uint32_t(values.size()), values);
    }
    TiffBuilder& Short(int ifd, uint16_t tag, const std::vector<uint16_t>& values, uint16_t type = 3)
    {
        Bytes v;
        for (uint16_t x : values)
            Append(v, U16(x));
        return Add(ifd, tag, type, uint32_t(values.size()), std::move(v));
    }
    TiffBuilder& Long(int ifd, uint16_t tag, const std::vector<uint32_t>& values, uint16_t type = 4)
    {
        Bytes v;
        for (uint32_t x : values)
            Append(v, U32(x));
        return Add(ifd, tag, type, uint32_t(values.size()), std::move(v));
    }
    TiffBuilder& Rational(int ifd, uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values,
                          uint16_t type = 5)
    {
        Bytes v;
        for (auto [n, d] : values) {
            Append(v, U32(n));
            Append(v, U32(d));
        }
        return Add(ifd, tag, type, uint32_t(values.size()), std::move(v));
    }
    // A LONG entry holding the offset of another directory of this builder (itself makes a loop).
    TiffBuilder& SubIfd(int ifd, uint16_t tag, int child)
    {
        Entry e;
        e.tag = tag;
        e.type = 4;
        e.count = 1;
        e.child = child;
        ifds_[size_t(ifd)].entries.push_back(std::move(e));
        return *this;
    }
    // An entry whose value field holds the given offset as it is, pointing anywhere at all.
    TiffBuilder& AtOffset(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint32_t offset)
    {
        Entry e;
        e.tag = tag;
        e.type = type;
        e.count = count;
        e.rawOffset = offset;
        ifds_[size_t(ifd)].entries.push_back(std::move(e));
        return *this;
    }
    // An out-of-line value of a known size made once its place is known (maker notes whose offsets
    // count from the outer TIFF header).
    TiffBuilder& Deferred(int ifd, uint16_t tag, uint16_t type, uint32_t size,
                          std::function<Bytes(uint32_t where)> make)
    {
        Entry e;
        e.tag = tag;
        e.type = type;
        e.count = size;
        e.deferred = std::move(make);
        e.deferredSize = size;
        ifds_[size_t(ifd)].entries.push_back(std::move(e));
        return *this;
    }
    // Points a directory's next-directory field at another directory of this builder (pages of a
    // chain, or a loop) or at any offset at all; 0 by default.
    TiffBuilder& Next(int ifd, int nextIfd)
    {
        ifds_[size_t(ifd)].next = nextIfd;
        return *this;
    }
    TiffBuilder& NextOffset(int ifd, uint32_t offset)
    {
        ifds_[size_t(ifd)].rawNext = offset;
        return *this;
    }
    // Writes a different entry count than the directory has (a count that runs past the data).
    TiffBuilder& DeclareCount(int ifd, uint16_t count)
    {
        ifds_[size_t(ifd)].declaredCount = count;
        return *this;
    }

    // All directories, laid out one after another from origin, each followed by its values; offsets
    // are origin-based file offsets.
    Bytes BuildAt(uint32_t origin) const
    {
        std::vector<uint32_t> at(ifds_.size());
        uint32_t pos = origin;
        for (size_t i = 0; i < ifds_.size(); ++i) {
            at[i] = pos;
            pos += BlockSize(ifds_[i]);
        }
        Bytes out;
        for (size_t i = 0; i < ifds_.size(); ++i) {
            const Ifd& ifd = ifds_[i];
            const uint16_t n = uint16_t(ifd.entries.size());
            Append(out, U16(ifd.declaredCount.value_or(n)));
            uint32_t valuePos = at[i] + 2 + 12 * n + 4;
            Bytes values;
            for (const Entry& e : ifd.entries) {
                Append(out, U16(e.tag));
                Append(out, U16(e.type));
                Append(out, U32(e.count));
                if (e.child >= 0) {
                    Append(out, U32(at[size_t(e.child)]));
                } else if (e.rawOffset) {
                    Append(out, U32(*e.rawOffset));
                } else if (e.deferred) {
                    Bytes v = e.deferred(valuePos);
                    v.resize(e.deferredSize);
                    Append(out, U32(valuePos));
                    PadEven(v);
                    valuePos += uint32_t(v.size());
                    Append(values, v);
                } else if (e.value.size() <= 4) {
                    Bytes v = e.value;
                    v.resize(4);
                    Append(out, v);
                } else {
                    Bytes v = e.value;
                    Append(out, U32(valuePos));
                    PadEven(v);
                    valuePos += uint32_t(v.size());
                    Append(values, v);
                }
            }
            Append(out, U32(ifd.next >= 0 ? at[size_t(ifd.next)] : ifd.rawNext.value_or(0)));
            Append(out, values);
        }
        return out;
    }

    // A TIFF file: header, then the directories from firstIfd on (8 usually; 16 in a CR2).
    Bytes Build(uint32_t firstIfd = 8) const
    {
        Bytes out = big_ ? ToBytes("MM") : ToBytes("II");
        Append(out, U16(42));
        Append(out, U32(firstIfd));
        out.resize(firstIfd, 0);
        Append(out, BuildAt(firstIfd));
        return out;
    }

    Bytes U16(uint16_t v) const
    {
        return big_ ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes U32(uint32_t v) const
    {
        return big_ ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                    : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

private:
    struct Entry
    {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        Bytes value;
        int child = -1;
        std::optional<uint32_t> rawOffset;
        std::function<Bytes(uint32_t)> deferred;
        uint32_t deferredSize = 0;
    };
    struct Ifd
    {
        std::vector<Entry> entries;
        std::optional<uint16_t> declaredCount;
        int next = -1;
        std::optional<uint32_t> rawNext;
    };

    static void PadEven(Bytes& v)
    {
        if (v.size() % 2)
            v.push_back(0);
    }
    static uint32_t BlockSize(const Ifd& ifd)
    {
        uint32_t size = 2 + 12 * uint32_t(ifd.entries.size()) + 4;
        for (const Entry& e : ifd.entries) {
            if (e.deferred)
                size += e.deferredSize + e.deferredSize % 2;
            else if (e.child < 0 && !e.rawOffset && e.value.size() > 4)
                size += uint32_t(e.value.size() + e.value.size() % 2);
        }
        return size;
    }

    bool big_;
    std::vector<Ifd> ifds_;
};

// A JPEG file of the given marker segments (marker, payload), closed by a start of scan and an end of
// image. The length of each segment is written for its payload.
inline Bytes JpegWithSegments(const std::vector<std::pair<uint8_t, Bytes>>& segments)
{
    Bytes out{0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) {
        const size_t len = payload.size() + 2;
        out.push_back(0xFF);
        out.push_back(marker);
        out.push_back(uint8_t(len >> 8));
        out.push_back(uint8_t(len));
        Append(out, payload);
    }
    Append(out, Bytes{0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9});
    return out;
}

inline Bytes ExifPayload(const Bytes& tiff)
{
    Bytes out = ToBytes(std::string_view("Exif\0\0", 6));
    Append(out, tiff);
    return out;
}

// A JPEG whose only metadata is an Exif APP1 holding the TIFF structure.
inline Bytes ExifJpeg(const Bytes& tiff)
{
    return JpegWithSegments({{0xE1, ExifPayload(tiff)}});
}

// A Nikon maker note (its own big-endian TIFF header) as tag 37500 of directory exif of the block
// that base builds, whose one entry, NikonScanIFD, points past the note's byte count at a scan
// directory (FilmType "Neg") that follows the block. NoteAt is where the note starts in Tiff.
struct TNoteOutside
{
    Bytes Tiff;
    uint32_t NoteAt = 0;
};

inline TNoteOutside NikonNoteWithScanIfdPastIt(const std::function<TiffBuilder()>& base, int exif)
{
    const auto build = [&](uint32_t scanAt) {
        TiffBuilder b = base();
        b.Deferred(exif, 37500, 7, 38, [scanAt](uint32_t) {
            Bytes note = ToBytes(std::string_view("Nikon\0\x02\x10\0\0MM\0\x2A\0\0\0\x08", 18));
            // One entry: NikonScanIFD (0x0e10, LONG, 1) at scanAt, then no next directory.
            Append(note, {0, 1, 0x0e, 0x10, 0, 4, 0, 0, 0, 1});
            Append(note,
                   {uint8_t(scanAt >> 24), uint8_t(scanAt >> 16), uint8_t(scanAt >> 8), uint8_t(scanAt)});
            Append(note, Bytes(6, 0));
            return note;
        });
        return b.Build();
    };
    // The note is the last value; offsets inside it count from its TIFF header, 10 bytes in. The scan
    // directory follows at the next even offset.
    const Bytes probe = build(0);
    const std::string_view nikon = "Nikon";
    const uint32_t noteAt =
        uint32_t(std::search(probe.begin(), probe.end(), nikon.begin(), nikon.end()) - probe.begin());
    const uint32_t end = uint32_t(probe.size() + probe.size() % 2);
    TNoteOutside out{build(end - noteAt - 10), noteAt};
    out.Tiff.resize(end, 0);
    Append(out.Tiff, {0, 1, 0, 2, 0, 2, 0, 0, 0, 4, 'N', 'e', 'g', 0, 0, 0, 0, 0});
    return out;
}

} // namespace tifffixture
