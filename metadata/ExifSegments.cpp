/*
 * Reassembles an Exif block that spans consecutive APP1 segments of a JPEG marker list.
 * ExifContinuationCount walks forward from the block's first segment and stops at the first one
 * that cannot continue it. JoinedExifPayload uses that count to append each continuation's bytes
 * to the first payload.
 */
#include "metadata/ExifSegments.h"

#include "metadata/MarkerList.h"

#include <cstring>
#include <span>

namespace {

constexpr uint8_t App1 = 0xE1;

} // namespace

int ExifContinuationCount(const TMarkerList& markers, int first)
{
    int count = 0;
    for (int i = first + 1; i < markers.Count(); ++i) {
        const std::span<const uint8_t> before = markers.GetPayload(i - 1);
        const std::span<const uint8_t> payload = markers.GetPayload(i);
        // A segment continues the block only if a full APP1 comes right before it, so a block in
        // segments 3, 4 and 5, with 3 and 4 full, gives 2.
        if (markers.GetType(i - 1) != App1 || before.size() != TMarkerList::MaxPayload ||
            markers.GetType(i) != App1 || !IsExifApp1(payload.data(), payload.size()))
            break;
        // A second block of its own (a TIFF header after "Exif"), not a continuation.
        if (payload.size() >= 10 && (std::memcmp(payload.data() + 6, "II*\0", 4) == 0 ||
                                     std::memcmp(payload.data() + 6, "MM\0*", 4) == 0))
            break;
        ++count;
    }
    return count;
}

std::vector<uint8_t> JoinedExifPayload(const TMarkerList& markers, int first)
{
    const std::span<const uint8_t> head = markers.GetPayload(first);
    std::vector<uint8_t> joined(head.begin(), head.end());
    const int count = ExifContinuationCount(markers, first);
    for (int i = first + 1; i <= first + count; ++i) {
        // Skips each continuation's six prefix bytes; the head keeps its own, so the result starts
        // like a single Exif APP1.
        const std::span<const uint8_t> part = markers.GetPayload(i).subspan(6);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}
