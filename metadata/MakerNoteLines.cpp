/*
 * Builds the text lines of the maker-notes panel along one of two paths. When the record's
 * maker-note block holds entries and its make begins with "Canon", the fixed CanonRows table is
 * walked row by row, and AddCanonRow turns each row's tag or element into zero or more lines by
 * the row's rule, with no file read. Otherwise the reader re-reads the record's file, and the
 * entries its walk filed under table 1 are copied out in order after a title line. Both paths put
 * a title line first, so a non-empty result always starts with a title. MakerNotesEmpty answers
 * from the same two tests without reading.
 */
#include "metadata/MakerNoteLines.h"

#include "metadata/ExifReader.h"
#include "metadata/IOParams.h"
#include "metadata/TagTable.h"
#include "metadata/TagsHandler.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <span>
#include <string_view>

namespace {

// A code and the text shown for it. CodeText takes the first entry whose code matches. The Bits
// rule instead treats each Code as a mask and gives a line for every entry whose bits are set.
struct TCodeText
{
    uint32_t Code;
    const char* Text;
};

// Chooses how AddCanonRow turns a row into lines. Only Bits can give more than one line, and only
// Codes and FocalRange can give none.
enum class TCanonRule : uint8_t
{
    Codes,      // the text of the element's code; an unlisted code gives no line
    Tenths,     // 0 "Off", else tenths of a second
    FocalRange, // short end - long end, divided by the focal units
    Bits,       // one line per set bit, in the list's order
    Decimal,    // the element as a whole number, always
    Text,       // the tag's text, always
    Integer,    // the tag's first value as a whole number, always
};

// clang-format off
constexpr TCodeText MacroModes[] = {{1, "Macro"}, {2, "Normal"}};
constexpr TCodeText Qualities[] = {{2, "Normal"}, {3, "Fine"}, {5, "Superfine"}};
constexpr TCodeText FlashModes[] = {
    {0, "Flash not fired"}, {1, "Auto"}, {2, "On"}, {3, "Red-eye reduction"}, {4, "Slow synchro"},
    {5, "Auto + Red-eye reduction"}, {6, "On + Red-eye reduction"}, {16, "External flash"}};
constexpr TCodeText DriveModes[] = {{0, "Single or Timer"}, {1, "Continuous"}};
constexpr TCodeText FocusModes[] = {
    {0, "One-Shot"}, {1, "AI Servo"}, {2, "AI Focus"}, {3, "MF"}, {4, "Single"}, {5, "Continuous"}, {6, "MF"}};
constexpr TCodeText ImageSizes[] = {{0, "Large"}, {1, "Medium"}, {2, "Small"}};
constexpr TCodeText EasyShootingModes[] = {
    {0, "Full Auto"}, {1, "Manual"}, {2, "Landscape"}, {3, "Fast Shutter"}, {4, "Slow Shutter"}, {5, "Night"},
    {6, "B&W"}, {7, "Sepia"}, {8, "Portrait"}, {9, "Sports"}, {10, "Macro / Close-Up"}, {11, "Pan Focus"}};
constexpr TCodeText DigitalZooms[] = {{0, "None"}, {1, "2x"}, {2, "4x"}};
constexpr TCodeText Levels[] = {{0, "Normal"}, {1, "High"}, {65535, "Low"}};
constexpr TCodeText IsoSpeeds[] = {{15, "Auto"}, {16, "50"}, {17, "100"}, {18, "200"}, {19, "400"}};
constexpr TCodeText MeteringModes[] = {{3, "Evaluative"}, {4, "Partial"}, {5, "Center-weighted"}};
constexpr TCodeText FocusTypes[] = {{0, "Manual"}, {1, "Auto"}, {3, "Close-up (macro)"}, {8, "Locked (pan mode)"}};
constexpr TCodeText AfPointsSelected[] = {
    {12288, "None (MF)"}, {12289, "Auto-selected"}, {12290, "Right"}, {12291, "Center"}, {12292, "Left"}};
constexpr TCodeText ExposureModes[] = {
    {0, "\"Easy shooting\" (use field 11)"}, {1, "Program"}, {2, "Tv-priority"}, {3, "Av-priority"},
    {4, "Manual"}, {5, "A-DEP"}};
constexpr TCodeText FlashActivities[] = {{0, "Did not fire"}, {1, "fired"}};
// Masks are tested one by one in this order, so 16400 (16384 + 16) gives two FlashDetails lines:
// "External E-TTL", then "FP sync enabled".
constexpr TCodeText FlashDetailBits[] = {
    {16384, "External E-TTL"}, {8192, "Internal flash"}, {2048, "FP sync used"},
    {128, "2nd(\"rear\")-curtain sync used"}, {16, "FP sync enabled"}};
constexpr TCodeText ContinuousFocusModes[] = {{0, "Single"}, {1, "Continuous"}};
constexpr TCodeText WhiteBalances[] = {
    {0, "Auto"}, {1, "Sunny"}, {2, "Cloudy"}, {3, "Tungsten"}, {4, "Flourescent"}, {5, "Flash"}, {6, "Custom"}};
// An element value of 6 sets masks 4 and 2, giving two AFPointUsed lines, "Left" then "Center"; 0
// gives none.
constexpr TCodeText AfPointUsedBits[] = {{4, "Left"}, {2, "Center"}, {1, "Right"}};
// Negative biases appear as their unsigned 16-bit pattern, so -1 EV is listed under 65504, which
// is 65536 - 32, against 32 for +1 EV.
constexpr TCodeText FlashBiases[] = {
    {0, "0 EV"}, {12, "0.33 EV"}, {16, "0.50 EV"}, {20, "0.67 EV"}, {32, "1 EV"}, {44, "1.33 EV"},
    {48, "1.50 EV"}, {52, "1.67 EV"}, {64, "2 EV"}, {65472, "-2 EV"}, {65484, "-1.67 EV"}, {65488, "-1.50 EV"},
    {65492, "-1.33 EV"}, {65504, "-1 EV"}, {65516, "-0.67 EV"}, {65520, "-0.50 EV"}, {65524, "-0.33 EV"}};
// clang-format on

struct TCanonRow
{
    // Caption shared by every line the row gives; FocusMode is used twice, for elements 7 and 32.
    const char* Caption;
    uint16_t Tag;
    int Element; // -1 for the rules that read the whole tag
    TCanonRule Rule;
    // Read only by the Codes and Bits rules; left empty for the others.
    std::span<const TCodeText> Codes = {};
};

// Rows for these two tags read one element each; the rows for tags 6, 7, 8, 9 and 12 read the
// whole tag. The array below is sized 31, so keep that count equal to the rows when adding one.
constexpr uint16_t CameraSettings = 1; // an array of SHORT values
constexpr uint16_t ShotInfo = 4;       // an array of SHORT values

// Tag 1 element 10 is the image size; element 8 is a field of no known meaning that most cameras leave 0,
// which would show every picture as "Large".
constexpr std::array<TCanonRow, 31> CanonRows{{
    {"MacroMode", CameraSettings, 1, TCanonRule::Codes, MacroModes},
    {"SelfTimer", CameraSettings, 2, TCanonRule::Tenths},
    {"Quality", CameraSettings, 3, TCanonRule::Codes, Qualities},
    {"FlashMode", CameraSettings, 4, TCanonRule::Codes, FlashModes},
    {"ContinuousDriveMode", CameraSettings, 5, TCanonRule::Codes, DriveModes},
    {"FocusMode", CameraSettings, 7, TCanonRule::Codes, FocusModes},
    {"ImageSize", CameraSettings, 10, TCanonRule::Codes, ImageSizes},
    {"EasyShootingMode", CameraSettings, 11, TCanonRule::Codes, EasyShootingModes},
    {"DigitalZoom", CameraSettings, 12, TCanonRule::Codes, DigitalZooms},
    {"Contrast", CameraSettings, 13, TCanonRule::Codes, Levels},
    {"Saturation", CameraSettings, 14, TCanonRule::Codes, Levels},
    {"Sharpness", CameraSettings, 15, TCanonRule::Codes, Levels},
    {"ISO", CameraSettings, 16, TCanonRule::Codes, IsoSpeeds},
    {"MeteringMode", CameraSettings, 17, TCanonRule::Codes, MeteringModes},
    {"FocusType", CameraSettings, 18, TCanonRule::Codes, FocusTypes},
    {"AFPointSelected", CameraSettings, 19, TCanonRule::Codes, AfPointsSelected},
    {"ExposureMode", CameraSettings, 20, TCanonRule::Codes, ExposureModes},
    {"FocalLength", CameraSettings, 23, TCanonRule::FocalRange},
    {"FlashActivity", CameraSettings, 28, TCanonRule::Codes, FlashActivities},
    {"FlashDetails", CameraSettings, 29, TCanonRule::Bits, FlashDetailBits},
    {"FocusMode", CameraSettings, 32, TCanonRule::Codes, ContinuousFocusModes},
    {"WhiteBalance", ShotInfo, 7, TCanonRule::Codes, WhiteBalances},
    {"SequenceNumber", ShotInfo, 9, TCanonRule::Decimal},
    {"AFPointUsed", ShotInfo, 14, TCanonRule::Bits, AfPointUsedBits},
    {"FlashBias", ShotInfo, 15, TCanonRule::Codes, FlashBiases},
    {"SubjectDistance", ShotInfo, 19, TCanonRule::Decimal},
    {"ImageType", 6, -1, TCanonRule::Text},
    {"FirmwareVersion", 7, -1, TCanonRule::Text},
    {"ImageNumber", 8, -1, TCanonRule::Integer},
    {"OwnerName", 9, -1, TCanonRule::Text},
    {"CameraSerialNumber", 12, -1, TCanonRule::Integer},
}};

// Stores a line, cutting the value at its first NUL: "ABC\0xy" becomes "ABC". A value with no NUL
// is kept whole, since find gives npos.
void AddLine(std::vector<TMakerNoteLine>& lines, uint16_t tag, int element, std::string caption,
             std::string_view value)
{
    lines.push_back({tag, element, std::move(caption), std::string(value.substr(0, value.find('\0')))});
}

// A title line has tag 0, element -1 and the value SectionValue, which marks it as a section
// title.
void AddTitle(std::vector<TMakerNoteLine>& lines, std::string title)
{
    AddLine(lines, 0, -1, std::move(title), SectionValue);
}

// The general form of a number with up to 15 significant digits.
std::string DecimalText(double value, char decimalSeparator)
{
    char buf[64];
    // General format with 15 significant digits, so 0.1 prints as "0.1" rather than a long binary
    // expansion.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    // On a conversion error the text is empty rather than partial.
    std::string text(buf, ec == std::errc() ? end : buf);
    // Only the point is swapped: with ',' as the separator, 2.5 becomes "2,5".
    for (char& c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

// Elements and integers are unsigned in these tags (SHORT and LONG): 65535 is "Low", not -1.
uint32_t ElementAt(const TTagsHandler& note, uint16_t tag, int element)
{
    return uint32_t(note.ReadIntegerAt(tag, element));
}

const char* CodeText(std::span<const TCodeText> codes, uint32_t code)
{
    // A linear search that returns nullptr for an unlisted code; the Codes rule turns that into no
    // line at all.
    for (const TCodeText& c : codes)
        if (c.Code == code)
            return c.Text;
    return nullptr;
}

void AddCanonRow(std::vector<TMakerNoteLine>& lines, const TTagsHandler& note, const TCanonRow& row,
                 char decimalSeparator)
{
    // Every line of a row carries the row's tag, element and caption.
    const auto add = [&](std::string_view value) {
        AddLine(lines, row.Tag, row.Element, row.Caption, value);
    };
    switch (row.Rule) {
    case TCanonRule::Codes:
        // For example, ImageSize element 10 with value 1 gives "Medium"; value 7 is unlisted and
        // gives no line.
        if (const char* text = CodeText(row.Codes, ElementAt(note, row.Tag, row.Element)))
            add(text);
        return;
    case TCanonRule::Tenths: {
        const uint32_t v = ElementAt(note, row.Tag, row.Element);
        // A value of 0 shows as "Off"; 25 tenths gives 2.5 and the line "2.5 s".
        add(v == 0 ? "Off" : DecimalText(v / 10.0, decimalSeparator) + " s");
        return;
    }
    case TCanonRule::FocalRange: {
        // The long end, then the short end, then the units that both are counted in.
        const uint32_t longEnd = ElementAt(note, row.Tag, row.Element);
        const uint32_t shortEnd = ElementAt(note, row.Tag, row.Element + 1);
        const uint32_t units = ElementAt(note, row.Tag, row.Element + 2);
        // Units of 0 give no line, which also keeps the divisions from dividing by zero. For
        // example, long 550, short 180 and units 10 give "18 - 55".
        if (units != 0)
            add(DecimalText(double(shortEnd) / units, decimalSeparator) + " - " +
                DecimalText(double(longEnd) / units, decimalSeparator));
        return;
    }
    case TCanonRule::Bits: {
        const uint32_t v = ElementAt(note, row.Tag, row.Element);
        // Each listed mask set in the element gives its own line, in list order; a value with none
        // of them set gives no line.
        for (const TCodeText& bit : row.Codes)
            if (v & bit.Code)
                add(bit.Text);
        return;
    }
    case TCanonRule::Decimal:
        // Shown even when 0, printed as an unsigned number.
        add(std::to_string(ElementAt(note, row.Tag, row.Element)));
        return;
    case TCanonRule::Text:
        // The tag's whole text; AddLine cuts it at its first NUL.
        add(note.ReadText(row.Tag));
        return;
    case TCanonRule::Integer:
        // Cast to 32 bits unsigned before printing, so the number is shown as an unsigned value.
        add(std::to_string(uint32_t(note.ReadInteger(row.Tag))));
        return;
    }
}

bool StartsWithCanon(std::string_view make)
{
    // Compares only the first five characters, upper-cased, so "Canon" and "CANON INC." both
    // match; a make shorter than five characters cannot match.
    return UpperText(make.substr(0, 5)) == "CANON";
}

bool LibraryDecoded(const TimgData& reader)
{
    // All four must hold. Exif is tested before its MakerNoteDecoded flag is read, so a reader
    // without an Exif object counts as not decoded.
    return reader.HasAnyMetadata() && reader.HasExifSection() && reader.Exif && reader.Exif->MakerNoteDecoded;
}

} // namespace

bool ShowsCanonSettings(const TIOParamsVals& record)
{
    // The entry test comes first, so a Canon make with an empty block takes the library path.
    return !record.EXIF_MAKERNOTE.Entries().empty() && StartsWithCanon(record.EXIF_MAKE);
}

std::vector<TMakerNoteLine> CanonSettingsLines(const TTagsHandler& note, char decimalSeparator)
{
    std::vector<TMakerNoteLine> lines;
    // The title is added first and stays even when no row gives a line, so the result is never
    // empty.
    AddTitle(lines, "Canon compatible Maker Notes");
    for (const TCanonRow& row : CanonRows)
        AddCanonRow(lines, note, row, decimalSeparator);
    return lines;
}

std::vector<TMakerNoteLine> LibraryMakerNoteLines(TimgData& reader)
{
    std::vector<TMakerNoteLine> lines;
    if (!LibraryDecoded(reader))
        return lines;
    TImageInfo& info = *reader.Exif;
    // Restarted so the loop below begins at the first entry, whatever an earlier iteration left
    // behind.
    info.RestartTagIteration();
    const std::string maker = TrimText(info.MakerDisplayName());
    // An empty or blank maker name gives the plain title.
    AddTitle(lines, maker.empty() ? "Maker Notes" : maker + " compatible Maker Notes");
    TTagEntry entry;
    // Only entries of table 1 are listed. Each line gets element -1 because it stands for the
    // entry's whole value.
    while (info.NextTagOfTable(1, entry))
        AddLine(lines, entry.Tag, -1, entry.Caption, entry.Text);
    return lines;
}

std::vector<TMakerNoteLine> MakerNoteLines(const TIOParamsVals& record, TimgData& reader,
                                           char decimalSeparator)
{
    // A Canon block is decoded from the record alone, and reader is left untouched.
    if (ShowsCanonSettings(record))
        return CanonSettingsLines(record.EXIF_MAKERNOTE, decimalSeparator);
    // Set before the read, because the lines come from the text that read produces.
    reader.DecimalSeparator = decimalSeparator;
    // A failed read gives an empty list, without even a title line.
    if (!reader.ReadFromFile(std::filesystem::path(record.FILENAME)))
        return {};
    return LibraryMakerNoteLines(reader);
}

bool MakerNotesEmpty(const TIOParamsVals& record, const TimgData& reader)
{
    // Matches MakerNoteLines, since each path that yields lines adds a title. The difference is
    // that this test looks at the reader's last read instead of reading the file again.
    return !ShowsCanonSettings(record) && !LibraryDecoded(reader);
}
