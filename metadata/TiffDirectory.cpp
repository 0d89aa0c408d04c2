/*
 * Reads the entries of one TIFF directory and the values they point at, checking positions against
 * the stream. LoadIfd walks the directory chain from a first offset and fills the context with the
 * table at the chosen chain index. It also records the table's stream position, whether the tags
 * are ascending, and a 256-bit tag mask. FindTag and FindEntry look entries up in that context,
 * and the ReadTag functions turn an entry's value into integers, rationals, bytes or text. LoadIfd
 * must run before any lookup, because the finders read only the context's Entries and flags.
 */
#include "metadata/TiffDirectory.h"

#include "metadata/TiffChainGuard.h"
#include "metadata/TiffWalkBudget.h"

#include <algorithm>
#include <charconv>

namespace {

// Longer texts are ignored rather than read: no real tag holds a megabyte of text.
constexpr uint32_t MaxTextCount = 1048575;

} // namespace

std::optional<std::span<const uint8_t>> ValueBytes(const TTIFFDirContext& c, const TTIFFEntry& e)
{
    // An unknown type has no size, so it yields none rather than an empty value that could be
    // mistaken for a real one.
    if (TIFFTypeSize(e.Type) == 0)
        return std::nullopt;
    const uint64_t size = e.Size();
    // Values that fit in four bytes live in the value field: two SHORTs (size 4) come from Inline,
    // three SHORTs (size 6) from base + offset.
    if (size <= 4)
        return std::span<const uint8_t>(e.Inline.data(), size_t(size));
    return c.Stream.Bytes(c.Base + e.Value, size);
}

const TTIFFEntry* FindEntry(const TTIFFDirContext& c, uint16_t tag)
{
    const int i = FindTag(tag, c);
    return i < 0 ? nullptr : &c.Entries[size_t(i)];
}

namespace {

// The count bytes at base + offset (or of the value field when count <= 4), whatever the type.
std::optional<std::span<const uint8_t>> CountBytes(const TTIFFDirContext& c, const TTIFFEntry& e)
{
    // Sized by count alone, whatever the type: a count of 10 reads 10 bytes, even for a SHORT
    // entry.
    if (e.Count <= 4)
        return std::span<const uint8_t>(e.Inline.data(), e.Count);
    return c.Stream.Bytes(c.Base + e.Value, e.Count);
}

std::string AsText(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Element index of a SHORT or LONG value (inline or out of line); none outside the value.
std::optional<uint32_t> IntegerElement(const TTIFFDirContext& c, const TTIFFEntry& e, uint32_t index)
{
    // An index at or past the count is absent, so IntegerAt reads 0 there.
    if (index >= e.Count)
        return std::nullopt;
    const auto bytes = ValueBytes(c, e);
    if (!bytes)
        return std::nullopt;
    // The reader spans only the value bytes, so positions are element offsets: SHORT element 3 is
    // at byte 6.
    const TByteReader r(*bytes, c.Order());
    switch (e.Type) {
    case TiffByte:
        return r.U8(index);
    case TiffShort:
        return r.U16(2ull * index);
    case TiffLong:
    // SLONG is read as unsigned bits; callers casting to int32_t get the sign back.
    case TiffSLong:
        return r.U32(4ull * index);
    default:
        return std::nullopt;
    }
}

} // namespace

uint32_t TIFFSwapUnit(uint16_t type)
{
    switch (type) {
    case TiffShort:
    case TiffSShort:
        return 2;
    case TiffLong:
    case TiffSLong:
    case TiffFloat:
    case TiffRational:
    case TiffSRational:
        return 4;
    case TiffDouble:
        return 8;
    default:
        return 1;
    }
}

void ConvertOrder(std::vector<uint8_t>& bytes, uint16_t type, TByteOrder from, TByteOrder to)
{
    const uint32_t unit = TIFFSwapUnit(type);
    // The same order on both sides, or a one-byte unit, leaves the bytes as they are.
    if (from == to || unit == 1)
        return;
    // A trailing partial element is left as it is: with 5 bytes of SHORT, pairs 0-1 and 2-3 swap
    // and byte 4 stays.
    for (size_t at = 0; at + unit <= bytes.size(); at += unit)
        std::reverse(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + unit));
}

bool LoadIfd(int chainIndex, uint64_t firstOffset, TTIFFDirContext& context, int& walked)
{
    // The table is cleared first, so a failed walk leaves no entries and SortedByTag false, and
    // TagBits is then never consulted.
    context.Entries.clear();
    context.SortedByTag = false;
    walked = 0;
    // A copy of the stream set to the context's order; context.Stream itself is not changed.
    TByteReader r = context.Stream;
    r.SetOrder(context.Order());
    const uint64_t size = r.Size();
    bool loaded = false;
    // The budget and the guard span the whole walk, so every directory counts against the same
    // limits.
    TTiffWalkBudget budget(size);
    TTiffChainGuard chain;
    // A first directory inside the header is none, as a next one there is: its entries would be the
    // header's bytes, and no writer could keep a table there.
    for (uint64_t current = firstOffset < 8 ? 0 : firstOffset; current != 0;) {
        const uint64_t pos = context.Base + current;
        const auto count = r.U16(pos);
        if (!count || *count == 0)
            break;
        const uint64_t table = pos + 2;
        // The first directory is not checked by the guard; each later one must pass MayFollow
        // against those taken before.
        if (walked > 0 && !chain.MayFollow(r, pos))
            break;
        // fit is the number of entries the budget allows, which can be fewer than the declared
        // count when the table runs past the stream.
        const auto fit = budget.Enter(current, table, *count);
        if (!fit)
            break;
        chain.Take(r, context.Base, pos, *fit);
        // Only the directory at chainIndex is loaded, but the walk goes on so that walked counts
        // the whole chain.
        if (walked == chainIndex) {
            context.Entries.resize(size_t(*fit));
            for (uint64_t i = 0; i < *fit; ++i) {
                const uint64_t at = table + 12 * i;
                TTIFFEntry& e = context.Entries[size_t(i)];
                // These reads are dereferenced unchecked, relying on fit to cover only entries
                // inside the stream.
                e.Tag = *r.U16(at);
                e.Type = *r.U16(at + 2);
                e.Count = *r.U32(at + 4);
                e.Value = *r.U32(at + 8);
                // Inline keeps the four bytes in file order, whereas Value is read as a word in
                // the stream's order.
                std::copy_n(r.Data() + at + 8, 4, e.Inline.begin());
            }
            context.EntryTablePos = table;
            context.SortedByTag =
                std::is_sorted(context.Entries.begin(), context.Entries.end(),
                               [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
            context.TagBits.reset();
            for (const TTIFFEntry& e : context.Entries)
                context.TagBits[e.Tag % 256] = true;
            loaded = true;
        }
        ++walked;
        // The next offset sits after the declared count, not after fit, so a table cut short by
        // the stream's end usually has no readable next offset and ends the walk.
        const auto next = r.U32(table + 12ull * *count);
        // A next offset that is negative as a signed value, inside the 8-byte header, or at or
        // past the stream's end ends the chain.
        if (!next || int32_t(*next) < 0 || *next < 8 || context.Base + *next >= size)
            break;
        current = *next;
    }
    return loaded;
}

int FindTag(uint16_t tag, const TTIFFDirContext& context)
{
    if (context.SortedByTag) {
        // A clear bit proves the tag is absent. A set bit may come from another tag with the same
        // low byte, so the search below still compares tags.
        if (!context.TagBits[tag % 256])
            return -1;
        // The first of equal tags, as the walk below finds it.
        const auto it = std::lower_bound(context.Entries.begin(), context.Entries.end(), tag,
                                         [](const TTIFFEntry& e, uint16_t t) { return e.Tag < t; });
        return it != context.Entries.end() && it->Tag == tag ? int(it - context.Entries.begin()) : -1;
    }
    // In an unsorted table the first match wins, the same entry lower_bound finds in a sorted one.
    for (size_t i = 0; i < context.Entries.size(); ++i)
        if (context.Entries[i].Tag == tag)
            return int(i);
    return -1;
}

int32_t ReadTagInteger(const TTIFFDirContext& context, uint16_t tag, int32_t defaultValue)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e || e->Count == 0)
        return defaultValue;
    switch (e->Type) {
    case TiffByte:
    case TiffShort:
    case TiffLong:
    case TiffSLong: {
        const auto v = IntegerElement(context, *e, 0);
        return v ? int32_t(*v) : defaultValue;
    }
    default:
        // For other types the value field is returned as a word; for an out-of-line value that
        // word is its offset.
        return int32_t(e->Value);
    }
}

namespace {

int32_t IntegerAt(const TTIFFDirContext& context, const TTIFFEntry& e, uint32_t index)
{
    // Only SHORT and LONG are read here; BYTE, SLONG and every other type give 0.
    if (e.Type != TiffShort && e.Type != TiffLong)
        return 0;
    return int32_t(IntegerElement(context, e, index).value_or(0));
}

} // namespace

int32_t ReadTagIntegerAt(const TTIFFDirContext& context, uint16_t tag, int index)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    // A single ISO value has no second one: index past the count reads 0, not the first value again.
    if (!e || index < 0)
        return 0;
    return IntegerAt(context, *e, uint32_t(index));
}

double ReadTagRationalAt(const TTIFFDirContext& context, uint16_t tag, int index)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e || index < 0 || uint32_t(index) >= e->Count)
        return 0.0;
    TByteReader r = context.Stream;
    r.SetOrder(context.Order());
    // Eight bytes per rational from the offset: index 2 reads its numerator at offset + 16 and its
    // denominator at offset + 20.
    const uint64_t at = context.Base + e->Value + 8ull * uint32_t(index);
    const auto num = r.U32(at), den = r.U32(at + 4);
    // Either word lying outside the stream gives 0.
    if (!num || !den)
        return 0.0;
    // RATIONAL is unsigned: 0xFFFFFFFF / 1 is the standard's "infinity" for SubjectDistance.
    if (e->Type == TiffSRational)
        return double(int32_t(*num)) / double(*den == 0 ? 1 : int32_t(*den));
    return double(*num) / double(*den == 0 ? 1u : *den);
}

double ReadTagRational(const TTIFFDirContext& context, uint16_t tag)
{
    return ReadTagRationalAt(context, tag, 0);
}

std::vector<int32_t> ReadTagIntegerArray(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e || e->Count == 0)
        return {};
    if (e->Count == 1)
        return {ReadTagInteger(context, tag, 0)};
    // The count is only believed as far as the value lies inside the stream.
    if (!ValueBytes(context, *e))
        return {};
    // Element by element of the entry found once: a long array in a long table stays linear.
    std::vector<int32_t> values(e->Count);
    // Each element goes through IntegerAt, so an array of a type other than SHORT or LONG comes
    // back as zeros.
    for (uint32_t i = 0; i < e->Count; ++i)
        values[i] = IntegerAt(context, *e, i);
    return values;
}

std::string ReadTagBytes(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e)
        return {};
    const auto bytes = ValueBytes(context, *e);
    return bytes ? AsText(*bytes) : std::string();
}

std::string ReadTagInlineBytes(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    // A zero count, or one above MaxTextCount, gives an empty string.
    if (!e || e->Count < 1 || e->Count > MaxTextCount)
        return {};
    const auto bytes = CountBytes(context, *e);
    return bytes ? AsText(*bytes) : std::string();
}

std::string ReadTagAscii(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e || e->Count > MaxTextCount)
        return {};
    if (e->Count <= 4)
        return ReadTagInlineBytes(context, tag);
    const auto bytes = CountBytes(context, *e);
    if (!bytes)
        return {};
    std::string text = AsText(*bytes);
    // Only trailing NULs are removed; a NUL inside the text stays.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::u16string ReadTagWideText(const TTIFFDirContext& context, uint16_t tag)
{
    const TTIFFEntry* e = FindEntry(context, tag);
    if (!e || e->Count > MaxTextCount)
        return {};
    const auto bytes = CountBytes(context, *e);
    if (!bytes)
        return {};
    std::u16string text;
    // Units are read low byte first, whatever the stream order. The text stops at the first zero
    // unit, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
        const char16_t c = char16_t((*bytes)[i] | (*bytes)[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

std::string BytesToDotted(std::string_view bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(uint8_t(bytes[i]));
    }
    return text;
}

std::string DottedToBytes(std::string_view text)
{
    std::string bytes;
    if (text.empty())
        return bytes;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        long value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A part that is not wholly a number becomes 0: "2.x.1" gives 2, 0, 1, and an empty part
        // between two dots also gives 0.
        if (ec != std::errc() || end != part.data() + part.size())
            value = 0;
        // Values wrap to a byte: 300 gives 44, and -1 gives 255.
        bytes.push_back(char(uint8_t(value)));
        // Each dot-separated part adds one byte, so a trailing dot adds a final 0.
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return bytes;
}
