// The parameters-only read of TIFF files without Qt: libtiff opens the file and gives the format
// details of the chosen directory, the directory reader of metadata/ the record; only the directories
// and their values are read from the file. The registry's TIFF reader (CodecTiff.h) decodes the pixels
// through the same open file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TImageSource;
class TIOParamsVals;
struct TBasicFormatParams;
struct tiff;

// The TIFF structure whose header lies at headerPos, read through the source's fetched view: the
// header, every directory of the chain and those its entries point at (SubIFDs, Exif, GPS,
// interoperability), every entry's value up to a limit, the JPEG streams of the first two directories
// (raw thumbnails) and the data a maker note's own offsets reach. Image data is not read. The view
// from headerPos on; empty when it cannot be made.
std::span<const uint8_t> FetchTiffStructure(TImageSource& source, uint64_t headerPos);

// A TIFF file opened through libtiff on a source (libtiff's messages silenced).
class TTiffFile
{
public:
    explicit TTiffFile(TImageSource& source);
    ~TTiffFile();
    TTiffFile(const TTiffFile&) = delete;
    TTiffFile& operator=(const TTiffFile&) = delete;

    // The directory TIFF_IMAGEINDEX into record and details: size, format details, image count and
    // the metadata. False when libtiff cannot open the file or the directory, or it has no size (the
    // abort flag). Afterwards that directory is libtiff's current one.
    bool ReadParams(TIOParamsVals& record, TBasicFormatParams& details);
    tiff* Handle() const { return tif_.get(); }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    // Where libtiff reads: the source and the position of its next read.
    struct TStream
    {
        TImageSource* Source;
        uint64_t Pos = 0;
    };

private:
    struct TCloser
    {
        void operator()(tiff* tif) const;
    };
    TStream stream_;
    std::unique_ptr<tiff, TCloser> tif_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// The parameters-only read of a TIFF file: TTiffFile::ReadParams.
bool ReadTiffParams(TImageSource& source, TIOParamsVals& record, TBasicFormatParams& details);
