// Writing metadata into a TIFF-structured file in place (camera-raw files that are not re-encoded):
// the values of the Exif, GPS and first-directory tags the file already has are overwritten, and the
// IPTC tag is replaced or added. The file keeps its byte order and every entry its type, count and
// place; only the IPTC block may move.
//
// Both work on the file's bytes in memory. They give false, and leave the bytes as they were, for a
// header that is neither "II" nor "MM", a missing directory, or an entry whose value would have to be
// written outside the file; the caller writes the bytes back only on true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIOParamsVals;

// The record's Exif, GPS and first-directory values into the directory TIFF_IMAGEINDEX (or its
// TIFF_SUBINDEX sub-directory) and its Exif and GPS directories. Tags the file lacks stay absent;
// texts are cut to the stored count, an ASCII text short of it so that it keeps its ending NUL. With
// cut, that is told there: each text field cut, by name, with what was kept ("; " between); empty
// when every text fit.
bool PatchExifIntoTiff(std::vector<uint8_t>& file, const TIOParamsVals& record, std::string* cut = nullptr);

// The record's IPTC list into tag 33723 of the same directory. A block that ends the file is replaced
// where it stands; any other is appended at the end of the file and the entry re-pointed. A directory
// without the tag is copied to the end of the file with the entry added in tag order, and the pointer
// that led to the old directory is re-pointed. An empty list removes the entry.
bool PatchIptcIntoTiff(std::vector<uint8_t>& file, const TIOParamsVals& record);
