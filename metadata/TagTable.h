// The reader library's tag record, its constant IFD0/Exif and GPS tables, and the rules that turn a
// raw TIFF value into a display text. Maker tables (MakerNoteReader) and the IPTC dataset table
// (IptcReader) use the same row type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TImageInfo;

// What a formatter may need besides its input text. Replaces unit-wide state, so two readers on two
// threads never share it. The decimal separator comes from the caller, never from the process locale.
struct TFormatContext
{
    char DecimalSeparator = '.';
    TImageInfo* CurrentImageInfo = nullptr; // receives the Canon decoders' text entries
    bool SubEntriesAdded = false;
    bool Failed = false; // set by a formatter whose input is not what it needs
    std::string Error;
};

using TTagFormatter = std::string (*)(const std::string& text, TFormatContext& ctx);

// One constant table row.
struct TTagRow
{
    uint16_t Tag = 0;
    const char* Name = "";
    const char* Caption = "";
    const char* CodeList = "";
    const char* FormatText = "";
    TTagFormatter Formatter = nullptr;
    uint16_t IptcRecord = 0;
    int32_t Length = 0;
};

// One table row copied, or one entry read from a file.
struct TTagEntry
{
    int32_t TableId = 0;
    uint16_t ValueType = 0;
    uint16_t IptcRecord = 0;
    uint16_t Tag = 0;
    std::string Name;
    std::string Caption;
    std::string CodeList;
    std::string Text;
    std::string RawValue;
    int32_t Position = 0;
    std::string FormatText;
    int32_t Length = 0;
    TTagFormatter Formatter = nullptr;
};

inline const TTagEntry EmptyTagEntry{};

extern const std::span<const TTagRow> MainTagTable; // 251 rows, the last one "Unknown" with tag 0
extern const std::span<const TTagRow> GpsTagTable;  // 31 rows

// Table kinds of the lookups: 1 and 4 the main table, 2 the GPS table.
std::span<const TTagRow> TableOfKind(int kind);

// Element size of a TIFF field type (0 for unknown types).
uint32_t TypeSize(uint16_t type);

// A row as an entry; main and GPS rows without a caption get their spaced name as caption.
TTagEntry EntryFromRow(const TTagRow& row, bool deriveCaption = false);

// Copy of the last row with the tag in the table of a kind (the main table's "Unknown" row takes no
// part); EmptyTagEntry when none.
TTagEntry RowOfTag(uint16_t tag, int kind);
// Index of the first row with the tag, -1 when none.
int IndexOfTag(std::span<const TTagRow> table, uint16_t tag);
// Code list of the last row with the tag, empty when none.
std::string CodeListOfTag(std::span<const TTagRow> table, uint16_t tag);

// "EXIF_ExposureTime" -> "EXIF_ Exposure Time".
std::string SpacedCaption(std::string_view name);

// Caption of a code in a list "code:caption,code:caption"; empty when the list lacks it.
std::string LookupCode(std::string_view codeList, std::string_view code);
// "w n/d" or "n/d" as a number; 0 for anything else.
double ParseFraction(std::string_view text);
// The text without its control characters.
std::string PrintableText(std::string_view text);
std::string TrimText(std::string_view text);
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
// Splits at every occurrence of sep; later parts are cut to maxPart characters when maxPart > 0.
std::vector<std::string> SplitText(std::string_view text, std::string_view sep, size_t maxPart = 0);
std::optional<long long> ParseInteger(std::string_view text);

// printf-style formatting of the library's format texts ("%s", "%d", "%5.2f", "%0.1f", "F%f" ...) with the
// caller's decimal separator. A "%f" without precision gives two decimals.
std::string FormatString(std::string_view format, std::string_view text);
std::string FormatNumber(std::string_view format, double value, char decimalSeparator);
// Fixed-point text of a number with the caller's separator.
std::string FixedText(double value, int decimals, char decimalSeparator);

// Formatters of the main and GPS tables.
std::string FormatComponents(const std::string& text, TFormatContext& ctx);
std::string FormatShutterSpeed(const std::string& text, TFormatContext& ctx);
std::string FormatFlash(const std::string& text, TFormatContext& ctx);
std::string FormatUserComment(const std::string& text, TFormatContext& ctx);
std::string FormatGpsPosition(const std::string& text, TFormatContext& ctx);
std::string FormatGpsTime(const std::string& text, TFormatContext& ctx);
