/*
 * Holds the table of tags whose values point at further directories, and the lookups over it. A
 * linear search by tag finds a row, LeadsToDirectories combines that row with the entry's type,
 * and PointedDirectoryName words a reason from the row's name or from the bare tag number.
 */
#include "metadata/TiffPointerTags.h"

#include "metadata/TiffTypes.h"

#include <algorithm>

namespace {

// Type 13 is the IFD type; an entry of this type leads to directories whatever its tag.
constexpr uint16_t TypeIfd = 13;

constexpr TTiffPointerTag PointerTags[] = {
    {0x014A, "SubIFDs"},             // TIFF (Adobe tech note 1), TIFF/EP, DNG
    {0x0190, "GlobalParametersIFD"}, // TIFF-FX
    {0x8290, "KodakIFD"},            // Kodak DCR and TIFF files
    {0x8769, "Exif"},                // Exif
    {0x8825, "GPS"},                 // Exif
    {0x888A, "LeafSubIFD"},          // Leaf raw files
    {0xA005, "Interoperability"},    // Exif
    {0xFE00, "KDC_IFD"},             // Kodak KDC files
};

} // namespace

std::span<const TTiffPointerTag> TiffPointerTags()
{
    return PointerTags;
}

const TTiffPointerTag* FindTiffPointerTag(uint16_t tag)
{
    const auto it = std::find_if(std::begin(PointerTags), std::end(PointerTags),
                                 [tag](const TTiffPointerTag& row) { return row.Tag == tag; });
    return it == std::end(PointerTags) ? nullptr : it;
}

bool LeadsToDirectories(uint16_t tag, uint16_t type)
{
    // A tag from the table counts only when it is typed LONG, so 0x8769 typed SHORT gives false.
    return type == TypeIfd || (type == TiffLong && FindTiffPointerTag(tag));
}

std::string PointedDirectoryName(uint16_t tag)
{
    const TTiffPointerTag* row = FindTiffPointerTag(tag);
    const std::string number = std::to_string(tag);
    // to_string gives the tag in decimal: 0x8290 yields "the KodakIFD directory (tag 33424)", and
    // a tag not in the table yields "the directory of tag N".
    return row ? "the " + std::string(row->Name) + " directory (tag " + number + ")"
               : "the directory of tag " + number;
}
