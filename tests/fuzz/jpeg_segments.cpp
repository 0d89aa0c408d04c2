// Arbitrary bytes as a JPEG for the segment rewriters: the IPTC and Exif rewrites and the lossless
// rebuild. A rewrite that succeeds must be stable (doing it again on its own output changes nothing)
// and must keep the bytes from the first scan on; a broken invariant stops the run like a crash.
#include "metadata/IptcList.h"
#include "metadata/JpegSegments.h"
#include "metadata/MarkerList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The bytes from the first SOS segment on, walking the segments from SOI; empty when there is none.
std::span<const uint8_t> FromSos(std::span<const uint8_t> jpeg)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (jpeg[pos + 1] == 0xDA)
            return jpeg.subspan(pos);
        pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> source(data, size);
    TIPTCInfoList iptc;
    iptc.AddText(2, 25, "fuzz");
    iptc.AddText(2, 120, "caption");

    std::vector<uint8_t> once, twice;
    TJpegRewriteRec rec;
    if (ReplaceJpegApp13(source, once, iptc, rec)) {
        Check(ReplaceJpegApp13(once, twice, iptc, rec));
        Check(once == twice);
    }

    const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    if (ReplaceJpegExifPayload(source, once, exif, rec)) {
        Check(ReplaceJpegExifPayload(once, twice, exif, rec));
        Check(once == twice);
    }

    TMarkerList markers;
    markers.Add(0xFE, std::span<const uint8_t>(exif));
    if (RebuildJpegSegments(source, once, markers, rec)) {
        const auto a = FromSos(source), b = FromSos(once);
        // The rebuild stops at EOI; everything from the scan up to there is the source's.
        Check(!b.empty() && b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin()));
        Check(RebuildJpegSegments(once, twice, markers, rec));
        Check(once == twice);
    }
    ReplaceIptcMarkers(markers, iptc, rec);
    return 0;
}
