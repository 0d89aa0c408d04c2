// Arbitrary bytes as a TIFF stream: the first directory, the second in thumbnail mode, a SubIFD and a
// header inside the stream; every field is read back, the maker-note block by tag, and the Exif part
// copied to a second record.
#include "metadata/IOParams.h"
#include "metadata/TiffReader.h"

#include <cstddef>
#include <cstdint>

namespace {

volatile uint64_t sink;

void Consume(const TIOParamsVals& r)
{
    uint64_t h = 0;
    for (const auto& f : ExifTextFields())
        h += (r.*f.Member).size();
    for (const auto& f : ExifWideTextFields())
        h += (r.*f.Member).size();
    for (const auto& f : ExifIntegerFields())
        h += uint64_t(r.*f.Member);
    for (const auto& f : ExifRealFields())
        h += uint64_t(r.*f.Member != 0.0);
    for (const auto& f : ExifRealArrayFields())
        for (double v : f.ConstValues(r))
            h += uint64_t(v != 0.0);
    const TTagsHandler& note = r.EXIF_MAKERNOTE;
    for (const TTIFFEntry& e : note.Entries()) {
        h += note.ReadText(e.Tag).size();
        h += uint64_t(note.ReadInteger(e.Tag));
        for (int i = 0; i < 4; ++i)
            h += uint64_t(note.ReadIntegerAt(e.Tag, i));
    }
    for (const auto* list : {&r.RawTags().Ifd0, &r.RawTags().Exif, &r.RawTags().Gps, &r.RawTags().Interop})
        for (const TRawTiffEntry& e : *list)
            h += e.Value.size();
    h += r.RawTags().MakerNote.size() + r.XMP_INFO.size() + r.EXIF_BITMAP.Data.size();
    for (int i = 0; i < r.IPTC_INFO.Count(); ++i)
        h += r.IPTC_INFO.GetText(i).size();
    sink = sink + h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TByteReader stream(data, size);
    {
        TIOParamsVals rec;
        TProgressRec progress;
        ReadTiffStream(stream, TTiffReadOptions{}, progress, rec);
        Consume(rec);
        TIOParamsVals copy;
        CopyExifFields(rec, copy);
        Consume(copy);
    }
    {
        TIOParamsVals rec;
        rec.SetImageIndex(1);
        TProgressRec progress;
        ReadTiffStream(stream, TTiffReadOptions{false, 0, true}, progress, rec);
        Consume(rec);
    }
    {
        TIOParamsVals rec;
        rec.TIFF_SUBINDEX = 0;
        TProgressRec progress;
        // The header of a raw file lies somewhere inside it: take the first byte as its position.
        const uint64_t at = size > 0 ? data[0] % 16 : 0;
        ReadTiffStream(stream, TTiffReadOptions{true, at, false}, progress, rec);
        Consume(rec);
    }
    return 0;
}
