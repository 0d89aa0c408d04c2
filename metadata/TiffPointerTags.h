// The entries whose values are the offsets of further directories: the tags that the TIFF, TIFF/EP,
// DNG and Exif standards and the common camera formats name as directory pointers. Any entry of the
// IFD type (13) is one as well, whatever its tag. A writer carries each such directory with its
// pointer, or refuses; every other entry's value is a value, never followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TTiffPointerTag
{
    uint16_t Tag = 0;
    const char* Name = "";
};

std::span<const TTiffPointerTag> TiffPointerTags();

// The table's row of tag; nullptr when the tag is not a pointer tag.
const TTiffPointerTag* FindTiffPointerTag(uint16_t tag);

// Whether the entry leads to directories: a pointer tag typed LONG or IFD, or any entry typed IFD.
bool LeadsToDirectories(uint16_t tag, uint16_t type);

// The directory an entry leads to, for reasons: "the KodakIFD directory (tag 33424)".
std::string PointedDirectoryName(uint16_t tag);
