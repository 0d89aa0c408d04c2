// Arbitrary bytes as a TIFF: read into a record, the record written back (new and insert mode) and
// read again, and the record patched into the bytes in place.
#include "metadata/IOParams.h"
#include "metadata/TiffInject.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    TIOParamsVals rec;
    ReadTiffStream(bytes, rec);
    rec.EXIF_HASEXIF = true;
    const std::vector<uint8_t> block = BuildExifTiffBlock(rec);
    if (block.empty())
        abort();
    TIOParamsVals back;
    ReadTiffStream(block, back);
    if (back.EXIF_MAKE != rec.EXIF_MAKE || back.RawTags().Exif.size() < rec.RawTags().Exif.size())
        abort();
    const bool little = size > 1 && data[0] == 'I';
    TTiffOutStream stream(bytes, little ? TByteOrder::LittleEndian : TByteOrder::BigEndian);
    TProgressRec progress;
    WriteTiffStream(stream, true, nullptr, progress, rec);
    std::vector<uint8_t> a = bytes, b = bytes;
    rec.EXIF_MAKE = "Fuzz make";
    rec.IPTC_INFO.AddText(2, 25, "kw");
    if (PatchExifIntoTiff(a, rec) && a.size() != bytes.size())
        abort();
    std::vector<uint8_t> a2 = a;
    if (!PatchExifIntoTiff(a2, rec) && a2 != a)
        abort();
    PatchIptcIntoTiff(b, rec);
    TIOParamsVals c;
    ReadTiffStream(b, c);
    return 0;
}
