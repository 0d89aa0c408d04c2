// Writing a record's metadata into JPEG files: the segment rewrites of the Exif and IPTC panels, which
// leave the compressed image as it is, and the whole JPEG save. Every file is replaced through the
// safe-write helper, so a failed save leaves it byte-identical.
#pragma once

#include "metadata/IptcList.h"
#include "metadata/JpegSegments.h"
#include "platform/FileIdentity.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class TImageIO;
class TIOParamsVals;

// The new segments of a segment rewrite, taken from a record on the thread that owns it: the rewrite
// needs nothing else, so it may run on another thread while the record moves on to the next file.
struct TJpegSegmentEdit
{
    std::optional<TIPTCInfoList> Iptc;  // a new IPTC APP13 from this list
    std::optional<TExifApp1Parts> Exif; // a new Exif APP1 from these parts
};
TJpegSegmentEdit JpegSegmentEdit(const TIOParamsVals& record, bool iptc, bool exif);

// Rewrites the file's IPTC APP13 and Exif APP1 as edit says, copying everything else; edits of both
// kinds cost one write of the file instead of two (a batch save over many photographs is bound by
// its writes). True when the file now holds the new segments (or edit holds none); false (reason says
// why) when the file cannot be read, the rewrite refuses it, or the file cannot be replaced: the file
// is then unchanged.
// With read (which file an earlier read of path found; may be nullptr), the rewrite also fails when the name
// no longer holds that file as it was read (platform::StillTheFileRead), writing nothing: the
// segments made from that read never go into another file.
bool RewriteJpegSegments(const QString& path, const TJpegSegmentEdit& edit,
                         const platform::TFileIdentity* read, QString& reason);

// The whole save: the record's marker list with its IPTC, Exif and XMP segments refreshed, written
// around the image. When io holds a JPEG loaded from a file that is still there and the image has the
// size read from it, the file's compressed image is kept as it is (so deleting the metadata of a
// photograph costs it no quality) and only the application segments are rebuilt; otherwise (an image
// from the scanner) Bitmap is encoded anew. With parameters read only (no Bitmap) nothing can be
// encoded: a file whose segments cannot be rebuilt fails with the reason. When io kept the identity of
// its read (TImageIO::KeepIdentity) and the name now leads elsewhere, nothing is written. Sets FILENAME
// and FILETYPE 3 on success.
bool SaveJpegFile(TImageIO& io, const QString& path, QString& reason);
// The bytes of that save, without writing them.
bool EncodeJpegFile(TImageIO& io, std::vector<uint8_t>& out, QString& reason);
