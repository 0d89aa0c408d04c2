// The imaging layer's one call into the TIFF directory reader (metadata/). Every TIFF structure the
// readers meet goes through here: TIFF files, the block of an Exif APP1, the TIFF inside raw files.
#include "JpegMetaReader.h"

#include "IOParams.h"

bool ReadTiffMetadata(std::span<const uint8_t> tiff, TIOParamsVals& record)
{
    // Stand-in until the directory reader lands: nothing is read, nothing fails.
    (void)tiff;
    (void)record;
    return true;
}

bool HaveTiffMetadataReader()
{
    return false;
}
