// A save writes the file's own directories with only the edited entries changed: the merge takes the
// tree the record was read from and puts into it the fields whose value differs from the value read;
// the Exif block writer lays the merged tree out again.
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/TiffTree.h"

#include <cstdint>
#include <optional>
#include <vector>

class TIOParamsVals;

// The record's tree (a new little-endian one with one directory when the record was not read from a
// file) with every field of the field table whose value changed since the read encoded anew: replaced
// in place, added in tag order, or removed when its new value is empty or the field's reset value.
// Fields the user did not change keep their entries as stored; a record that was not read writes only
// fields with a real value. Exif and GPS directories are made when a field needs one, and dropped when
// the last entry goes. Changed entries and directories are marked (TTiffTreeEntry::Changed,
// TTiffTreeDir::Changed).
TTiffTree MergeRecordIntoTree(const TIOParamsVals& record);

// The directories of a file that has none yet (a new Exif block, a whole TIFF save): the record merged
// into an empty tree in the given order by the same encoder, with the table's rules for directories
// made anew (EXIF_NEW rows). The Exif directory is made only for a record with Exif (EXIF_HASEXIF), the
// GPS directory when the record has a GPS version, a GPS value or kept GPS entries.
TTiffTree MergeRecordIntoNewTree(const TIOParamsVals& record, TByteOrder order);

// The TIFF block of an Exif APP1 for a merged tree. A tree read from an Exif block (with Source) keeps
// its block as it is: entries and directories nobody changed stay where they were, so the maker note,
// the data its offsets reach, IFD1 with its thumbnail and anything unknown keep their offsets; changed
// values and directories that grew go to the end, and the bytes they leave are cleared. A tree without
// Source (a new record, or one read from a TIFF file) is written compactly: the record's directory as
// IFD0 with only its metadata entries, its Exif, interoperability and GPS directories, the maker note
// moved with the offsets that count from the header shifted.
std::vector<uint8_t> WriteExifBlock(const TTiffTree& original, const TTiffTree& merged);

// A maker note whose values sit at offsets from the outer TIFF header (Canon, Pentax, Panasonic, Sony,
// old Olympus and others), moved from oldPos to newPos, gets those offsets shifted; notes whose offsets
// count from themselves stay as they are. Gives whether the note's offsets are now right.
bool RebaseMakerNote(std::vector<uint8_t>& note, TByteOrder order, uint64_t oldPos, uint64_t newPos);

// The chain slot that points at directory index of a TIFF (the header's first-directory offset or the
// previous directory's next offset); none when the chain is shorter, loops or leaves the stream.
std::optional<uint64_t> ChainSlot(const TByteReader& reader, int index);

// IPTC, XMP and the document and page names of a saved TIFF directory: each entry is replaced only
// when the record's value differs from the stored one, so an unedited block keeps its bytes.
void MergeTiffTextFields(TTiffTreeDir& dir, const TIOParamsVals& record);
