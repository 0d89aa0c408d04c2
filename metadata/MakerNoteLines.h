// The lines of the maker-notes panel, built without a window: the Canon camera settings decoded from the
// record's maker-note block, or the maker-note entries the reader library decoded from the file. The
// panel shows them, the information sheets print them and metadump writes them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIOParamsVals;
class TImageInfo;
class TTagsHandler;
class TimgData;

// One line: a caption and its value; a value of "*" makes the line a section title.
struct TMakerNoteLine
{
    uint16_t Tag = 0; // maker-note tag the value comes from; 0 for a title or a decoded sub-entry
    int Element = -1; // element of the tag's value; -1 when the line stands for the whole value
    std::string Caption;
    std::string Value; // 8-bit text, cut at its first NUL
};

inline constexpr const char* SectionValue = "*";

// Whether the record's maker-note block is decoded as Canon camera settings: the block holds entries and
// the camera make starts with "Canon". Minolta, Casio and headerless Nikon notes land in the same block
// and would otherwise be shown as made-up Canon settings.
bool ShowsCanonSettings(const TIOParamsVals& record);

// The title and the camera-settings lines of a Canon maker-note block. Numbers use decimalSeparator.
std::vector<TMakerNoteLine> CanonSettingsLines(const TTagsHandler& note, char decimalSeparator);

// The title and the maker-note entries (table id 1) of the reader's last read, in file order; empty when
// that read found no Exif section or no maker note the library decodes.
std::vector<TMakerNoteLine> LibraryMakerNoteLines(TimgData& reader);

// The panel's lines for the record: the Canon settings from its block, else what reader decodes when it
// re-reads the record's file (numbers there use decimalSeparator too). Empty when there is nothing.
std::vector<TMakerNoteLine> MakerNoteLines(const TIOParamsVals& record, TimgData& reader,
                                           char decimalSeparator);

// Whether there is nothing to show, from the record and the reader's last read; reads no file.
bool MakerNotesEmpty(const TIOParamsVals& record, const TimgData& reader);
