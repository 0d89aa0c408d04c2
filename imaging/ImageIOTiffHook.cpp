// The imaging layer's one call into the TIFF directory reader (metadata/). Every TIFF structure the
// readers meet goes through here: TIFF files, the block of an Exif APP1, the TIFF inside raw files.
#include "imaging/TiffMetadata.h"
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

bool ReadTiffMetadata(std::span<const uint8_t> tiff, TIOParamsVals& record, bool keepForSave)
{
    TTiffReadOptions options;
    options.KeepForSave = keepForSave;
    return ReadTiffStream(tiff, record, options);
}

bool HaveTiffMetadataReader()
{
    return true;
}
