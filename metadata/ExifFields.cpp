/*
 * Maps Exif and TIFF directory tags to fields of the TIOParamsVals record through a constant table
 * built from macro rows. It reads directory entries into the record and encodes record values back
 * into tree entries. Each row's member names are resolved once to typed record-field pointers and
 * cached by row index; the reader, the value keys, the encoder and the zero bookkeeping all use
 * that cache. The record's EXIF_ZEROEDITS and EXIF_REMOVED lists hold row indexes that decide
 * whether a 0 is written or left absent. A second rule table fills directories built from scratch,
 * and the rational helpers turn doubles into numerator/denominator pairs.
 */
#include "metadata/ExifFields.h"

#include "metadata/IOParams.h"
#include "metadata/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

namespace {

using enum TTiffDir;
using enum TFieldCodec;

constexpr uint16_t TagCopyright = 33432;

// Each field row of the included table becomes one aggregate: directory, tag, type, codec and up
// to three member names. EXIF_FIELD_OPT adds a read default and a zero-is-none flag.
// EXIF_FIELD_ZERO leaves those at 0 and false, sets the next flag true, and adds a kept-with name
// and a kept-if-stored flag. EXIF_NEW rows expand to nothing here. A row's position is its index
// in every per-row cache and in the index lists kept in the record, so reordering rows changes
// what stored indexes mean.
constexpr TExifField Table[] = {
#define EXIF_FIELD(dir, tag, type, codec, ...) {dir, tag, type, codec, {__VA_ARGS__}},
#define EXIF_FIELD_OPT(dir, tag, type, codec, readDefault, zeroIsNone, ...)                                  \
    {dir, tag, type, codec, {__VA_ARGS__}, readDefault, zeroIsNone},
#define EXIF_FIELD_ZERO(dir, tag, type, codec, keptWith, keptIfStored, ...)                                  \
    {dir, tag, type, codec, {__VA_ARGS__}, 0, false, true, keptWith, keptIfStored},
// The codec finds a row's record fields by name in the record's field lists.
#define TEXT(name) #name
#define WIDE(name) #name
#define INT(name, reset) #name
#define REAL(name, reset) #name
#define INTS(name) #name
#define REALS(name) #name
#define EXIF_NEW(dir, tag, rule, number)
#define EXIF_NEW_FROM(dir, tag, rule, member)
#include "metadata/ExifFieldTable.inc"
#undef EXIF_FIELD
#undef EXIF_FIELD_OPT
#undef EXIF_FIELD_ZERO
#undef TEXT
#undef WIDE
#undef INT
#undef REAL
#undef INTS
#undef REALS
#undef EXIF_NEW
#undef EXIF_NEW_FROM
};

// How a directory made anew writes a field where that differs from a merge into an empty tree (the
// EXIF_NEW rows of the table).
enum class TNewDirRule : uint8_t
{
    ZeroWritten,     // 0 is a value
    Fixed,           // the value is Number
    From,            // the value is From's
    FromWithoutExif, // the same, in a first directory written without Exif directory
    ZeroWithNonzero, // 0 is written when From reads as a number other than 0
    Required,        // in a first directory made for an Exif block: the record's value, else From's
                     // or Number, the first of the tag's rows that is not 0
};

// A member the rules of directories made anew take a value from: a field of the table or a format
// field of the record (orientation, resolution, description of the image).
using TSourceMember = std::variant<std::monostate, int32_t TIOParamsVals::*, double TIOParamsVals::*,
                                   std::string TIOParamsVals::*>;

// One EXIF_NEW or EXIF_NEW_FROM row. Only the FROM form sets From, which otherwise stays
// monostate; only the plain form sets Number, which otherwise stays 0.
struct TNewDirRow
{
    TTiffDir Dir;
    uint16_t Tag;
    TNewDirRule Rule;
    TSourceMember From;
    int32_t Number = 0;
};

// Reads the same include a second time with the field macros expanding to nothing, so only the
// EXIF_NEW rows remain, in their include order.
constexpr TNewDirRow NewDirRows[] = {
#define EXIF_FIELD(...)
#define EXIF_FIELD_OPT(...)
#define EXIF_FIELD_ZERO(...)
#define EXIF_NEW(dir, tag, rule, number) {dir, tag, TNewDirRule::rule, {}, number},
#define EXIF_NEW_FROM(dir, tag, rule, member) {dir, tag, TNewDirRule::rule, &TIOParamsVals::member},
#include "metadata/ExifFieldTable.inc"
#undef EXIF_FIELD
#undef EXIF_FIELD_OPT
#undef EXIF_FIELD_ZERO
#undef EXIF_NEW
#undef EXIF_NEW_FROM
};

// Checked at compile time, so FindExifField never returns null for a NewDirRows entry and the
// functions below can dereference its result.
constexpr bool NewDirRowsNameFields()
{
    for (const TNewDirRow& row : NewDirRows)
        if (std::none_of(std::begin(Table), std::end(Table),
                         [&](const TExifField& f) { return f.Dir == row.Dir && f.Tag == row.Tag; }))
            return false;
    return true;
}
static_assert(NewDirRowsNameFields(), "an EXIF_NEW row names a tag that has no field row");

// A record field of a row, found by name in the record's typed field tables.
using TMember =
    std::variant<std::monostate, const TRecordField<std::string>*, const TRecordField<std::u16string>*,
                 const TRecordField<int32_t>*, const TRecordField<double>*, const TRecordArrayField<int32_t>*,
                 const TRecordArrayField<double>*>;

// Linear search by exact name; on a match, out points at that element of fields.
template <class Fields> bool Lookup(Fields fields, const char* name, TMember& out)
{
    for (const auto& f : fields)
        if (std::strcmp(f.Name, name) == 0) {
            out = &f;
            return true;
        }
    return false;
}

// A null name gives monostate. Otherwise the six typed lists are tried in order and the first list
// holding the name wins. A name found in none also stays monostate.
TMember Resolve(const char* name)
{
    TMember m;
    if (name)
        Lookup(ExifTextFields(), name, m) || Lookup(ExifWideTextFields(), name, m) ||
            Lookup(ExifIntegerFields(), name, m) || Lookup(ExifRealFields(), name, m) ||
            Lookup(ExifIntegerArrayFields(), name, m) || Lookup(ExifRealArrayFields(), name, m);
    return m;
}

using TRowMembers = std::array<TMember, 3>;

// Built on first use and indexed by the row's offset in Table, so field must be a reference into
// Table itself; a copy of a row gives a wrong or out-of-range index.
const TRowMembers& Members(const TExifField& field)
{
    static const std::vector<TRowMembers> resolved = [] {
        std::vector<TRowMembers> all;
        for (const TExifField& f : Table)
            all.push_back({Resolve(f.Members[0]), Resolve(f.Members[1]), Resolve(f.Members[2])});
        return all;
    }();
    return resolved[size_t(&field - Table)];
}

// The rows of one directory in table order (where two rows share a record field, the later one's value
// stands), each with its record fields: the reader walks them for every directory of every file.
struct TDirRow
{
    const TExifField* Field;
    const TRowMembers* Members;
};

// Indexed by size_t(f.Dir), so every TTiffDir value used in the table must lie in 0..3.
const std::vector<TDirRow>& DirRows(TTiffDir dir)
{
    static const std::array<std::vector<TDirRow>, 4> rows = [] {
        std::array<std::vector<TDirRow>, 4> all;
        for (const TExifField& f : Table)
            all[size_t(f.Dir)].push_back({&f, &Members(f)});
        return all;
    }();
    return rows[size_t(dir)];
}

// std::get throws std::bad_variant_access when the member is not a field of type T, so the caller
// must know the row's layout.
template <class T> T& Get(TIOParamsVals& r, const TMember& m)
{
    return r.*(std::get<const TRecordField<T>*>(m)->Member);
}
template <class T> const T& Get(const TIOParamsVals& r, const TMember& m)
{
    return r.*(std::get<const TRecordField<T>*>(m)->Member);
}

// The row's numbers: the reals of one to three fields or of one array field.
std::vector<double> Reals(const TIOParamsVals& r, const TExifField& field)
{
    // A real-array first member gives its whole array. Otherwise the scalar real members are taken
    // in slot order and others are skipped, so members (double, double, int) give two numbers.
    const TRowMembers& m = Members(field);
    if (const auto* array = std::get_if<const TRecordArrayField<double>*>(&m[0])) {
        const auto values = (*array)->ConstValues(r);
        return {values.begin(), values.end()};
    }
    std::vector<double> values;
    for (const TMember& one : m)
        if (std::holds_alternative<const TRecordField<double>*>(one))
            values.push_back(Get<double>(r, one));
    return values;
}

// How many numbers Reals gives, without making them.
size_t RealCount(const TIOParamsVals& r, const TRowMembers& m)
{
    if (const auto* array = std::get_if<const TRecordArrayField<double>*>(&m[0]))
        return (*array)->ConstValues(r).size();
    return size_t(std::count_if(m.begin(), m.end(), [](const TMember& one) {
        return std::holds_alternative<const TRecordField<double>*>(one);
    }));
}

// An index past the array or the slots is ignored. In the scalar case index is a slot position,
// not a position among reals, so the reader's indexes 0..n-1 match Reals only when the real
// members fill the leading slots.
void SetReal(TIOParamsVals& r, const TRowMembers& m, size_t index, double value)
{
    if (const auto* array = std::get_if<const TRecordArrayField<double>*>(&m[0])) {
        const auto values = (*array)->Values(r);
        if (index < values.size())
            values[index] = value;
        return;
    }
    if (index < m.size() && std::holds_alternative<const TRecordField<double>*>(m[index]))
        Get<double>(r, m[index]) = value;
}

// Both overloads dereference the variant's pointer directly, so they are only for rows whose first
// member is an integer array field.
std::span<int32_t> IntArray(TIOParamsVals& r, const TExifField& field)
{
    return (*std::get_if<const TRecordArrayField<int32_t>*>(&Members(field)[0]))->Values(r);
}
std::span<const int32_t> IntArray(const TIOParamsVals& r, const TExifField& field)
{
    return (*std::get_if<const TRecordArrayField<int32_t>*>(&Members(field)[0]))->ConstValues(r);
}

// The value a reset gives the row's first field: written, it would claim a value the photograph
// never had (Flash 0 "no flash", ExposureMode -1).
template <class T> const T& ResetOf(const TExifField& field)
{
    return std::get<const TRecordField<T>*>(Members(field)[0])->Reset;
}

// --- Encoding ---------------------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, uint16_t v, TByteOrder order)
{
    if (order == TByteOrder::LittleEndian)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    else
        out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
}

void Put32(std::vector<uint8_t>& out, uint32_t v, TByteOrder order)
{
    if (order == TByteOrder::LittleEndian)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else
        out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Count is the byte length divided by the type's size, with at least 1 as divisor, so three
// rationals of 24 bytes at size 8 give count 3. The first up to four bytes also go into Field, and
// Changed marks the entry.
TTiffTreeEntry Entry(uint16_t tag, uint16_t type, std::vector<uint8_t> value)
{
    TTiffTreeEntry e;
    e.Tag = tag;
    e.Type = type;
    e.Count = uint32_t(value.size() / std::max<uint32_t>(1, TIFFTypeSize(type)));
    e.Value = std::move(value);
    std::copy_n(e.Value.begin(), std::min<size_t>(4, e.Value.size()), e.Field.begin());
    e.Changed = true;
    return e;
}

std::vector<uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The original entry's type is kept when it was LONG or SLONG, or BYTE with the value in 0..255.
// Otherwise the table's type is used, so value 300 with an original BYTE falls back to the table
// type. A Dimension outside 0..65535 is forced to LONG, so 70000 becomes a 4-byte LONG. The result
// always has a value.
std::optional<TTiffTreeEntry> EncodeInteger(const TExifField& f, int32_t value, TByteOrder order,
                                            const TTiffTreeEntry* original)
{
    uint16_t type = f.Type;
    if (original && (original->Type == TiffLong || original->Type == TiffSLong ||
                     (original->Type == TiffByte && value >= 0 && value <= 255)))
        type = original->Type;
    if (f.Codec == Dimension && (value < 0 || value > 65535))
        type = TiffLong;
    std::vector<uint8_t> bytes;
    if (type == TiffLong || type == TiffSLong)
        Put32(bytes, uint32_t(value), order);
    else if (type == TiffByte)
        bytes.push_back(uint8_t(value));
    else
        Put16(bytes, uint16_t(value), order);
    return Entry(f.Tag, type, std::move(bytes));
}

std::optional<TTiffTreeEntry> EncodeRationals(const TExifField& f, std::span<const double> values,
                                              TByteOrder order, const TTiffTreeEntry* original)
{
    // A signed or unsigned rational original keeps its signedness; each value then becomes an
    // 8-byte numerator and denominator pair.
    const uint16_t type = original && (original->Type == TiffRational || original->Type == TiffSRational)
                              ? original->Type
                              : f.Type;
    std::vector<uint8_t> bytes;
    for (double v : values) {
        uint32_t den = 1;
        const uint32_t num =
            type == TiffSRational ? uint32_t(ToRational(v, den)) : ToUnsignedRational(v, den);
        Put32(bytes, num, order);
        Put32(bytes, den, order);
    }
    return Entry(f.Tag, type, std::move(bytes));
}

// A typed text as UTF-16 bytes in the block's byte order.
std::vector<uint8_t> Utf16Bytes(std::string_view text, TByteOrder order)
{
    const std::u16string wide = Utf8ToUtf16(text);
    std::vector<uint8_t> out;
    for (char16_t ch : wide) {
        if (order == TByteOrder::LittleEndian) {
            out.push_back(uint8_t(ch));
            out.push_back(uint8_t(ch >> 8));
        } else {
            out.push_back(uint8_t(ch >> 8));
            out.push_back(uint8_t(ch));
        }
    }
    return out;
}

} // namespace

std::span<const TExifField> ExifFieldTable()
{
    return Table;
}

const TExifField* FindExifField(TTiffDir dir, uint16_t tag)
{
    // Asked for every entry of every directory read: the table's rows by directory and tag, the first
    // row of a pair where two share it.
    using TKey = std::pair<TTiffDir, uint16_t>;
    static const std::vector<std::pair<TKey, const TExifField*>> index = [] {
        std::vector<std::pair<TKey, const TExifField*>> rows;
        for (const TExifField& f : Table)
            rows.push_back({{f.Dir, f.Tag}, &f});
        // stable_sort keeps table order among rows that share a key, and lower_bound lands on the
        // first of them, which is how the first row of a pair is returned.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return rows;
    }();
    const TKey key{dir, tag};
    const auto it = std::lower_bound(index.begin(), index.end(), key,
                                     [](const auto& row, const TKey& k) { return row.first < k; });
    return it != index.end() && it->first == key ? it->second : nullptr;
}

void ReadExifDirectoryFields(const TTIFFDirContext& c, TTiffDir dir, TIOParamsVals& r)
{
    // Every row of the directory is assigned unconditionally, so whatever the read functions
    // return for a tag replaces what the record held before.
    for (const TDirRow& row : DirRows(dir)) {
        const TExifField& f = *row.Field;
        const TRowMembers& m = *row.Members;
        switch (f.Codec) {
        case Ascii: {
            // A text ends at its first NUL: what some cameras leave behind it is no part of the value.
            // Copyright alone holds two parts (photographer, editor) with a NUL between them.
            std::string text = ReadTagAscii(c, f.Tag);
            if (f.Tag != TagCopyright)
                text.resize(std::min(text.size(), text.find('\0')));
            Get<std::string>(r, m[0]) = std::move(text);
            break;
        }
        case Ref:
        case Version:
            Get<std::string>(r, m[0]) = ReadTagInlineBytes(c, f.Tag);
            break;
        case GpsVersion:
            Get<std::string>(r, m[0]) = BytesToDotted(ReadTagInlineBytes(c, f.Tag));
            break;
        case Integer:
        case Dimension:
            Get<int32_t>(r, m[0]) = ReadTagInteger(c, f.Tag, f.ReadDefault);
            break;
        case OneByte: {
            const std::string v = ReadTagAscii(c, f.Tag);
            // The first stored byte is read as unsigned, so 0xFF gives 255 rather than -1; a tag
            // that reads empty gives 0.
            Get<int32_t>(r, m[0]) = v.empty() ? 0 : uint8_t(v[0]);
            break;
        }
        case AltitudeRef:
            // The reference is kept as decimal text: a stored 1 becomes "1".
            Get<std::string>(r, m[0]) = std::to_string(ReadTagInteger(c, f.Tag, 0));
            break;
        case Rational:
        case Resolution: {
            // A Resolution row reads one rational into its first slot even when the row also names
            // a unit member; a Rational row reads as many as the row has real members.
            const size_t n = f.Codec == Resolution ? 1 : RealCount(r, m);
            for (size_t i = 0; i < n; ++i)
                SetReal(r, m, i, ReadTagRationalAt(c, f.Tag, int(i)));
            break;
        }
        case IsoArray: {
            // Reads as many values as the record's array holds, whatever the count stored in the
            // file.
            const auto iso = IntArray(r, f);
            for (size_t i = 0; i < iso.size(); ++i)
                iso[i] = ReadTagIntegerAt(c, f.Tag, int(i));
            break;
        }
        case WideText:
            Get<std::u16string>(r, m[0]) = ReadTagWideText(c, f.Tag);
            break;
        case UserComment: {
            // The whole stored value: a UTF-16 comment ends in a NUL byte that is part of its last
            // character.
            const std::string comment = ReadTagBytes(c, f.Tag);
            // The first 8 bytes are the character code and the rest is the text; a comment shorter
            // than 8 bytes is all code with an empty text.
            Get<std::string>(r, m[0]) = comment.substr(0, std::min<size_t>(8, comment.size()));
            Get<std::string>(r, m[1]) = comment.size() > 8 ? comment.substr(8) : std::string();
            break;
        }
        }
    }
}

// Gives one comparable key per row from the row's record fields.
std::string ExifFieldValue(const TExifField& field, const TIOParamsVals& r)
{
    // Each member's bytes, texts with their length first. Sized before it is filled: every read
    // makes one key per row, and most fit in the string itself.
    struct TPart
    {
        const void* Data = nullptr;
        size_t Size = 0;
        std::optional<uint64_t> Length;
    };
    std::array<TPart, 3> parts;
    size_t count = 0, total = 0;
    for (const TMember& m : Members(field)) {
        TPart& p = parts[count];
        if (const auto* t = std::get_if<const TRecordField<std::string>*>(&m)) {
            const std::string& v = r.*((*t)->Member);
            // A text's Length is its character count, stored as 8 host-order bytes before its
            // data. This keeps ("ab","c") apart from ("a","bc").
            p = {v.data(), v.size(), v.size()};
        } else if (const auto* w = std::get_if<const TRecordField<std::u16string>*>(&m)) {
            const std::u16string& v = r.*((*w)->Member);
            // A wide text's Length counts UTF-16 units, while Size counts bytes.
            p = {v.data(), v.size() * sizeof(char16_t), v.size()};
        } else if (const auto* i = std::get_if<const TRecordField<int32_t>*>(&m)) {
            p = {&(r.*((*i)->Member)), sizeof(int32_t), std::nullopt};
        } else if (const auto* d = std::get_if<const TRecordField<double>*>(&m)) {
            p = {&(r.*((*d)->Member)), sizeof(double), std::nullopt};
        } else if (const auto* ia = std::get_if<const TRecordArrayField<int32_t>*>(&m)) {
            const auto v = (*ia)->ConstValues(r);
            p = {v.data(), v.size_bytes(), std::nullopt};
        } else if (const auto* da = std::get_if<const TRecordArrayField<double>*>(&m)) {
            const auto v = (*da)->ConstValues(r);
            p = {v.data(), v.size_bytes(), std::nullopt};
        } else {
            // Unresolved slots add nothing and do not advance count, so parts stays packed.
            continue;
        }
        total += p.Size + (p.Length ? sizeof(uint64_t) : 0);
        ++count;
    }
    std::string key(total, '\0');
    char* out = key.data();
    for (size_t k = 0; k < count; ++k) {
        if (parts[k].Length) {
            std::memcpy(out, &*parts[k].Length, sizeof(uint64_t));
            out += sizeof(uint64_t);
        }
        // The Size test leaves empty texts and arrays untouched; their pointers are never passed
        // to memcpy.
        if (parts[k].Size)
            std::memcpy(out, parts[k].Data, parts[k].Size);
        out += parts[k].Size;
    }
    return key;
}

// One key per row in table order, so entry i belongs to row i.
std::vector<std::string> ExifFieldValues(const TIOParamsVals& record)
{
    std::vector<std::string> values;
    values.reserve(std::size(Table));
    for (const TExifField& f : Table)
        values.push_back(ExifFieldValue(f, record));
    return values;
}

// True at the first first-directory row whose key differs from that of a default-constructed
// record, with the four tags in PixelTags skipped; the answer therefore rests on the record's
// default values.
bool HasFirstDirectoryFields(const TIOParamsVals& record)
{
    static constexpr uint16_t PixelTags[] = {274, 282, 283, 296};
    const TIOParamsVals empty;
    for (const TExifField& field : ExifFieldTable()) {
        if (field.Dir != TTiffDir::Ifd0 ||
            std::find(std::begin(PixelTags), std::end(PixelTags), field.Tag) != std::end(PixelTags))
            continue;
        if (ExifFieldValue(field, record) != ExifFieldValue(field, empty))
            return true;
    }
    return false;
}

// Texts from all slots are concatenated and a later wide text replaces an earlier one. Integer
// fields are appended, but an integer array replaces whatever integers were gathered before it.
TExifFieldValues ExifFieldRecordValues(const TExifField& f, const TIOParamsVals& r)
{
    TExifFieldValues v;
    for (const TMember& m : Members(f)) {
        if (const auto* t = std::get_if<const TRecordField<std::string>*>(&m))
            v.Text += r.*((*t)->Member);
        else if (const auto* w = std::get_if<const TRecordField<std::u16string>*>(&m))
            v.Wide = r.*((*w)->Member);
        else if (const auto* i = std::get_if<const TRecordField<int32_t>*>(&m))
            v.Integers.push_back(r.*((*i)->Member));
        else if (const auto* ia = std::get_if<const TRecordArrayField<int32_t>*>(&m))
            v.Integers.assign((*ia)->ConstValues(r).begin(), (*ia)->ConstValues(r).end());
    }
    v.Reals = Reals(r, f);
    return v;
}

// Only the first member's reset counts; an integer reset is widened to double, and any other kind
// gives nullopt.
std::optional<double> ExifFieldReset(const TExifField& f)
{
    const TMember& m = Members(f)[0];
    if (const auto* i = std::get_if<const TRecordField<int32_t>*>(&m))
        return (*i)->Reset;
    if (const auto* d = std::get_if<const TRecordField<double>*>(&m))
        return (*d)->Reset;
    return std::nullopt;
}

namespace {

// Does nothing unless the member now holds 0. Each zero-is-value row that uses the member in any
// slot and is not yet listed gets its index appended once, so a member shared by two rows marks
// both.
template <class T> void MarkZeroEdit(TIOParamsVals& r, T TIOParamsVals::*member)
{
    if (r.*member != T(0))
        return;
    for (const TExifField& f : Table) {
        const size_t row = size_t(&f - Table);
        if (!f.ZeroIsValue || ExifZeroEdited(f, r))
            continue;
        for (const TMember& m : Members(f)) {
            const auto* field = std::get_if<const TRecordField<T>*>(&m);
            if (field && (*field)->Member == member) {
                r.EXIF_ZEROEDITS.push_back(row);
                break;
            }
        }
    }
}

// Rows whose first member is a text are skipped. Every other row using the member leaves the
// zero-edit list and joins the removed list once, so a later zero is no longer kept by an edit.
template <class T> void MarkRemoved(TIOParamsVals& r, T TIOParamsVals::*member)
{
    for (const TExifField& f : Table) {
        const size_t row = size_t(&f - Table);
        // A reference's row (the altitude's) goes with its own text, not with the value it refers to.
        if (std::holds_alternative<const TRecordField<std::string>*>(Members(f)[0]))
            continue;
        for (const TMember& m : Members(f)) {
            const auto* field = std::get_if<const TRecordField<T>*>(&m);
            if (!field || (*field)->Member != member)
                continue;
            std::erase(r.EXIF_ZEROEDITS, row);
            if (std::find(r.EXIF_REMOVED.begin(), r.EXIF_REMOVED.end(), row) == r.EXIF_REMOVED.end())
                r.EXIF_REMOVED.push_back(row);
            break;
        }
    }
}

// Whether a row's 0 is written as a value rather than dropped as "absent".
bool KeepsZero(const TExifField& f, const TIOParamsVals& r, const TTiffTreeEntry* original, bool zeroWritten)
{
    const auto& removed = r.EXIF_REMOVED;
    if (!zeroWritten && std::find(removed.begin(), removed.end(), size_t(&f - Table)) != removed.end())
        return false;
    if (zeroWritten || ExifZeroEdited(f, r) || (original && f.ZeroKeptIfStored))
        return true;
    if (!f.ZeroKeptWith)
        return false;
    // Resolved once per row; rows without a kept-with name hold monostate but are never looked up,
    // because of the check above.
    static const std::vector<TMember> references = [] {
        std::vector<TMember> all;
        for (const TExifField& row : Table)
            all.push_back(Resolve(row.ZeroKeptWith));
        return all;
    }();
    // The kept-with name must resolve to a text field, or Get throws.
    return !Get<std::string>(r, references[size_t(&f - Table)]).empty();
}

} // namespace

void MarkExifZeroEdit(TIOParamsVals& record, int32_t TIOParamsVals::*member)
{
    MarkZeroEdit(record, member);
}

void MarkExifZeroEdit(TIOParamsVals& record, double TIOParamsVals::*member)
{
    MarkZeroEdit(record, member);
}

void MarkExifRemoved(TIOParamsVals& record, int32_t TIOParamsVals::*member)
{
    MarkRemoved(record, member);
}

void MarkExifRemoved(TIOParamsVals& record, double TIOParamsVals::*member)
{
    MarkRemoved(record, member);
}

bool ExifZeroEdited(const TExifField& field, const TIOParamsVals& record)
{
    const auto& rows = record.EXIF_ZEROEDITS;
    return std::find(rows.begin(), rows.end(), size_t(&field - Table)) != rows.end();
}

// Returns nullopt when the row is to be absent from the directory; zeroWritten makes a 0 count as
// a value for the integer, altitude-reference and rational codecs.
std::optional<TTiffTreeEntry> EncodeExifField(const TExifField& f, const TIOParamsVals& r, TByteOrder order,
                                              const TTiffTreeEntry* original, bool zeroWritten)
{
    const TRowMembers& m = Members(f);
    switch (f.Codec) {
    case Ascii: {
        const std::string& text = Get<std::string>(r, m[0]);
        if (text.empty())
            return std::nullopt;
        std::vector<uint8_t> bytes = Bytes(text);
        // A NUL is added only when the text does not already end in one, so "abc" is written as 4
        // bytes with count 4.
        if (bytes.back() != 0)
            bytes.push_back(0);
        return Entry(f.Tag, f.Type, std::move(bytes));
    }
    case Ref: {
        // A reference typed without its NUL gets one: the standard's count is 2, and libtiff ignores a
        // reference of count 1.
        const std::string& text = Get<std::string>(r, m[0]);
        if (text.empty())
            return std::nullopt;
        std::vector<uint8_t> bytes = Bytes(text);
        // "N" becomes "N\0" with count 2; texts of four or more bytes are written as they are.
        if (bytes.size() < 4 && bytes.back() != 0)
            bytes.push_back(0);
        return Entry(f.Tag, f.Type, std::move(bytes));
    }
    case Version: {
        const std::string& text = Get<std::string>(r, m[0]);
        if (text.empty())
            return std::nullopt;
        // At most four bytes and no terminating NUL: "02310" is written as "0231".
        return Entry(f.Tag, f.Type, Bytes(std::string_view(text).substr(0, 4)));
    }
    case GpsVersion: {
        const std::string& text = Get<std::string>(r, m[0]);
        if (text.empty())
            return std::nullopt;
        return Entry(f.Tag, f.Type, Bytes(std::string_view(DottedToBytes(text)).substr(0, 4)));
    }
    case Integer:
    case Dimension: {
        // A 0 that is kept is written even where it is also the reset value; another reset value stays
        // absent (a digital zoom ratio of -1).
        const int32_t v = Get<int32_t>(r, m[0]);
        // With reset -1, a -1 is absent. A 0 is absent when it is the reset or the row treats 0 as
        // none, and is written only when KeepsZero says so.
        const bool absent = v == ResetOf<int32_t>(f) || (f.ZeroIsNone && v == 0);
        if (absent && !(v == 0 && KeepsZero(f, r, original, zeroWritten)))
            return std::nullopt;
        return EncodeInteger(f, v, order, original);
    }
    case OneByte: {
        const int32_t v = Get<int32_t>(r, m[0]);
        // A 0 is never written here, whatever the zero rules say.
        if (v == 0)
            return std::nullopt;
        return Entry(f.Tag, f.Type, {uint8_t(v)});
    }
    case AltitudeRef: {
        // Where 0 is written, a text that is no number is the reference 0.
        const std::string& text = Get<std::string>(r, m[0]);
        int32_t v = 0;
        // from_chars accepts a leading number, so "1x" counts as 1; an unparsed text leaves v at
        // 0.
        const bool number =
            !text.empty() && std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc();
        // Dropped when the text is no number and 0 is not forced, or when reference and altitude
        // (the second slot) are both 0 and that 0 is not kept.
        if ((!number && !zeroWritten) ||
            (v == 0 && Get<double>(r, m[1]) == 0.0 && !KeepsZero(f, r, original, zeroWritten)))
            return std::nullopt;
        return Entry(f.Tag, f.Type, {uint8_t(v)});
    }
    case Rational: {
        const std::vector<double> values = Reals(r, f);
        // Only a single scalar value is compared with the reset; arrays and multi-value rows never
        // count as reset.
        const bool reset = std::holds_alternative<const TRecordField<double>*>(m[0]) && values.size() == 1 &&
                           values[0] == ResetOf<double>(f);
        // An empty list counts as all zero under all_of, so it too is written only when KeepsZero
        // allows.
        const bool zero = std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
        if (zero ? !KeepsZero(f, r, original, zeroWritten) : reset)
            return std::nullopt;
        return EncodeRationals(f, values, order, original);
    }
    case Resolution: {
        const double ppi = Get<double>(r, m[0]);
        if (ppi == 0.0)
            return std::nullopt;
        // The record holds pixels per inch; the file keeps its own unit.
        const double value = ppi / (Get<int32_t>(r, m[1]) == 3 ? 2.54 : 1.0);
        std::vector<uint8_t> bytes;
        Put32(bytes, uint32_t(std::max(0, RoundToEven(value))), order);
        Put32(bytes, 1, order);
        return Entry(f.Tag, TiffRational, std::move(bytes));
    }
    case IsoArray: {
        const auto iso = IntArray(r, f);
        // Reads iso[0] and iso[1], so the record's array must hold at least two values; each is
        // truncated to 16 bits.
        if (iso[0] == 0)
            return std::nullopt;
        // A single ISO value is stored with count 1; "100, 0" would read back as two values.
        std::vector<uint8_t> bytes;
        Put16(bytes, uint16_t(iso[0]), order);
        if (iso[1] != 0)
            Put16(bytes, uint16_t(iso[1]), order);
        return Entry(f.Tag, TiffShort, std::move(bytes));
    }
    case WideText: {
        // Always UTF-16LE: the XP tags are defined that way whatever the file's order.
        const std::u16string& text = Get<std::u16string>(r, m[0]);
        if (text.empty())
            return std::nullopt;
        std::vector<uint8_t> bytes;
        for (char16_t c : text)
            bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8)});
        // The two zero bytes end the text with a UTF-16 NUL.
        bytes.insert(bytes.end(), {0, 0});
        return Entry(f.Tag, f.Type, std::move(bytes));
    }
    case UserComment: {
        std::vector<uint8_t> bytes = UserCommentBytes(r, order);
        if (bytes.empty())
            return std::nullopt;
        return Entry(f.Tag, f.Type, std::move(bytes));
    }
    }
    return std::nullopt;
}

// --- Directories made anew ---------------------------------------------------------------------------

namespace {

// Sets the row's first record field to a number or a text, converted to the field's kind.
template <class T> void SetFirst(TIOParamsVals& r, const TExifField& field, const T& value)
{
    // Arithmetic values go into an integer or double first member, converted; texts only into a
    // text member. Any other pairing leaves the record unchanged.
    const TMember& m = Members(field)[0];
    if constexpr (std::is_arithmetic_v<T>) {
        if (const auto* i = std::get_if<const TRecordField<int32_t>*>(&m))
            r.*((*i)->Member) = int32_t(value);
        else if (const auto* d = std::get_if<const TRecordField<double>*>(&m))
            r.*((*d)->Member) = double(value);
    } else if (const auto* t = std::get_if<const TRecordField<std::string>*>(&m)) {
        r.*((*t)->Member) = value;
    }
}

// A text source counts by its leading integer, and a text that is no number or a monostate source
// gives 0.
double AsNumber(const TIOParamsVals& r, const TSourceMember& from)
{
    if (const auto* i = std::get_if<int32_t TIOParamsVals::*>(&from))
        return r.**i;
    if (const auto* d = std::get_if<double TIOParamsVals::*>(&from))
        return r.**d;
    int32_t v = 0;
    if (const auto* t = std::get_if<std::string TIOParamsVals::*>(&from))
        std::from_chars((r.**t).data(), (r.**t).data() + (r.**t).size(), v);
    return v;
}

} // namespace

// Copies the field values together with the zero-edit, removed and byte-order state so the encoder
// makes the same choices, then applies the Fixed, From and FromWithoutExif rules in row order. A
// later rule on the same field overwrites an earlier one. ZeroWritten, ZeroWithNonzero and
// Required rules are not applied here.
void NewDirectoryValues(const TIOParamsVals& record, bool withExif, TIOParamsVals& values)
{
    CopyExifFieldValues(record, values);
    values.EXIF_ZEROEDITS = record.EXIF_ZEROEDITS;
    values.EXIF_REMOVED = record.EXIF_REMOVED;
    values.TIFF_BYTEORDER = record.TIFF_BYTEORDER;
    for (const TNewDirRow& row : NewDirRows) {
        const TExifField* field = FindExifField(row.Dir, row.Tag);
        if (row.Rule == TNewDirRule::Fixed)
            SetFirst(values, *field, row.Number);
        else if (row.Rule == TNewDirRule::From || (row.Rule == TNewDirRule::FromWithoutExif && !withExif))
            std::visit(
                [&](auto member) {
                    if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                        SetFirst(values, *field, record.*member);
                },
                row.From);
    }
}

// Builds the entries a first directory made for an Exif block must hold, from a copy of the
// record's field values.
std::vector<TTiffTreeEntry> RequiredFirstDirectoryEntries(const TIOParamsVals& record, TByteOrder order)
{
    TIOParamsVals values;
    CopyExifFieldValues(record, values);
    std::vector<const TExifField*> fields;
    for (const TNewDirRow& row : NewDirRows) {
        if (row.Rule != TNewDirRule::Required)
            continue;
        const TExifField* field = FindExifField(row.Dir, row.Tag);
        const double value =
            std::holds_alternative<std::monostate>(row.From) ? row.Number : AsNumber(record, row.From);
        // A row's number is set only when it is not 0 and the field does not already encode from
        // the current values. So the record's own value wins, and after a successful set later
        // rows for that field are passed over.
        if (value != 0.0 && !EncodeExifField(*field, values, order, nullptr))
            SetFirst(values, *field, value);
        // Each field is listed once, in the order its first Required row appears.
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
    }
    // Encoded once every number is in: a resolution is written in the unit the rows give.
    std::vector<TTiffTreeEntry> entries;
    for (const TExifField* field : fields)
        if (auto entry = EncodeExifField(*field, values, order, nullptr))
            entries.push_back(std::move(*entry));
    return entries;
}

// values is read by AsNumber for ZeroWithNonzero, so a source holding "0", 0 or no number gives
// false.
bool NewDirectoryWritesZero(const TExifField& field, const TIOParamsVals& values)
{
    for (const TNewDirRow& row : NewDirRows)
        if (row.Dir == field.Dir && row.Tag == field.Tag &&
            (row.Rule == TNewDirRule::ZeroWritten ||
             (row.Rule == TNewDirRule::ZeroWithNonzero && AsNumber(values, row.From) != 0.0)))
            return true;
    return false;
}

// --- Rationals ---------------------------------------------------------------------------------------

namespace {

// The smallest fraction that gives back x exactly as the reader computes it (numerator / denominator
// in double), found among the continued-fraction convergents; x is not negative. Values read from a
// file as 1/180 or 645599999/100000000 are not exact over 1000000 and would change on every save.
bool ExactFraction(double x, uint64_t maxValue, uint32_t& num, uint32_t& den)
{
    // Convergents start from h = 1/0 and k = 0/1. For x = 0.5: a = 0 gives 0/1; the remainder 2
    // gives 1/2, which equals 0.5 and is returned.
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double rest = x;
    for (int step = 0; step < 64; ++step) {
        // The bound keeps floor(rest) within uint64 range; infinity and NaN also fail here.
        if (!(rest < 1e19))
            return false;
        const double a = std::floor(rest);
        if (a > double(maxValue))
            return false;
        // 128-bit products cannot overflow before they are compared with maxValue.
        const unsigned __int128 ai = uint64_t(a);
        const unsigned __int128 hw = ai * h1 + h0, kw = ai * k1 + k0;
        if (hw > maxValue || kw > maxValue || kw == 0)
            return false;
        const uint64_t h = uint64_t(hw), k = uint64_t(kw);
        if (double(h) / double(k) == x) {
            num = uint32_t(h);
            den = uint32_t(k);
            return true;
        }
        h0 = h1, h1 = h, k0 = k1, k1 = k;
        // An exact integer remainder means the expansion has ended without a match.
        if (rest == a)
            return false;
        rest = 1.0 / (rest - a);
    }
    return false;
}

} // namespace

// The denominator starts at 1000000 and is divided by 10 until the numerator fits. 5000 gives 5e9,
// too large, so it becomes 500000000/100000. When n/denominator does not give x back,
// ExactFraction is tried on |x|: 1/3 first rounds to 333333/1000000, then becomes 1/3. NaN gives 0
// over 1000000, and values past int32 clamp to its limits.
int32_t ToRational(double x, uint32_t& denominator)
{
    denominator = 1000000;
    if (std::isnan(x))
        return 0;
    while (denominator > 1 && std::fabs(double(denominator) * x) > 2147483640.0)
        denominator /= 10;
    const double n = std::round(double(denominator) * x);
    if (n >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (n <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (double(n) / double(denominator) != x) {
        uint32_t num = 0, den = 0;
        if (ExactFraction(std::fabs(x), 2147483647u, num, den)) {
            denominator = den;
            return x < 0 ? -int32_t(num) : int32_t(num);
        }
    }
    return int32_t(n);
}

// The same method without a sign. Zero, negatives and NaN give 0 over 1000000, and values past the
// 32-bit range give 0xFFFFFFFF.
uint32_t ToUnsignedRational(double x, uint32_t& denominator)
{
    denominator = 1000000;
    if (std::isnan(x) || x <= 0.0)
        return 0;
    while (denominator > 1 && double(denominator) * x > 2147483640.0)
        denominator /= 10;
    const double n = std::round(double(denominator) * x);
    if (n >= 4294967295.0)
        return 0xFFFFFFFFu;
    if (n / double(denominator) != x) {
        uint32_t num = 0, den = 0;
        if (ExactFraction(x, 4294967295u, num, den)) {
            denominator = den;
            return num;
        }
    }
    return uint32_t(n);
}

// --- User comment -----------------------------------------------------------------------------------

// UserComment: exactly 8 bytes of character code, then the text. A text without code is ASCII when it
// is, else UTF-16 under "UNICODE"; a stored UTF-16 comment follows the stream's byte order.
std::vector<uint8_t> UserCommentBytes(const TIOParamsVals& rec, TByteOrder order)
{
    // An empty code and an empty text give no bytes, so EncodeExifField leaves the tag absent.
    if (rec.EXIF_USERCOMMENTCODE.empty() && rec.EXIF_USERCOMMENT.empty())
        return {};
    std::vector<uint8_t> bytes;
    const std::string& text = rec.EXIF_USERCOMMENT;
    // A missing or all-NUL code picks ASCII when every byte is below 0x80, else UNICODE with the
    // text converted to UTF-16 in the output order.
    if (rec.EXIF_USERCOMMENTCODE.empty() ||
        std::all_of(rec.EXIF_USERCOMMENTCODE.begin(), rec.EXIF_USERCOMMENTCODE.end(),
                    [](char c) { return c == '\0'; })) {
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
        const std::string_view code =
            ascii ? std::string_view("ASCII\0\0\0", 8) : std::string_view("UNICODE\0", 8);
        bytes.assign(code.begin(), code.end());
        if (ascii) {
            bytes.insert(bytes.end(), text.begin(), text.end());
        } else {
            const auto wide = Utf16Bytes(text, order);
            bytes.insert(bytes.end(), wide.begin(), wide.end());
        }
    } else {
        // A stored code is cut or NUL-padded to exactly 8 bytes.
        std::string code = rec.EXIF_USERCOMMENTCODE.substr(0, 8);
        code.resize(8, '\0');
        bytes.assign(code.begin(), code.end());
        std::vector<uint8_t> body(text.begin(), text.end());
        // TIFF_BYTEORDER 0 maps to big endian and any other value to little endian; a UNICODE body
        // is converted from that order to the output order.
        const TByteOrder from = rec.TIFF_BYTEORDER == 0 ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
        if (code == std::string_view("UNICODE\0", 8))
            ConvertOrder(body, TiffShort, from, order);
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    return bytes;
}
