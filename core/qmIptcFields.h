// The IPTC field table: the 68 datasets of record 2 in the order of the grid rows and of every name
// and value list, the value lists of the fields with a drop-down editor, and the field name sets that
// the read and the write share. Values are kept beside it (TIptcValues) in display form: datasets
// joined with "; ", dates and times in the user's formats, text decoded by its character set.
#pragma once

#include "base/EditorKind.h"
#include "core/qmExifValueLists.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>

struct TIptc_item
{
    int32_t Record;
    int32_t Dataset;
    // Key of the grid row, templates, backups, CSV lines, hidden fields and the field-name texts.
    const char* Name;
    // English caption; what is shown comes from the field-name texts.
    const char* Caption;
    // The standard's maximum length; nothing enforces it.
    int32_t MaxLength;
    TEditorKind Kind;
};

inline constexpr int IptcFieldCount = 68;
extern const std::array<TIptc_item, IptcFieldCount> IptcFields;
// One value text per row of IptcFields, in display form: whoever shows or edits IPTC texts owns its
// own (a panel, a save of one file).
using TIptcValues = std::array<QString, IptcFieldCount>;

// The row of a field name (case-sensitive), -1 when the table has none.
int IptcFieldIndex(const QString& name);
// The row of a dataset of record 2, -1 when the table has none.
int IptcFieldIndexOf(int record, int dataset);

// "ReferenceDate" is converted as a date although its editor is plain text; "ReferenceTime" has no row.
bool IsIptcDateField(const QString& name);
bool IsIptcTimeField(const QString& name);
// Datasets the standard lets a record hold more than once: only these are cut at ";" into several.
bool IsRepeatableIptcDataset(int record, int dataset);

// The captions keep their historical spelling ("Ojbect Append"): stored exports know them.
inline constexpr std::array<TCodeCaption, 4> ActionAdvisedList{{
    {"01", "Object Kill"},
    {"02", "Object Replace"},
    {"03", "Ojbect Append"},
    {"04", "Object Reference"},
}};

inline constexpr std::array<TCodeCaption, 3> ObjectCycleList{{
    {"a", "Morning"},
    {"b", "Both Morning and Evening"},
    {"p", "Evening"},
}};

inline constexpr std::array<TCodeCaption, 3> ImageOrientationList{{
    {"L", "Landscape"},
    {"P", "Portrait"},
    {"S", "Square"},
}};

inline constexpr std::array<TCodeCaption, 17> AudioTypeList{{
    {"0T", "Text Only"},
    {"1A", "Mono Actuality"},
    {"1C", "Mono Question and Answer Session"},
    {"1M", "Mono Music"},
    {"1Q", "Mono Response to a Question"},
    {"1R", "Mono Raw Sound"},
    {"1S", "Mono Scener"},
    {"1V", "Mono Voicer"},
    {"1W", "Mono Wrap"},
    {"2A", "Stereo Actuality"},
    {"2C", "Stereo Question and Answer Session"},
    {"2M", "Stereo Music"},
    {"2Q", "Stereo Response to a Question"},
    {"2R", "Stereo Raw Sound"},
    {"2S", "Stereo Scener"},
    {"2V", "Stereo Voicer"},
    {"2W", "Stereo Wrap"},
}};

inline constexpr std::array<TCodeCaption, 30> PreviewFileFormatList{{
    {"0", "No ObjectData"},
    {"1", "IPTC-NAA Digital Newsphoto Parameter Record"},
    {"2", "IPTC7901 Recommended Message Format"},
    {"3", "Tagged Image File Format (Adobe/Aldus Image data)"},
    {"4", "Illustrator (Adobe Graphics data)"},
    {"5", "AppleSingle (Apple Computer Inc)"},
    {"6", "NAA 89-3 (ANPA 1312)"},
    {"7", "MacBinary II"},
    {"8", "IPTC Unstructured Character Oriented File Format (UCOFF)"},
    {"9", "United Press International ANPA 1312 variant"},
    {"10", "United Press International Down-Load Message"},
    {"11", "JPEG File Interchange (JFIF)"},
    {"12", "Photo-CD Image-Pac (Eastman Kodak)"},
    {"13", "Bit Mapped Graphics File [.BMP] (Microsoft)"},
    {"14", "Digital Audio File [.WAV] (Microsoft & Creative Labs)"},
    {"15", "Audio plus Moving Video [.AVI] (Microsoft)"},
    {"16", "PC DOS/Windows Executable Files [.COM][.EXE]"},
    {"17", "Compressed Binary File [.ZIP] (PKWare Inc)"},
    {"18", "Audio Interchange File Format AIFF (Apple Computer Inc)"},
    {"19", "RIFF Wave (Microsoft Corporation)"},
    {"20", "Freehand (Macromedia/Aldus)"},
    {"21", "Hypertext Markup Language [.HTML] (The Internet Society)"},
    {"22", "MPEG 2 Audio Layer 2 (Musicom), ISO/IEC"},
    {"23", "MPEG 2 Audio Layer 3, ISO/IEC"},
    {"24", "Portable Document File [.PDF] Adobe"},
    {"25", "News Industry Text Format (NITF)"},
    {"26", "Tape Archive [.TAR]"},
    {"27", "Tidningarnas Telegrambyra NITF version (TTNITF DTD)"},
    {"28", "Ritzaus Bureau NITF version (RBNITF DTD)"},
    {"29", "Corel Draw [.CDR]"},
}};

// The drop-down list of a field that has one, and whether its codes compare as whole numbers ("2"
// finds "02").
struct TIptcValueList
{
    const char* Name;
    std::span<const TCodeCaption> Items;
    bool CodesAsNumbers;
};

inline constexpr std::array<TIptcValueList, 5> IptcValueLists{{
    {"ActionAdvised", ActionAdvisedList, true},
    {"ObjectCycle", ObjectCycleList, false},
    {"ImageOrientation", ImageOrientationList, false},
    {"AudioType", AudioTypeList, false},
    {"ObjectPreviewFileFormat", PreviewFileFormatList, true},
}};

const TIptcValueList* IptcValueListOf(const QString& name);
