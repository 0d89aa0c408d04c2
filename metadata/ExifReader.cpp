/*
 * Reads Exif metadata from JPEG, TIFF and TIFF-based raw files, either through an open file or
 * from bytes in memory, and never writes. TimgData::ReadFromFile or ReadFromMemory resets the
 * object and picks a path by file extension. For JPEG, ReadJpegSegments keeps up to twenty
 * segments and hands the first Exif APP1 to ReadExifHeader. For TIFF, ReadTiffStructure reads a
 * window starting at the first directory. Either path copies Buffer and the byte order into a new
 * TImageInfo, whose ReadIfd walks each directory and its sub-directories and turns the known tags
 * into TTagEntry rows with display texts. All positions in Buffer are 1-based, and a directory
 * offset o lies at position o + base.
 */
#include "metadata/ExifReader.h"

#include "metadata/IptcReader.h"
#include "metadata/MakerNoteReader.h"
#include "platform/ReadOnlyFile.h"

#include <algorithm>
#include <cmath>

// Where the bytes of a file come from: the file itself or a copy in memory (tests, fuzzing).
// A read that reaches past the end gives the bytes that exist.
class TFileSource
{
public:
    virtual ~TFileSource() = default;
    virtual uint64_t Size() const = 0;
    virtual std::string Read(uint64_t off, uint64_t n) const = 0;
};

namespace {

class TMemorySource : public TFileSource
{
public:
    explicit TMemorySource(std::span<const uint8_t> bytes) : reader_(bytes) {}
    uint64_t Size() const override { return reader_.Size(); }
    std::string Read(uint64_t off, uint64_t n) const override
    {
        // An offset at or past the end gives nothing, and n is clamped to what remains. For a size
        // of 100, off 90 and n 20, ten bytes come back, so String always has a value here.
        if (off >= reader_.Size())
            return {};
        return *reader_.String(off, std::min(n, reader_.Size() - off));
    }

private:
    TByteReader reader_;
};

class TOpenFileSource : public TFileSource
{
public:
    explicit TOpenFileSource(const platform::TReadOnlyFile& file) : file_(file) {}
    uint64_t Size() const override { return file_.Size(); }
    std::string Read(uint64_t off, uint64_t n) const override
    {
        if (off >= file_.Size())
            return {};
        // The buffer is sized to the bytes that remain, not to n, so a large window such as
        // TiffWindow on a small file allocates only the file's rest. It is then shrunk to what
        // ReadAt actually returned.
        std::string bytes(size_t(std::min(n, file_.Size() - off)), '\0');
        bytes.resize(file_.ReadAt(off, bytes.data(), bytes.size()));
        return bytes;
    }

private:
    // A reference only: the source must not outlive the file. ReadFromFile keeps both inside one
    // scope.
    const platform::TReadOnlyFile& file_;
};

// A JPEG's metadata segments come before its image data: at most 20 segments of at most 64 KiB.
constexpr uint64_t JpegWindow = 2 + TimgData::SlotMax * (65535 + 2) + 4096;
// A TIFF is read from its first directory on, this many bytes.
constexpr uint64_t TiffWindow = 256000;
// Sub-directories are few in real files; a crafted file could chain thousands.
constexpr int MaxDirectories = 64;
// ReadIfd nests at most this many levels below the first directory, because depth_ starts at 0 and
// a nested walk is refused once it reaches 8.
constexpr int MaxDepth = 8;

// For these tags ReadIfd keeps the raw value bytes as the text, NULs included, in place of the
// formatted or printable text.
bool IsXpOrSceneTag(uint16_t tag)
{
    return (tag >= 0x9C9B && tag <= 0x9C9F) || tag == 0xA300 || tag == 0xA301;
}

} // namespace

// ---------------------------------------------------------------- TEndInd

TByteReader TEndInd::Reader() const
{
    return TByteReader(reinterpret_cast<const uint8_t*>(Buffer.data()), Buffer.size(),
                       BigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian);
}

std::optional<uint16_t> TEndInd::ReadWord(int64_t pos) const
{
    // Position 1 is Buffer[0], so ReadWord(13) reads the bytes at indexes 12 and 13. Positions
    // below 1 give nothing.
    if (pos < 1)
        return std::nullopt;
    return Reader().U16(uint64_t(pos - 1));
}

std::optional<uint32_t> TEndInd::ReadLong(int64_t pos) const
{
    if (pos < 1)
        return std::nullopt;
    return Reader().U32(uint64_t(pos - 1));
}

// ---------------------------------------------------------------- TImageInfo

TImageInfo::TImageInfo(TimgData* owner, int listKind) : Owner(owner), ListKind(listKind)
{
    // The owner's separator and mode are copied once, so later changes on the owner are not seen
    // by this object.
    if (owner) {
        DecimalSeparator = owner->DecimalSeparator;
        TiffMode = owner->TiffMode;
    }
}

bool TImageInfo::ReadIfd(int64_t dirStart, int64_t base, int kind, int64_t dataLength)
{
    // The pair is marked before the walk, so a sub-directory offset that points back to this
    // directory or to an ancestor is skipped.
    visited_.insert({base, dirStart});
    const auto count = ReadWord(dirStart);
    // The whole entry table must lie inside the data held; offsets are checked in 64 bits.
    if (!count || dirStart + 2 + 12 * int64_t(*count) - 1 > int64_t(Buffer.size())) {
        if (Owner)
            Owner->Problem = "Illegally sized directory";
        return true;
    }
    const TByteReader reader = Reader();
    for (int64_t i = 0; i < *count; ++i) {
        const int64_t p = dirStart + 2 + 12 * i;
        // These reads lie inside the table that was just checked, so each of them has a value.
        const uint16_t tag = *ReadWord(p);
        const uint16_t type = *ReadWord(p + 2);
        // The byte count is computed in 64 bits so a huge count cannot wrap. A type whose size is
        // 0 gives 0, and the entry is skipped.
        const uint64_t byteCount = uint64_t(*ReadLong(p + 4)) * TypeSize(type);
        if (byteCount == 0)
            continue;
        // Values of up to 4 bytes sit in the entry itself, and larger ones sit at offset + base.
        // In a JPEG (base 9), offset 8 is position 17. In a TIFF whose first directory is at 8
        // (base −7), offset 4 gives position −3, which is skipped.
        const int64_t valuePos = byteCount <= 4 ? p + 8 : int64_t(*ReadLong(p + 8)) + base;
        if (valuePos < 1)
            continue;
        const auto raw = reader.String(uint64_t(valuePos - 1), byteCount);
        if (!raw)
            continue; // value outside the data held
        const TTagEntry row = RowOfTag(tag, kind);
        std::string text;
        // ASCII drops a single trailing NUL, and UNDEFINED is cut at its first NUL (or kept
        // whole). Every other type goes through FormatValue with the row's format text and code
        // list.
        if (type == 2) {
            text = *raw;
            if (!text.empty() && text.back() == '\0')
                text.pop_back();
        } else if (type == 7) {
            text = raw->substr(0, raw->find('\0'));
        } else {
            text = FormatValue(*raw, type, row.FormatText, row.CodeList);
        }
        // A failing formatter ends only this directory's walk, and the entries added before it
        // stay. A nested walk's result is ignored at the recursive call, but ReadExifHeader passes
        // a failure of the first directory on.
        if (row.Tag != 0 && row.Formatter) {
            TFormatContext ctx;
            ctx.DecimalSeparator = DecimalSeparator;
            ctx.CurrentImageInfo = this;
            text = row.Formatter(text, ctx);
            if (ctx.Failed)
                return false; // ends the walk of this directory
        } else {
            // Tags without a row also get a printable text here, though only rows with a tag are
            // stored below.
            text = PrintableText(text);
        }
        if (IsXpOrSceneTag(tag))
            text = *raw;

        switch (tag) {
        case 0x927C: {
            MakerNoteBytes = *raw;
            MakerNoteStart = valuePos;
            // The maker reader is given this object, after MakerNoteBytes and MakerNoteStart have
            // been set, which it may read.
            TmsInfo maker(TiffMode, this);
            MakerNoteDecoded = maker.ReadMakerNote();
            break;
        }
        case 0x010F:
            // Texts are cut to 32, 40 and 20 characters. For the two date tags and the dimension
            // tags, whichever is met last in the walk wins.
            MakeText = text.substr(0, 32);
            break;
        case 0x0110:
            ModelText = text.substr(0, 40);
            break;
        case 0x0132:
        case 0x9003:
            DateText = text.substr(0, 20);
            break;
        case 0x0100:
        case 0xA002:
            PixelWidth = int(std::nearbyint(NumericValue(*raw, type)));
            break;
        case 0x0101:
        case 0xA003:
            PixelHeight = int(std::nearbyint(NumericValue(*raw, type)));
            break;
        // These tags point to sub-directories. Only the first LONG of the value is followed, and
        // the GPS pointer switches the walk to the GPS table. A directory already visited, too
        // deep, or beyond the 64-directory total is skipped.
        case 0x014A:
        case 0x8769:
        case 0xA005:
        case 0x8825: {
            const auto offset = ReadLong(valuePos);
            if (!offset)
                break;
            const int64_t start = base + int64_t(*offset);
            if (visited_.count({base, start}) || depth_ >= MaxDepth || int(visited_.size()) >= MaxDirectories)
                break;
            ++depth_;
            ReadIfd(start, base, tag == 0x8825 ? 2 : 1, dataLength); // its failure stays inside it
            --depth_;
            break;
        }
        default:
            break;
        }

        // Each entry is a copy of its table row, filled with the text, the raw bytes, the byte
        // count and the 1-based position.
        if (row.Tag != 0) {
            TTagEntry entry = row;
            entry.Text = text;
            entry.RawValue = *raw;
            entry.Length = int32_t(byteCount);
            entry.Position = int32_t(valuePos);
            entry.ValueType = type;
            AddEntry(entry);
        }
    }
    return true;
}

int TImageInfo::IndexOfName(std::string_view name) const
{
    // The name match ignores case, and the first entry with that name wins; -1 means none.
    const std::string key = UpperText(name);
    for (size_t i = 0; i < Entries.size(); ++i)
        if (UpperText(Entries[i].Name) == key)
            return int(i);
    return -1;
}

std::string TImageInfo::TextByName(std::string_view name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : Entries[size_t(i)].Text;
}

std::string TImageInfo::TextByTagName(std::string_view name) const
{
    // The name is looked up in the main table only. The first entry with that tag is returned,
    // whatever directory it came from.
    const uint16_t tag = TagNumberByName(name, 1);
    for (const auto& e : Entries)
        if (e.Tag == tag)
            return e.Text;
    return {};
}

TTagEntry TImageInfo::EntryByName(std::string_view name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? EmptyTagEntry : Entries[size_t(i)];
}

double TImageInfo::NumberByName(std::string_view name) const
{
    const TTagEntry e = EntryByName(name);
    if (e.Tag == 0)
        return 0;
    return NumericValue(e.RawValue, e.ValueType);
}

int TImageInfo::IntegerByName(std::string_view name) const
{
    const double v = NumberByName(name);
    // This rejects both out-of-range values and NaN, since NaN fails the comparison, and either
    // gives 0.
    if (!(std::fabs(v) < 2147483647.0))
        return 0;
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v)); // halves to even
}

uint16_t TImageInfo::TagNumberByName(std::string_view name, int kind) const
{
    const std::string key = UpperText(name);
    const auto table = TableOfKind(kind);
    // The table is searched from its end, so when two rows share a name, the later row's tag is
    // returned.
    for (size_t i = table.size(); i-- > 0;)
        if (UpperText(table[i].Name) == key)
            return table[i].Tag;
    return 0;
}

int TImageInfo::TableRowIndex(std::string_view name) const
{
    const std::string key = LowerText(name);
    // The match is case-insensitive and only the first 250 rows of the main table are searched.
    for (size_t i = 0; i < MainTagTable.size() && i < 250; ++i)
        if (LowerText(MainTagTable[i].Name) == key)
            return int(i);
    return -1;
}

int TImageInfo::AddEntry(const TTagEntry& entry)
{
    if (entry.Tag != 0)
        Entries.push_back(entry);
    // This returns the index of the last entry, which is the new one only when it was added. It
    // returns -1 when the list is empty.
    return EntryCount() - 1;
}

int TImageInfo::AddTextEntry(const std::string& caption, const std::string& text, uint16_t type)
{
    // A caption entry has no tag, belongs to table 1 and uses the same text as both display text
    // and raw value.
    TTagEntry e;
    e.TableId = 1;
    e.ValueType = type;
    e.Name = caption;
    e.Caption = caption;
    e.Text = text;
    e.RawValue = text;
    e.Length = int32_t(text.size());
    Entries.push_back(std::move(e));
    return EntryCount() - 1;
}

bool TImageInfo::NextTagOfTable(int tableId, TTagEntry& entry)
{
    // Entries of other tables are skipped, and the cursor is left just past the entry returned. At
    // the end it stays at EntryCount until RestartTagIteration.
    while (CursorIndex < EntryCount() && Entries[size_t(CursorIndex)].TableId != tableId)
        ++CursorIndex;
    if (CursorIndex >= EntryCount()) {
        entry = EmptyTagEntry;
        return false;
    }
    entry = Entries[size_t(CursorIndex++)];
    return true;
}

int32_t TImageInfo::RawToInteger(std::string_view raw) const
{
    uint64_t v = 0;
    const size_t n = raw.size();
    for (size_t i = 0; i < n; ++i) {
        // Bytes are taken most significant first, so the order is reversed for little-endian. Only
        // the low 32 bits are kept, so a 2-byte 0xFFFF gives 65535, not −1.
        const uint8_t b = uint8_t(BigEndian ? raw[i] : raw[n - 1 - i]);
        v = (v << 8) | b;
    }
    return int32_t(uint32_t(v & 0xFFFFFFFFu));
}

std::string TImageInfo::FormatValue(std::string_view raw, uint16_t type, std::string_view formatText,
                                    std::string_view codeList) const
{
    const uint32_t size = TypeSize(type);
    if (size == 0)
        return "0";
    // At most 128 values are shown, joined by ", ". A rational is shown as
    // "numerator/denominator", each read from its own 4 bytes.
    const size_t elements = std::min<size_t>(raw.size() / size, 128);
    std::string text;
    for (size_t i = 0; i < elements; ++i) {
        if (!text.empty())
            text += ", ";
        const std::string_view elem = raw.substr(i * size, size);
        switch (type) {
        case 1:
        case 3:
        case 4:
        case 6:
        case 8:
        case 9: {
            const std::string v = std::to_string(RawToInteger(elem));
            text += codeList.empty() ? v : LookupCode(codeList, v);
            break;
        }
        case 5:
        case 10: {
            const std::string v = std::to_string(RawToInteger(elem.substr(0, 4))) + "/" +
                                  std::to_string(RawToInteger(elem.substr(4, 4)));
            text += codeList.empty() ? v : LookupCode(codeList, v);
            break;
        }
        case 11:
        case 12:
            text += "-9999.99";
            break;
        default:
            text += "?";
            break;
        }
    }
    // A format text containing %s wraps the joined text. Any other format text formats
    // NumericValue of the raw bytes, using the separator.
    if (!formatText.empty()) {
        if (formatText.find("%s") != std::string_view::npos)
            text = FormatString(formatText, text);
        else
            text = FormatNumber(formatText, NumericValue(raw, type), DecimalSeparator);
    }
    return text;
}

double TImageInfo::NumericValue(std::string_view raw, uint16_t type) const
{
    switch (type) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
        return RawToInteger(raw);
    case 5:
    case 10: {
        if (raw.size() < 8)
            return 0;
        const double d = RawToInteger(raw.substr(4, 4));
        // A rational whose denominator is 0 gives 0; 72/1 gives 72.
        return d == 0 ? 0 : RawToInteger(raw.substr(0, 4)) / d;
    }
    default:
        return 0;
    }
}

void TImageInfo::Derive35mmFocalLength()
{
    if (IndexOfName("EXIF_FocalLengthin35mmFilm") >= 0)
        return;
    // The focal-plane unit takes precedence over the image's resolution unit. Unit 2 is inches
    // (25.4 mm) and unit 3 is centimetres (10 mm); anything else ends the derivation.
    int unit = IntegerByName("EXIF_FocalPlaneResolutionUnit");
    if (unit <= 0)
        unit = IntegerByName("EXIF_ResolutionUnit");
    const double mmPerUnit = unit == 2 ? 25.4 : unit == 3 ? 10 : 0;
    const double f = NumberByName("EXIF_FocalLength");
    if (mmPerUnit == 0 || f == 0)
        return;
    const int x = IntegerByName("EXIF_FocalPlaneXResolution");
    const int y = IntegerByName("EXIF_FocalPlaneYResolution");
    const double width = x > 0 ? PixelWidth * mmPerUnit / x : 0;
    const double height = y > 0 ? PixelHeight * mmPerUnit / y : 0;
    if (!(width * height > 0))
        return;
    // The factor is the 35 mm frame's diagonal, √(36²+24²) ≈ 43.27, over the sensor diagonal. For
    // 3000×2000 pixels at 4000 per inch, the sensor is 19.05×12.7 mm, whose diagonal is 22.90,
    // giving a factor of 1.89. A 10 mm lens then shows 18.90.
    const double factor = 43.26661531 / std::sqrt(width * width + height * height);
    const int row = TableRowIndex("EXIF_FocalLengthin35mmFilm");
    if (row < 0)
        return;
    // The derived entry has no raw bytes, so NumberByName on it reads 0 and only its text carries
    // the value.
    TTagEntry e = EntryFromRow(MainTagTable[size_t(row)], true);
    e.Text = FormatNumber("%5.2f", f * factor, DecimalSeparator);
    e.RawValue.clear();
    e.FormatText = "%s mm";
    e.ValueType = 10;
    AddEntry(e);
}

std::string TImageInfo::MakerDisplayName() const
{
    static const std::pair<const char*, const char*> names[] = {
        {"NIKON", "Nikon"}, {"OLYMP", "Olympus"}, {"CASIO", "Casio"}, {"FUJIF", "Fujifiln"},
        {"CANON", "Canon"}, {"SEIKO", "Seiko"},   {"SANYO", "Sanyo"}, {"MINOL", "Minolta"},
    };
    // The first five letters of the make, in capitals, select the display name; no match gives an
    // empty text.
    const std::string key = UpperText(MakeText).substr(0, 5);
    for (const auto& [k, name] : names)
        if (key == k)
            return name;
    return {};
}

// ---------------------------------------------------------------- TimgData

TimgData::TimgData(int listKind) : ListKind(listKind)
{
    Reset();
}

TimgData::~TimgData() = default;

void TimgData::Reset()
{
    // Only the slot count is reset; the contents of Slots stay until they are overwritten by the
    // next read.
    SlotCount = 0;
    ExifSlot = IptcSlot = CommentSlot = JfifSlot = 0;
    SourceName.clear();
    SourceTime = {};
    SourceSize = 0;
    Problem.clear();
    Exif.reset();
    // The IPTC list is emptied, not freed: TIPTCdata::ReadFromFile runs a read through its owner
    // and must survive the reset that read begins with.
    if (Iptc)
        Iptc->Clear();
    BigEndian = false;
    Buffer.clear();
    TiffMode = false;
}

bool TimgData::ReadFromFile(const std::filesystem::path& path)
{
    Reset();
    // If the file cannot be opened, the result is false with Problem empty, as Reset left it.
    const auto file = platform::TReadOnlyFile::Open(path.string());
    if (!file)
        return false;
    try {
        SourceName = path.string();
        SourceTime = file->WriteTime();
        SourceSize = file->Size();
        // This text remains the result of any failing path that sets no text of its own. An
        // exception thrown during the read replaces it with "Illegal Exif construction".
        Problem = "Not an EXIF file";
        const TOpenFileSource source(*file);
        return ReadSource(source, path.filename().string());
    } catch (const std::exception&) {
        Problem = "Illegal Exif construction";
        return false;
    }
}

bool TimgData::ReadFromMemory(std::span<const uint8_t> bytes, const std::string& name)
{
    Reset();
    try {
        SourceName = name;
        // The source time stays zero, because there is no file to take it from.
        SourceSize = bytes.size();
        Problem = "Not an EXIF file";
        const TMemorySource source(bytes);
        return ReadSource(source, name);
    } catch (const std::exception&) {
        Problem = "Illegal Exif construction";
        return false;
    }
}

bool TimgData::ReadSource(const TFileSource& file, const std::string& name)
{
    // The extension alone chooses the parser, and an unknown extension gives false without
    // reading. TiffMode is set only while the TIFF structure is being read.
    const std::string ext = LowerText(std::filesystem::path(name).extension().string());
    bool ok = false;
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") {
        ok = ReadJpegSegments(file);
    } else if (ext == ".tif" || ext == ".tiff" || ext == ".nef" || ext == ".orf" || ext == ".sr2" ||
               ext == ".arw" || ext == ".dcr" || ext == ".raw" || ext == ".pef" || ext == ".dng" ||
               ext == ".cr2") {
        TiffMode = true;
        ok = ReadTiffStructure(file);
        TiffMode = false;
    } else {
        return false;
    }
    if (!ok)
        return false;
    Problem = "<none>";
    return true;
}

bool TimgData::ReadJpegSegments(const TFileSource& file)
{
    // Only the window is read; metadata segments that lie beyond it are not seen.
    const std::string head = file.Read(0, JpegWindow);
    const TByteReader r(reinterpret_cast<const uint8_t*>(head.data()), head.size(), TByteOrder::BigEndian);
    if (r.U8(0) != 0xFF || r.U8(1) != 0xD8)
        return false;
    SlotCount = 0;
    uint64_t off = 2;
    while (SlotCount < SlotMax) {
        std::optional<uint8_t> marker;
        // Fill bytes (0xFF) before a marker are skipped. Running out of data ends the read with
        // whatever metadata was found.
        do {
            marker = r.U8(off++);
            if (!marker)
                return HasAnyMetadata();
        } while (*marker == 0xFF);
        // The length includes its own two bytes, and off points at those bytes. So Bytes starts
        // with the length, and Position is its 0-based file offset.
        const auto length = r.U16BE(off);
        if (!length || *length < 2)
            return HasAnyMetadata();
        TSegmentSlot& slot = Slots[size_t(SlotCount)];
        ++SlotCount;
        slot.Marker = *marker;
        slot.Length = *length;
        slot.Position = int64_t(off);
        const uint64_t avail = r.Size() - std::min(r.Size(), off);
        slot.Bytes = *r.String(off, std::min<uint64_t>(*length, avail)); // a cut payload keeps what exists
        off += *length;

        // If five segments have passed without any Exif, comment or IPTC slot, the file is given
        // up.
        if (SlotCount == 5 && !HasAnyMetadata())
            return false;
        switch (*marker) {
        case 0xD9:
        case 0xDA:
            return HasAnyMetadata();
        case 0xE0:
            JfifSlot = SlotCount;
            break;
        case 0xFE:
            CommentSlot = SlotCount;
            break;
        case 0xED:
            if (!IptcSlot) {
                IptcSlot = SlotCount;
                if (!Iptc)
                    Iptc = std::make_unique<TIPTCdata>(this);
            }
            break;
        case 0xE1:
            // Only an APP1 among the first five slots can become the Exif slot, and only the first
            // one does.
            if (SlotCount > 5 || ExifSlot) {
                --SlotCount; // given back: the next segment reuses it
            } else if (slot.Bytes.compare(2, 6, std::string_view("Exif\0\0", 6)) == 0) {
                // Only an Exif APP1 is the Exif slot, so an XMP APP1 before it hides nothing.
                ExifSlot = SlotCount;
                Exif = std::make_unique<TImageInfo>(this, ListKind);
                Buffer = slot.Bytes;
                if (!ReadExifHeader())
                    return false;
            }
            break;
        default:
            break;
        }
    }
    return HasAnyMetadata();
}

bool TimgData::ReadExifHeader()
{
    if (!Exif)
        Exif = std::make_unique<TImageInfo>(this, ListKind);
    // A bad Exif header or byte-order mark sets Problem but returns true. The read then succeeds
    // with an empty Exif object.
    const TByteReader r = Reader();
    if (!r.Matches(2, std::string_view("Exif\0", 5))) {
        Problem = "Incorrect Exif header";
        return true;
    }
    if (r.Matches(8, "II"))
        BigEndian = false;
    else if (r.Matches(8, "MM"))
        BigEndian = true;
    else {
        Problem = "Invalid Exif alignment marker";
        return true;
    }
    Exif->Buffer = Buffer;
    Exif->BigEndian = BigEndian;
    Exif->TiffBase = 9;
    Exif->TiffMode = false;
    // Position 13 holds the header's first-directory offset. An offset of 0 falls back to 8, which
    // is position 17.
    const int64_t offset = ReadLong(13).value_or(0);
    const TSegmentSlot* slot = Slot(ExifSlot);
    const int64_t dataLength = slot ? slot->Length - 6 : int64_t(Buffer.size());
    if (!Exif->ReadIfd(offset == 0 ? 17 : offset + 9, 9, 1, dataLength))
        return false;
    if (!Problem.empty())
        Exif->Derive35mmFocalLength();
    return true;
}

bool TimgData::ReadTiffStructure(const TFileSource& file)
{
    // Buffer briefly holds just the 8 header bytes, so that ReadLong(5) can read the
    // first-directory offset from bytes 4 to 7.
    const std::string header = file.Read(0, 8);
    if (header.size() < 8)
        return false;
    if (header.compare(0, 2, "II") == 0)
        BigEndian = false;
    else if (header.compare(0, 2, "MM") == 0)
        BigEndian = true;
    else
        return false;
    Buffer = header;
    const uint64_t offset = *ReadLong(5);
    if (offset >= file.Size())
        return false;
    SlotCount = 1;
    ExifSlot = 1;
    TSegmentSlot& slot = Slots[0];
    // Only the bytes the file has: a value past its end is skipped, not read as zeros.
    slot.Bytes = file.Read(offset, TiffWindow);
    slot.Marker = 0;
    slot.Length = int(slot.Bytes.size());
    slot.Position = int64_t(offset);
    Buffer = slot.Bytes;
    Exif = std::make_unique<TImageInfo>(this, ListKind);
    Exif->TiffMode = true;
    Exif->Buffer = Buffer;
    Exif->BigEndian = BigEndian;
    Exif->TiffBase = 1 - int64_t(offset);
    Exif->FirstIfdOffset = int64_t(offset);
    if (!Exif->ReadIfd(1, 1 - int64_t(offset), 1, int64_t(TiffWindow)))
        return false;
    Exif->Derive35mmFocalLength();
    return true;
}

int TimgData::TagNumberByName(std::string_view name) const
{
    // The main table is searched before the GPS table, the first match wins, and -1 means neither
    // table has the name.
    const std::string key = UpperText(name);
    for (const auto& row : MainTagTable)
        if (UpperText(row.Name) == key)
            return row.Tag;
    for (const auto& row : GpsTagTable)
        if (UpperText(row.Name) == key)
            return row.Tag;
    return -1;
}
