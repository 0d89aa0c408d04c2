// Reading the metadata record from a TIFF structure: ReadTiffStream fills the record from a TIFF
// file, the TIFF block of an Exif APP1 or the TIFF structure inside a camera-raw file, through the
// directory reader (TiffDirectory.h) and the field codec (ExifFields.h).
#pragma once

#include "metadata/ByteReader.h"
#include "metadata/TiffDirectory.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TIOParamsVals;
struct TExifBlockRereader;

// True when a read keeps the tag of that directory as a raw entry: the record has no field for it and
// it is neither a pointer to other data nor a tag that describes the image data itself (those belong
// to the codec that saves the pixels).
bool KeepsAsRawEntry(TTiffDir dir, uint16_t tag);

// The progress-and-abort record: a failed read sets Aborting; fields read before the failure stay.
struct TProgressRec
{
    bool Aborting = false;
};

struct TTiffReadOptions
{
    // The header lies at this stream position (all offsets count from it); otherwise at 0.
    bool HeaderAtPosition = false;
    uint64_t Position = 0;
    // Thumbnail mode: a directory over 400 x 400 pixels is refused (the abort flag).
    bool ThumbnailMode = false;
    // Keep what only a save needs: the tree as stored (ExifTree), the entries without a field
    // (RawTags) and the values read (ExifReadValues). The JPEG reader leaves them to the record: it
    // keeps the Exif block in the marker list, and its DPI steps come after.
    bool KeepForSave = true;
};

// Fills record from the TIFF structure of the stream: the directory chosen by TIFF_IMAGEINDEX (or its
// SubIFD at TIFF_SUBINDEX), its Exif, GPS and interoperability directories, XP texts, IPTC, XMP and the
// maker note; tags without a field go to record.RawTags. Decoding the pixels is the caller's: the
// abort flag stays clear only when the directory has an image size (and, in thumbnail mode, a size
// of at most 400 x 400).
void ReadTiffStream(const TByteReader& stream, const TTiffReadOptions& options, TProgressRec& progress,
                    TIOParamsVals& record);
// The same over bytes, header at their start; true when the abort flag stayed clear.
bool ReadTiffStream(std::span<const uint8_t> tiff, TIOParamsVals& record,
                    const TTiffReadOptions& options = {});

// This reader and the field codec, for a record whose Exif block is read again when a save first
// needs it (TIOParamsVals::SetExifBlockPending).
const TExifBlockRereader& ExifBlockRereader();
