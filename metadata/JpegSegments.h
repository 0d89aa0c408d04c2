// Rewrites of a JPEG held in memory that touch only its metadata segments: the IPTC APP13, the Exif
// APP1, and the lossless rebuild that puts a new list of application segments in front of the file's
// own compressed image. The compressed image and any bytes after EOI are copied unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class TIOParamsVals;
class TIPTCInfoList;
class TMarkerList;

// Progress and outcome of one rewrite. Progress gets position x 100 / source size; Error says why a
// rewrite returned false.
struct TJpegRewriteRec
{
    std::function<void(int percent)> Progress;
    std::string Error;
};

// The XMP APP1 payload: the namespace identifier, one NUL, then XMP_INFO.
std::vector<uint8_t> SaveXmpToApp1(const TIOParamsVals& record);

// The Exif APP1 payload: "Exif", two NULs, a little-endian TIFF block of the record's Exif, and, with
// withThumbnail and a non-empty EXIF_BITMAP, a second directory holding the stored thumbnail JPEG
// (Compression 6, JPEGInterchangeFormat 513 and its length 514).
std::vector<uint8_t> SaveExifToApp1(const TIOParamsVals& record, bool withThumbnail = true);

// Copies source to target, putting one APP13 with the list's IPTC in place of every APP13 that holds
// IPTC. The other Photoshop resources of those segments (resolution, paths, thumbnail...) are kept;
// the IPTC digest (0x0425) is dropped, as it would no longer match. A Photoshop block that runs on
// over several APP13 segments is joined and replaced as a whole, and split again when it does not
// fit one segment. An MPF APP2 keeps pointing at the preview images. A source without application
// segments gets the APP13 right after SOI. False (target unusable) when the source holds an invalid
// marker, has no segment before its scan, or the IPTC block alone does not fit one segment.
bool ReplaceJpegApp13(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                      const TIPTCInfoList& iptc, TJpegRewriteRec& rec);

// What a record puts into an Exif APP1: its TIFF block and the thumbnail it holds. Taken apart from
// the rewrite, so that the record's owner can hand them to a rewrite running elsewhere.
struct TExifApp1Parts
{
    std::vector<uint8_t> TiffBlock;
    std::vector<uint8_t> Thumbnail; // empty when the reader kept none
};
TExifApp1Parts ExifApp1Parts(const TIOParamsVals& record);

// The same for the Exif APP1, built from the record by SaveExifToApp1. A record without thumbnail
// takes the one stored in the source's Exif block (the reader keeps only those it would show); when
// the block with its thumbnail does not fit one segment it is built again without the thumbnail. A
// source with neither APP0 nor APP1 gets the APP1 right after SOI. False for an invalid marker, a
// source without a segment before its scan, or an Exif block that does not fit even so.
bool ReplaceJpegExifApp1(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TIOParamsVals& record, TJpegRewriteRec& rec);
bool ReplaceJpegExifApp1(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TExifApp1Parts& parts, TJpegRewriteRec& rec);
// The Exif rewrite with a ready payload ("Exif", NUL, NUL, TIFF block).
bool ReplaceJpegExifPayload(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                            std::span<const uint8_t> payload, TJpegRewriteRec& rec);

// The IPTC refresh of a marker list before a whole save, by the same rule as ReplaceJpegApp13: the
// APP13 markers that hold IPTC give way to the new APP13 (other Photoshop resources kept, the digest
// dropped) where the first of them stood, else at the end. False, list unchanged, when the IPTC block
// does not fit one segment.
bool ReplaceIptcMarkers(TMarkerList& markers, const TIPTCInfoList& iptc, TJpegRewriteRec& rec);

// A lossless whole save: SOI, the source's first APP0 when it is JFIF, then the markers of the list
// together with the source's segments that describe the pixels (ICC profile APP2 chunks, Adobe
// APP14), sorted as a JPEG write sorts them, then the source's tables, frame and scans unchanged up
// to EOI. Bytes after EOI (MPF previews) are kept only while an MPF APP2 is written, with its offsets
// moved. With an empty list this removes all metadata. False for an invalid marker or a source
// without frame and scan.
bool RebuildJpegSegments(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TMarkerList& markers, TJpegRewriteRec& rec);

// True for an APP14 Adobe segment: like an ICC chunk (IsIccChunk, MarkerList.h) it says how the pixels
// are to be read, not anything about the photograph.
bool IsAdobeApp14(std::span<const uint8_t> payload);
bool IsMpfApp2(std::span<const uint8_t> payload);
