#include "metadata/TiffInject.h"

#include "metadata/ExifFields.h"
#include "metadata/IOParams.h"
#include "metadata/TiffPointerTags.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWalkBudget.h"
#include "metadata/TiffWriter.h"
#include "metadata/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr uint16_t TagSubIfds = 330;
constexpr uint16_t TagIptc = 33723;
constexpr uint32_t MaxCount = 1048576;

// The directory a patch works on, with the stream position of the pointer that led to it.
struct TLoaded
{
    TTIFFDirContext Dir;
    uint64_t PointerSlot = 0;
};

class TPatcher
{
public:
    TPatcher(std::vector<uint8_t>& bytes, TByteOrder order) : out_(bytes), order_(order) {}

    // False once any patch would have written outside the file.
    bool Ok() const { return ok_; }

    // The text field being patched, named in the notes of texts cut to their stored length; empty for
    // a field that is no text.
    void Field(std::string name) { field_ = std::move(name); }
    // "FIELD: cut to its stored length, "kept" kept", one per text that did not fit; empty when all did.
    const std::vector<std::string>& Cuts() const { return cuts_; }

    void Ascii(const TTIFFDirContext& c, uint16_t tag, std::string_view text)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffAscii, TiffUndefined, TiffByte});
        if (!e || e->Count == 0 || e->Count >= MaxCount)
            return;
        if (e->Count <= 4)
            return InlineBytes(c, tag, text);
        PutAt(e->Value, Fitted(*e, text));
    }

    void InlineBytes(const TTIFFDirContext& c, uint16_t tag, std::string_view text)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffAscii, TiffUndefined, TiffByte});
        if (!e || e->Count < 1 || e->Count > 4)
            return;
        std::string field(4, '\0');
        // A blank or empty text clears the field.
        if (text.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos)
            field = Fitted(*e, text);
        field.resize(4, '\0');
        PutField(c, *e, field);
    }

    // The value in the layout of the entry's type: SHORT, LONG or one byte.
    void Integer(const TTIFFDirContext& c, uint16_t tag, int32_t value)
    {
        const TTIFFEntry* e =
            Find(c, tag, {TiffShort, TiffSShort, TiffLong, TiffSLong, TiffByte, TiffUndefined});
        if (!e || e->Count != 1)
            return;
        std::string field(4, '\0');
        if (e->Type == TiffShort || e->Type == TiffSShort)
            Put16(field, 0, uint16_t(value));
        else if (e->Type == TiffLong || e->Type == TiffSLong)
            Put32(field, 0, uint32_t(value));
        else
            field[0] = char(uint8_t(value));
        PutField(c, *e, field);
    }

    void Rationals(const TTIFFDirContext& c, uint16_t tag, std::span<const double> values)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffRational, TiffSRational});
        if (!e || e->Count == 0)
            return;
        const size_t n = std::min<size_t>(values.size(), e->Count);
        std::string bytes(8 * n, '\0');
        size_t i = 0;
        for (double v : values) {
            if (i == n)
                break;
            uint32_t den = 1;
            uint32_t num =
                e->Type == TiffSRational ? uint32_t(ToRational(v, den)) : ToUnsignedRational(v, den);
            // A stored fraction that already gives the value stays as the camera wrote it.
            const TByteReader in(out_, order_);
            const auto oldNum = in.U32(e->Value + 8ull * i), oldDen = in.U32(e->Value + 8ull * i + 4);
            if (oldNum && oldDen && *oldDen != 0) {
                const double old = e->Type == TiffSRational
                                       ? double(int32_t(*oldNum)) / double(int32_t(*oldDen))
                                       : double(*oldNum) / double(*oldDen);
                if (old == v)
                    num = *oldNum, den = *oldDen;
            }
            Put32(bytes, 8 * i, num);
            Put32(bytes, 8 * i + 4, den);
            ++i;
        }
        PutAt(e->Value, bytes);
    }

    // A resolution over 1, as the writer stores them.
    void Whole(const TTIFFDirContext& c, uint16_t tag, double value)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffRational, TiffSRational});
        if (!e || e->Count == 0)
            return;
        std::string bytes(8, '\0');
        Put32(bytes, 0, uint32_t(std::max(0, RoundToEven(value))));
        Put32(bytes, 4, 1);
        PutAt(e->Value, bytes);
    }

    void ShortPair(const TTIFFDirContext& c, uint16_t tag, int32_t a, int32_t b)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffShort});
        if (!e || e->Count == 0 || e->Count > 2)
            return;
        std::string field(4, '\0');
        Put16(field, 0, uint16_t(a));
        if (e->Count == 2)
            Put16(field, 2, uint16_t(b));
        PutField(c, *e, field);
    }

    void ByteValue(const TTIFFDirContext& c, uint16_t tag, int32_t value)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffByte, TiffUndefined, TiffAscii, TiffShort, TiffLong});
        if (!e || e->Count == 0)
            return;
        if (e->Type == TiffShort || e->Type == TiffLong)
            return Integer(c, tag, value);
        std::string field(4, '\0');
        std::copy_n(e->Inline.begin(), 4, field.begin());
        field[0] = char(uint8_t(value));
        PutField(c, *e, field);
    }

    void WideText(const TTIFFDirContext& c, uint16_t tag, std::u16string_view text)
    {
        const TTIFFEntry* e = Find(c, tag, {TiffByte, TiffUndefined});
        if (!e || e->Count == 0 || e->Count >= MaxCount)
            return;
        std::string bytes(e->Count, '\0');
        const size_t chars = std::min<size_t>(text.size(), e->Count / 2 > 0 ? e->Count / 2 - 1 : 0);
        if (chars < text.size())
            NoteCut(Utf16ToUtf8(text.substr(0, chars)));
        for (size_t i = 0; i < chars; ++i) {
            bytes[2 * i] = char(uint8_t(text[i]));
            bytes[2 * i + 1] = char(uint8_t(text[i] >> 8));
        }
        if (e->Count <= 4) {
            bytes.resize(4, '\0');
            PutField(c, *e, bytes);
        } else {
            PutAt(e->Value, bytes);
        }
    }

private:
    // The text in the entry's count of bytes, padded with NUL bytes. An ASCII text keeps its ending NUL
    // inside the count (a count of 1 aside: nothing but the NUL would fit), so a longer one is cut
    // short of it.
    std::string Fitted(const TTIFFEntry& e, std::string_view text)
    {
        // The NUL bytes a text read from the file ended with are no part of it.
        const std::string_view body = text.substr(0, text.find_last_not_of('\0') + 1);
        const size_t room = e.Type == TiffAscii && e.Count > 1 ? e.Count - 1 : e.Count;
        std::string value(body.substr(0, room));
        if (body.size() > room)
            NoteCut(value);
        value.resize(e.Count, '\0');
        return value;
    }

    void NoteCut(const std::string& kept)
    {
        if (!field_.empty())
            cuts_.push_back(field_ + ": cut to its stored length, \"" + kept + "\" kept");
    }

    const TTIFFEntry* Find(const TTIFFDirContext& c, uint16_t tag,
                           std::initializer_list<uint16_t> types) const
    {
        const int i = FindTag(tag, c);
        if (i < 0)
            return nullptr;
        const TTIFFEntry& e = c.Entries[size_t(i)];
        // A tag of a type the patch does not know is left as it is.
        return std::find(types.begin(), types.end(), e.Type) == types.end() ? nullptr : &e;
    }

    void Put16(std::string& s, size_t at, uint16_t v) const
    {
        const bool little = order_ == TByteOrder::LittleEndian;
        s[at] = char(little ? v : v >> 8);
        s[at + 1] = char(little ? v >> 8 : v);
    }
    void Put32(std::string& s, size_t at, uint32_t v) const
    {
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char(order_ == TByteOrder::LittleEndian ? v >> (8 * i) : v >> (8 * (3 - i)));
    }

    void PutAt(uint64_t offset, std::string_view bytes)
    {
        if (offset > out_.size() || bytes.size() > out_.size() - offset) {
            ok_ = false;
            return;
        }
        std::copy(bytes.begin(), bytes.end(), out_.begin() + ptrdiff_t(offset));
    }

    void PutField(const TTIFFDirContext& c, const TTIFFEntry& e, std::string_view field)
    {
        const uint64_t index = uint64_t(&e - c.Entries.data());
        PutAt(c.EntryTablePos + 12 * index + 8, field.substr(0, 4));
    }

    std::vector<uint8_t>& out_;
    TByteOrder order_;
    bool ok_ = true;
    std::string field_;
    std::vector<std::string> cuts_;
};

std::optional<TByteOrder> OrderOf(const std::vector<uint8_t>& file)
{
    const TByteReader r(file);
    if (r.Matches(0, "II"))
        return TByteOrder::LittleEndian;
    if (r.Matches(0, "MM"))
        return TByteOrder::BigEndian;
    return std::nullopt;
}

// The directory TIFF_IMAGEINDEX of the chain, or its TIFF_SUBINDEX sub-directory, with the slot that
// points at it.
std::optional<TLoaded> LoadDirectory(const std::vector<uint8_t>& file, TByteOrder order,
                                     const TIOParamsVals& rec)
{
    TByteReader r(file, order);
    const auto magic = r.U16(2);
    if (!magic || !IsTiffMagic(*magic))
        return std::nullopt;
    TLoaded loaded;
    loaded.Dir.Stream = r;
    loaded.Dir.LittleEndian = order == TByteOrder::LittleEndian;
    uint64_t slot = 4;
    TTiffWalkBudget budget(file.size());
    for (int index = 0;; ++index) {
        const auto at = r.U32(slot);
        if (!at || *at == 0)
            return std::nullopt;
        const auto count = r.U16(*at);
        if (!count || *count == 0 || !budget.Enter(*at, *at + 2, *count))
            return std::nullopt;
        if (index == rec.TIFF_IMAGEINDEX)
            break;
        slot = *at + 2 + 12ull * *count;
    }
    int walked = 0;
    if (!LoadIfd(0, *r.U32(slot), loaded.Dir, walked))
        return std::nullopt;
    loaded.PointerSlot = slot;
    if (rec.TIFF_SUBINDEX >= 0) {
        const int i = FindTag(TagSubIfds, loaded.Dir);
        if (i < 0)
            return std::nullopt;
        const TTIFFEntry& e = loaded.Dir.Entries[size_t(i)];
        if ((e.Type != TiffLong && e.Type != 13) || uint32_t(rec.TIFF_SUBINDEX) >= e.Count)
            return std::nullopt;
        const uint64_t subSlot = e.Count == 1 ? loaded.Dir.EntryTablePos + 12ull * uint64_t(i) + 8
                                              : uint64_t(e.Value) + 4ull * uint32_t(rec.TIFF_SUBINDEX);
        const auto subAt = r.U32(subSlot);
        TTIFFDirContext sub = loaded.Dir;
        if (!subAt || *subAt == 0 || !LoadIfd(0, *subAt, sub, walked))
            return std::nullopt;
        loaded.Dir = std::move(sub);
        loaded.PointerSlot = subSlot;
    }
    return loaded;
}

TTIFFDirContext SubDirectory(const TTIFFDirContext& parent, uint16_t tag)
{
    TTIFFDirContext sub;
    sub.Stream = parent.Stream;
    sub.LittleEndian = parent.LittleEndian;
    const int32_t at = ReadTagInteger(parent, tag, 0);
    int walked = 0;
    if (at > 0)
        LoadIfd(0, uint32_t(at), sub, walked);
    return sub;
}

int32_t AltitudeRef(const std::string& text)
{
    int32_t v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return 0;
    return v;
}

void PutU16(std::vector<uint8_t>& out, uint64_t at, uint16_t v, TByteOrder order)
{
    const bool little = order == TByteOrder::LittleEndian;
    out[at] = uint8_t(little ? v : v >> 8);
    out[at + 1] = uint8_t(little ? v >> 8 : v);
}

void PutU32(std::vector<uint8_t>& out, uint64_t at, uint32_t v, TByteOrder order)
{
    for (int i = 0; i < 4; ++i)
        out[at + uint64_t(i)] =
            uint8_t(order == TByteOrder::LittleEndian ? v >> (8 * i) : v >> (8 * (3 - i)));
}

void PadEven(std::vector<uint8_t>& out)
{
    if (out.size() % 2)
        out.push_back(0);
}

} // namespace

bool PatchExifIntoTiff(std::vector<uint8_t>& file, const TIOParamsVals& r, std::string* cut)
{
    const auto order = OrderOf(file);
    if (!order)
        return false;
    auto loaded = LoadDirectory(file, *order, r);
    if (!loaded)
        return false;
    // Patches go to a copy: a refused patch halfway leaves the caller's bytes as they were.
    std::vector<uint8_t> out = file;
    const TTIFFDirContext& d = loaded->Dir;
    const TTIFFDirContext exif = SubDirectory(d, 34665);
    const TTIFFDirContext gps = SubDirectory(d, 34853);
    TPatcher p(out, *order);

    // Only what was edited since the read: a value written back unchanged could still change its
    // stored form (a rational's fraction, padding after a text).
    const auto table = ExifFieldTable();
    const bool read = r.ExifReadValues().size() == table.size();
    for (size_t i = 0; i < table.size(); ++i) {
        const TExifField& f = table[i];
        if (read && ExifFieldValue(f, r) == r.ExifReadValues()[i])
            continue;
        const TTIFFDirContext& c = f.Dir == TTiffDir::Ifd0 ? d : f.Dir == TTiffDir::Exif ? exif : gps;
        const TExifFieldValues v = ExifFieldRecordValues(f, r);
        // Only the texts' cuts are said: a version or number fits its field by its kind.
        const bool text = f.Codec == TFieldCodec::Ascii || f.Codec == TFieldCodec::UserComment ||
                          f.Codec == TFieldCodec::Ref || f.Codec == TFieldCodec::WideText;
        p.Field(text ? f.Members[0] : "");
        // -1 is the record's "absent" (rating, the 41986 group, digital zoom): the file's value stays.
        if (ExifFieldReset(f) == -1.0 &&
            ((!v.Integers.empty() && v.Integers[0] == -1) || (!v.Reals.empty() && v.Reals[0] == -1.0)))
            continue;
        switch (f.Codec) {
        case TFieldCodec::Ascii:
        case TFieldCodec::UserComment:
            p.Ascii(c, f.Tag, v.Text);
            break;
        case TFieldCodec::Ref:
        case TFieldCodec::Version:
            p.InlineBytes(c, f.Tag, v.Text);
            break;
        case TFieldCodec::GpsVersion:
            p.InlineBytes(c, f.Tag, DottedToBytes(v.Text));
            break;
        case TFieldCodec::Integer:
        case TFieldCodec::Dimension:
            p.Integer(c, f.Tag, v.Integers[0]);
            break;
        case TFieldCodec::OneByte:
            p.ByteValue(c, f.Tag, v.Integers[0]);
            break;
        case TFieldCodec::AltitudeRef:
            // A BYTE: its value goes in the first byte in either order.
            p.ByteValue(c, f.Tag, AltitudeRef(v.Text));
            break;
        case TFieldCodec::Rational:
            p.Rationals(c, f.Tag, v.Reals);
            break;
        case TFieldCodec::Resolution:
            // The file's own unit is kept: the record holds pixels per inch.
            p.Whole(c, f.Tag, v.Reals[0] / (r.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1.0));
            break;
        case TFieldCodec::IsoArray:
            p.ShortPair(c, f.Tag, v.Integers[0], v.Integers[1]);
            break;
        case TFieldCodec::WideText:
            p.WideText(c, f.Tag, v.Wide);
            break;
        }
    }

    if (!p.Ok())
        return false;
    file.swap(out);
    if (cut) {
        cut->clear();
        for (const std::string& note : p.Cuts())
            *cut += (cut->empty() ? "" : "; ") + note;
    }
    return true;
}

bool PatchIptcIntoTiff(std::vector<uint8_t>& file, const TIOParamsVals& r)
{
    const auto order = OrderOf(file);
    if (!order)
        return false;
    const auto loaded = LoadDirectory(file, *order, r);
    if (!loaded)
        return false;
    const TTIFFDirContext& d = loaded->Dir;
    const std::vector<uint8_t> block = r.IPTC_INFO.SaveToTiffTagBuffer(false);
    std::vector<uint8_t> out = file;
    const int index = FindTag(TagIptc, d);
    const uint64_t tablePos = d.EntryTablePos;
    const uint64_t entryCount = d.Entries.size();
    // The declared count: a table cut short by the end of the file is not ours to rewrite.
    if (TByteReader(file, *order).U16(tablePos - 2) != entryCount ||
        tablePos + 12 * entryCount + 4 > file.size())
        return false;

    if (index >= 0) {
        const TTIFFEntry& e = d.Entries[size_t(index)];
        const uint32_t typeSize = TIFFTypeSize(e.Type);
        if (typeSize == 0 || block.size() % typeSize)
            return false;
        const uint64_t entryAt = tablePos + 12ull * uint64_t(index);
        const uint64_t dataEnd = e.Size() > 4 ? uint64_t(e.Value) + e.Size() : 0;
        // Cutting the file at the block is safe only when nothing this directory reaches lies behind it
        // (a hostile file may point its IPTC entry at its own directory).
        bool endsFile = e.Size() > 4 && dataEnd == file.size() && e.Value >= tablePos + 12 * entryCount + 4;
        for (const TTIFFEntry& other : d.Entries) {
            if (&other == &e || !endsFile)
                continue;
            const bool pointer = FindTiffPointerTag(other.Tag) || other.Type == 13;
            if ((other.Size() > 4 && uint64_t(other.Value) + other.Size() > e.Value) ||
                (pointer && other.Value >= e.Value))
                endsFile = false;
        }
        if (block.empty()) {
            // No IPTC left: the entry goes, the table closes up, and a block that ended the file is cut.
            std::copy(out.begin() + ptrdiff_t(entryAt + 12),
                      out.begin() + ptrdiff_t(tablePos + 12 * entryCount + 4),
                      out.begin() + ptrdiff_t(entryAt));
            std::fill_n(out.begin() + ptrdiff_t(tablePos + 12 * (entryCount - 1) + 4), 12, 0);
            PutU16(out, tablePos - 2, uint16_t(entryCount - 1), *order);
            if (endsFile)
                out.resize(size_t(e.Value));
        } else {
            uint64_t at = e.Value;
            if (endsFile) {
                out.resize(size_t(at));
            } else {
                PadEven(out);
                at = out.size();
            }
            if (at + block.size() > 0xFFFFFFFFull)
                return false;
            out.insert(out.end(), block.begin(), block.end());
            PutU32(out, entryAt + 4, uint32_t(block.size() / typeSize), *order);
            PutU32(out, entryAt + 8, uint32_t(at), *order);
        }
        file.swap(out);
        return true;
    }

    if (block.empty())
        return true;
    // A copy of the directory with the entry added in tag order, then the block.
    PadEven(out);
    const uint64_t dirAt = out.size();
    const uint64_t blockAt = dirAt + 2 + 12 * (entryCount + 1) + 4;
    if (blockAt + block.size() > 0xFFFFFFFFull || entryCount >= 65535)
        return false;
    std::vector<uint8_t> dir(2, 0);
    PutU16(dir, 0, uint16_t(entryCount + 1), *order);
    bool added = false;
    const auto addIptc = [&] {
        std::vector<uint8_t> e(12, 0);
        PutU16(e, 0, TagIptc, *order);
        PutU16(e, 2, TiffLong, *order);
        PutU32(e, 4, uint32_t(block.size() / 4), *order);
        PutU32(e, 8, uint32_t(blockAt), *order);
        dir.insert(dir.end(), e.begin(), e.end());
        added = true;
    };
    for (uint64_t i = 0; i < entryCount; ++i) {
        if (!added && d.Entries[size_t(i)].Tag > TagIptc)
            addIptc();
        const auto src = file.begin() + ptrdiff_t(tablePos + 12 * i);
        dir.insert(dir.end(), src, src + 12);
    }
    if (!added)
        addIptc();
    const auto next = file.begin() + ptrdiff_t(tablePos + 12 * entryCount);
    dir.insert(dir.end(), next, next + 4);
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), block.begin(), block.end());
    PutU32(out, loaded->PointerSlot, uint32_t(dirAt), *order);
    file.swap(out);
    return true;
}
