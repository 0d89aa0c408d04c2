#include "metadata/JpegSegments.h"

#include "metadata/ByteReader.h"
#include "metadata/IOParams.h"
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"
#include "metadata/PhotoshopResources.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr uint8_t App0 = 0xE0;
constexpr uint8_t App1 = 0xE1;
constexpr uint8_t App2 = 0xE2;
constexpr uint8_t App12 = 0xEC;
constexpr uint8_t App13 = 0xED;
constexpr uint8_t App14 = 0xEE;
constexpr uint8_t App15 = 0xEF;
constexpr uint8_t Com = 0xFE;
constexpr uint8_t Eoi = 0xD9;
constexpr uint8_t Sos = 0xDA;

constexpr std::string_view XmpNamespace = "http://ns.adobe.com/xap/1.0/";
constexpr uint16_t MpEntryTag = 0xB002;

bool StartsWith(std::span<const uint8_t> payload, std::string_view text)
{
    return payload.size() >= text.size() && std::memcmp(payload.data(), text.data(), text.size()) == 0;
}

// One marker segment of the source: Start is its 0xFF, Payload the bytes after the length, End the
// first byte after it.
struct TSegment
{
    uint8_t Marker = 0;
    size_t Start = 0;
    size_t PayloadStart = 0;
    size_t End = 0;

    std::span<const uint8_t> Payload(std::span<const uint8_t> source) const
    {
        return source.subspan(PayloadStart, End - PayloadStart);
    }
};

struct TWalkResult
{
    bool Ok = false;
    // End of the main image's EOI in source and target; 0 when the source has no EOI.
    size_t SourceEoiEnd = 0;
    size_t TargetEoiEnd = 0;
};

void AppendSegment(std::vector<uint8_t>& out, uint8_t marker, std::span<const uint8_t> payload)
{
    const size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
}

class TProgress
{
public:
    TProgress(TJpegRewriteRec& rec, size_t size) : rec_(rec), size_(size) {}
    void At(size_t pos)
    {
        if (!rec_.Progress || size_ == 0)
            return;
        const int percent = int(uint64_t(pos) * 100 / size_);
        if (percent != last_) {
            last_ = percent;
            rec_.Progress(percent);
        }
    }

private:
    TJpegRewriteRec& rec_;
    size_t size_;
    int last_ = -1;
};

// Copies source to target by the segment rule: bytes outside segments (the entropy-coded data with
// its stuffed 0xFF 0x00 and RST markers) are copied, every marker segment goes to onSegment, which
// writes what it wants. EOI and everything after it are copied (the trailer only with keepTrailer).
// Fill bytes (0xFF before 0xFF) are copied. A marker byte 0x02..0xBF after 0xFF, or a segment that
// runs past the end, fails.
template <class OnSegment>
TWalkResult WalkSegments(std::span<const uint8_t> source, std::vector<uint8_t>& target, TJpegRewriteRec& rec,
                         bool keepTrailer, OnSegment onSegment)
{
    TWalkResult result;
    TProgress progress(rec, source.size());
    const uint8_t* data = source.data();
    const size_t size = source.size();
    size_t pos = 0;
    size_t pending = 0; // start of bytes not yet copied
    auto flush = [&](size_t upTo) {
        target.insert(target.end(), data + pending, data + upTo);
        pending = upTo;
    };
    while (pos < size) {
        if (data[pos] != 0xFF) {
            const void* next = std::memchr(data + pos, 0xFF, size - pos);
            pos = next ? size_t(static_cast<const uint8_t*>(next) - data) : size;
            continue;
        }
        if (pos + 1 >= size) {
            pos = size; // a lone 0xFF at the very end is copied as it is
            break;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos; // a fill byte: any marker may be preceded by any number of them; copied as they are
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker >= 0x02 && marker <= 0xBF) {
            rec.Error = "invalid marker at byte " + std::to_string(pos);
            return result;
        }
        if (marker == Eoi) {
            flush(pos + 2);
            result.SourceEoiEnd = pos + 2;
            result.TargetEoiEnd = target.size();
            if (keepTrailer)
                flush(size);
            pending = size;
            pos = size;
            break;
        }
        const TByteReader r(source);
        const auto length = r.U16BE(pos + 2);
        if (!length || *length < 2 || !r.InRange(pos + 2, *length)) {
            rec.Error = "segment runs past the end at byte " + std::to_string(pos);
            return result;
        }
        flush(pos);
        const TSegment segment{marker, pos, pos + 4, pos + 2 + *length};
        if (!onSegment(segment))
            return result;
        pos = pending = segment.End;
        progress.At(pos);
    }
    flush(size);
    progress.At(size);
    result.Ok = true;
    return result;
}

// WalkSegments (trailer kept) for a rewrite that places one new segment: onHeader sees only the
// segments before the first scan. Readers stop looking for metadata at the first scan: a segment
// placed after it would be lost, so the new one must stand before it (placed says whether it has
// gone out), and what follows the scan is only copied.
template <class OnHeader>
TWalkResult WalkBeforeScan(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                           TJpegRewriteRec& rec, const bool& placed, OnHeader onHeader)
{
    bool scanStarted = false;
    return WalkSegments(source, target, rec, true, [&](const TSegment& s) {
        if (scanStarted || s.Marker == Sos) {
            if (!placed) {
                rec.Error = "no application segment before the image data";
                return false;
            }
            scanStarted = true;
            target.insert(target.end(), source.begin() + s.Start, source.begin() + s.End);
            return true;
        }
        return onHeader(s);
    });
}

// The segment that follows the one ending at pos, when it is a marker segment: its marker byte.
std::optional<uint8_t> NextMarker(std::span<const uint8_t> source, size_t pos)
{
    while (pos + 2 < source.size() && source[pos] == 0xFF && source[pos + 1] == 0xFF)
        ++pos;
    if (pos + 1 < source.size() && source[pos] == 0xFF)
        return source[pos + 1];
    return std::nullopt;
}

// --- MPF ------------------------------------------------------------------------------------------

// Calls fn for each marker segment before the first scan, by the same rule as the copy: bytes other
// than 0xFF and the pairs 0xFF 0x00, 0x01, 0xD0..0xD8 are data; an invalid marker, a segment past the
// end, SOS or EOI end the walk. fn returns false to stop.
template <class Fn> void ForEachHeaderSegment(std::span<const uint8_t> jpeg, Fn fn)
{
    const TByteReader r(jpeg);
    size_t pos = 0;
    while (pos + 1 < jpeg.size()) {
        if (jpeg[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == Sos || marker == Eoi || marker < 0xC0)
            return;
        const auto length = r.U16BE(pos + 2);
        if (!length || *length < 2 || !r.InRange(pos + 2, *length))
            return;
        if (!fn(TSegment{marker, pos, pos + 4, pos + 2 + *length}))
            return;
        pos += 2 + *length;
    }
}

// True when a segment with a marker from first to last stands before the first scan.
bool HasHeaderSegment(std::span<const uint8_t> jpeg, uint8_t first, uint8_t last)
{
    bool found = false;
    ForEachHeaderSegment(jpeg, [&](const TSegment& s) {
        found = s.Marker >= first && s.Marker <= last;
        return !found;
    });
    return found;
}

// Position of the MP header (the TIFF-like byte-order mark after "MPF\0") of the first MPF APP2 before
// the scan, or none; segmentEnd gets the end of that segment.
std::optional<size_t> FindMpfHeader(std::span<const uint8_t> jpeg, size_t* segmentEnd = nullptr)
{
    std::optional<size_t> header;
    ForEachHeaderSegment(jpeg, [&](const TSegment& s) {
        if (s.Marker != App2 || !IsMpfApp2(s.Payload(jpeg)))
            return true;
        header = s.PayloadStart + 4;
        if (segmentEnd)
            *segmentEnd = s.End;
        return false;
    });
    return header;
}

// The MP entries' offsets count from the MP header; the previews lie after the main image's EOI. When
// the bytes between the two changed in size, every offset but the main image's (0) moves by as much.
void ShiftMpfOffsets(std::span<const uint8_t> source, std::vector<uint8_t>& target, const TWalkResult& walk)
{
    const auto oldHeader = FindMpfHeader(source);
    size_t newEnd = 0;
    const auto newHeader = FindMpfHeader(target, &newEnd);
    if (!oldHeader || !newHeader || walk.SourceEoiEnd == 0 || walk.SourceEoiEnd < *oldHeader ||
        walk.TargetEoiEnd < *newHeader)
        return;
    const int64_t delta = int64_t(walk.TargetEoiEnd - *newHeader) - int64_t(walk.SourceEoiEnd - *oldHeader);
    if (delta == 0)
        return;
    // Only the MPF segment itself is read and patched, whatever its offsets say.
    TByteReader r(std::span<const uint8_t>(target).subspan(*newHeader, newEnd - *newHeader));
    if (r.Matches(0, "MM"))
        r.SetOrder(TByteOrder::BigEndian);
    else if (!r.Matches(0, "II"))
        return;
    const auto ifd = r.U32(4);
    const auto count = ifd ? r.U16(*ifd) : std::nullopt;
    if (!count)
        return;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t e = *ifd + 2 + 12ull * i;
        const auto tag = r.U16(e);
        const auto n = r.U32(e + 4), at = r.U32(e + 8);
        if (!tag || !n || !at || *tag != MpEntryTag)
            continue;
        for (uint64_t k = 0; k + 16 <= *n; k += 16) {
            const uint64_t field = *at + k + 8;
            const auto offset = r.U32(field);
            if (!offset)
                break; // the table runs out of the segment
            if (*offset == 0)
                continue; // the main image
            const int64_t moved = int64_t(*offset) + delta;
            if (moved <= 0 || moved > int64_t(UINT32_MAX))
                continue;
            const uint32_t v = uint32_t(moved);
            uint8_t* p = target.data() + *newHeader + field;
            if (r.Order() == TByteOrder::BigEndian)
                p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
            else
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
        }
    }
}

// --- Photoshop resources --------------------------------------------------------------------------

// The resources of the source's Photoshop APP13 segments, joined without their repeated headers, and
// the positions of the APP13 segments that the new one replaces.
struct TApp13Scan
{
    std::vector<uint8_t> Resources; // the kept resources of every block, in file order
    std::vector<size_t> Replaced;   // segment starts of the APP13 segments to drop
};

// Walks the joined resources; keeps each except IPTC and its digest. A block that does not
// parse to its end keeps its unparsed rest as it is, unless that rest is only padding.
void KeepResources(std::span<const uint8_t> block, std::vector<uint8_t>& kept)
{
    const TByteReader r(block);
    uint64_t pos = 0;
    while (pos < block.size()) {
        const auto res = ReadPhotoshopResource(r, pos);
        if (!res || !r.InRange(res->DataPos, res->Size))
            break;
        // A last resource whose pad byte is missing still counts as whole.
        const uint64_t have = std::min<uint64_t>(res->End, block.size());
        const bool drop = res->Is8Bim && (res->Id == IptcResource || res->Id == IptcDigestResource);
        if (!drop) {
            kept.insert(kept.end(), block.begin() + pos, block.begin() + have);
            if (have < res->End)
                kept.push_back(0);
        }
        pos = have;
    }
    const auto rest = block.subspan(size_t(pos));
    if (std::any_of(rest.begin(), rest.end(), [](uint8_t b) { return b != 0; }))
        kept.insert(kept.end(), rest.begin(), rest.end());
}

// An APP13 that our reader would take IPTC from: a Photoshop block, or a bare dataset block.
bool HoldsIptc(std::span<const uint8_t> payload)
{
    if (IsPhotoshopBlock(payload))
        return true;
    TIPTCInfoList probe;
    return probe.LoadFromBuffer(payload.data(), payload.size());
}

// Finds every APP13 before the scan.
void ScanApp13(std::span<const uint8_t> source, TApp13Scan& scan)
{
    // All Photoshop blocks as one stream of resources: the new APP13 holds them as one, so the next
    // rewrite sees the same stream and keeps the same resources.
    std::vector<uint8_t> block;
    ForEachHeaderSegment(source, [&](const TSegment& s) {
        const auto payload = s.Payload(source);
        if (s.Marker == App13 && HoldsIptc(payload)) {
            scan.Replaced.push_back(s.Start);
            if (IsPhotoshopBlock(payload))
                block.insert(block.end(), payload.begin() + PhotoshopHeader, payload.end());
        }
        return true;
    });
    KeepResources(block, scan.Resources);
}

// The new APP13 payloads: the kept resources with the IPTC resource in front of them, split over
// several segments (each with the header) when they do not fit one.
std::vector<std::vector<uint8_t>> BuildApp13Payloads(const std::vector<uint8_t>& iptcPayload,
                                                     const std::vector<uint8_t>& kept)
{
    std::vector<uint8_t> resources;
    if (!iptcPayload.empty())
        resources.assign(iptcPayload.begin() + PhotoshopHeader, iptcPayload.end());
    resources.insert(resources.end(), kept.begin(), kept.end());
    std::vector<std::vector<uint8_t>> payloads;
    const size_t room = TMarkerList::MaxPayload - PhotoshopHeader;
    for (size_t at = 0; at < resources.size(); at += room) {
        const size_t n = std::min(room, resources.size() - at);
        std::vector<uint8_t> p(PhotoshopId, PhotoshopId + PhotoshopHeader);
        p.insert(p.end(), resources.begin() + at, resources.begin() + at + n);
        payloads.push_back(std::move(p));
    }
    return payloads;
}

} // namespace

bool IsAdobeApp14(std::span<const uint8_t> payload)
{
    return StartsWith(payload, "Adobe");
}

bool IsMpfApp2(std::span<const uint8_t> payload)
{
    return payload.size() >= 12 && std::memcmp(payload.data(), "MPF", 4) == 0;
}

std::vector<uint8_t> SaveXmpToApp1(const TIOParamsVals& record)
{
    std::vector<uint8_t> payload(XmpNamespace.begin(), XmpNamespace.end());
    payload.push_back(0);
    payload.insert(payload.end(), record.XMP_INFO.begin(), record.XMP_INFO.end());
    return payload;
}

bool ReplaceJpegApp13(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                      const TIPTCInfoList& iptc, TJpegRewriteRec& rec)
{
    target.clear();
    const std::vector<uint8_t> iptcPayload = iptc.SaveToApp13Buffer(true);
    if (iptcPayload.size() > TMarkerList::MaxPayload) {
        rec.Error =
            "IPTC block of " + std::to_string(iptcPayload.size()) + " bytes does not fit a JPEG segment";
        return false;
    }
    TApp13Scan scan;
    ScanApp13(source, scan);
    const auto payloads = BuildApp13Payloads(iptcPayload, scan.Resources);
    target.reserve(source.size() + iptcPayload.size() + 64);

    bool placed = false;
    auto place = [&] {
        if (placed)
            return;
        placed = true;
        for (const auto& p : payloads)
            AppendSegment(target, App13, p);
    };
    auto isReplaced = [&](size_t start) {
        return std::binary_search(scan.Replaced.begin(), scan.Replaced.end(), start);
    };
    // A stripped file (a web export, or one whose metadata was deleted) has no application segment
    // to follow: the new APP13 then stands right after SOI.
    const bool hasApp = HasHeaderSegment(source, App0, App13);
    const TWalkResult walk = WalkBeforeScan(source, target, rec, placed, [&](const TSegment& s) {
        const auto bytes = source.subspan(s.Start, s.End - s.Start);
        if (!hasApp)
            place();
        const bool replaced = s.Marker == App13 && isReplaced(s.Start);
        if ((s.Marker >= App0 && s.Marker <= App12) || (s.Marker == App13 && !replaced)) {
            // An APP13 without IPTC (Adobe_CM and the like) stays, and counts as any other APPn.
            target.insert(target.end(), bytes.begin(), bytes.end());
            const auto next = NextMarker(source, s.End);
            if (!next || *next < App0 || *next > App13)
                place();
        } else if (replaced) {
            place();
        } else {
            target.insert(target.end(), bytes.begin(), bytes.end());
        }
        return true;
    });
    if (!walk.Ok)
        return false;
    if (!placed) {
        rec.Error = "no application segment to place the IPTC segment after";
        return false;
    }
    ShiftMpfOffsets(source, target, walk);
    return true;
}

bool ReplaceJpegExifPayload(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                            std::span<const uint8_t> payload, TJpegRewriteRec& rec)
{
    target.clear();
    if (payload.size() > TMarkerList::MaxPayload) {
        rec.Error = "Exif block of " + std::to_string(payload.size()) + " bytes does not fit a JPEG segment";
        return false;
    }
    target.reserve(source.size() + payload.size() + 64);
    bool placed = false;
    auto place = [&] {
        if (!placed)
            AppendSegment(target, App1, payload);
        placed = true;
    };
    // Without APP0 and APP1 the new Exif APP1 stands right after SOI, where the Exif standard puts it.
    const bool hasApp01 = HasHeaderSegment(source, App0, App1);
    const TWalkResult walk = WalkBeforeScan(source, target, rec, placed, [&](const TSegment& s) {
        const auto bytes = source.subspan(s.Start, s.End - s.Start);
        if (!hasApp01)
            place();
        if (s.Marker == App0) {
            target.insert(target.end(), bytes.begin(), bytes.end());
            place();
        } else if (s.Marker == App1) {
            const auto p = s.Payload(source);
            if (!IsExifApp1(p.data(), p.size()))
                target.insert(target.end(), bytes.begin(), bytes.end());
            place();
        } else {
            target.insert(target.end(), bytes.begin(), bytes.end());
        }
        return true;
    });
    if (!walk.Ok)
        return false;
    if (!placed) {
        rec.Error = "no APP0 or APP1 segment to place the Exif segment after";
        return false;
    }
    ShiftMpfOffsets(source, target, walk);
    return true;
}

bool ReplaceIptcMarkers(TMarkerList& markers, const TIPTCInfoList& iptc, TJpegRewriteRec& rec)
{
    const std::vector<uint8_t> iptcPayload = iptc.SaveToApp13Buffer(true);
    if (iptcPayload.size() > TMarkerList::MaxPayload) {
        rec.Error =
            "IPTC block of " + std::to_string(iptcPayload.size()) + " bytes does not fit a JPEG segment";
        return false;
    }
    TMarkerList out;
    std::vector<uint8_t> kept, block;
    int first = -1;
    for (int i = 0; i < markers.Count(); ++i) {
        const auto p = markers.GetPayload(i);
        if (markers.GetType(i) != App13 || !HoldsIptc(p)) {
            out.Add(markers.GetType(i), p);
            continue;
        }
        if (first < 0)
            first = out.Count();
        if (IsPhotoshopBlock(p))
            block.insert(block.end(), p.begin() + PhotoshopHeader, p.end());
    }
    KeepResources(block, kept);
    TMarkerList result;
    const auto payloads = BuildApp13Payloads(iptcPayload, kept);
    for (int i = 0; i <= out.Count(); ++i) {
        if (i == (first < 0 ? out.Count() : first))
            for (const auto& p : payloads)
                result.Add(App13, p);
        if (i < out.Count())
            result.Add(out.GetType(i), out.GetPayload(i));
    }
    markers.Assign(&result);
    return true;
}

bool RebuildJpegSegments(std::span<const uint8_t> source, std::vector<uint8_t>& target,
                         const TMarkerList& markers, TJpegRewriteRec& rec)
{
    target.clear();
    target.reserve(source.size());
    // The pixel-describing segments of the source join the record's other markers.
    TMarkerList list;
    for (int i = 0; i < markers.Count(); ++i) {
        const uint8_t type = markers.GetType(i);
        const auto p = markers.GetPayload(i);
        if ((type == App2 && IsIccChunk(p)) || type == App14)
            continue;
        list.Add(type, p);
    }
    std::optional<TSegment> jfif;
    std::vector<TSegment> pixels; // the source's ICC chunks and APP14, in file order
    bool sawSegment = false, sawFrame = false, sawScan = false, written = false;
    auto writeMarkers = [&] {
        if (written)
            return;
        written = true;
        // Nothing but SOI has been written yet: every application segment so far was held back.
        if (jfif)
            target.insert(target.end(), source.begin() + jfif->Start, source.begin() + jfif->End);
        // The record's markers in the writer's order; the source's own segments go among them by type,
        // profile chunks by number, each in file order otherwise (the marker sort is not stable, and
        // a damaged profile's chunks may share a number).
        list.Sort();
        const auto key = [&](const TSegment& a) {
            return std::pair<int, int>(a.Marker, a.Marker == App2 ? source[a.PayloadStart + 12] : 0);
        };
        std::stable_sort(pixels.begin(), pixels.end(),
                         [&](const TSegment& a, const TSegment& b) { return key(a) < key(b); });
        size_t next = 0;
        for (int i = 0; i <= list.Count(); ++i) {
            while (next < pixels.size() && (i == list.Count() || pixels[next].Marker < list.GetType(i))) {
                target.insert(target.end(), source.begin() + pixels[next].Start,
                              source.begin() + pixels[next].End);
                ++next;
            }
            if (i < list.Count())
                AppendSegment(target, list.GetType(i), list.GetPayload(i));
        }
    };
    bool keepTrailer = false;
    for (int i = 0; i < list.Count(); ++i)
        keepTrailer = keepTrailer || (list.GetType(i) == App2 && IsMpfApp2(list.GetPayload(i)));

    if (source.size() < 2 || source[0] != 0xFF || source[1] != 0xD8) {
        rec.Error = "no SOI at the start";
        return false;
    }
    size_t headerEnd = 2; // where the next header segment must start
    const TWalkResult walk = WalkSegments(source, target, rec, keepTrailer, [&](const TSegment& s) {
        const auto p = s.Payload(source);
        if (sawScan) {
            // From the first scan on everything is the compressed image's, copied as it is.
            target.insert(target.end(), source.begin() + s.Start, source.begin() + s.End);
            return true;
        }
        // Stray bytes between header segments would land in front of the segments rebuilt here; fill
        // bytes are allowed there.
        while (headerEnd < s.Start && source[headerEnd] == 0xFF)
            ++headerEnd;
        if (s.Start != headerEnd) {
            rec.Error = "bytes between segments at byte " + std::to_string(headerEnd);
            return false;
        }
        headerEnd = s.End;
        const bool first = !sawSegment;
        sawSegment = true;
        if ((s.Marker >= App0 && s.Marker <= App15) || s.Marker == Com) {
            if (written) {
                // An application segment among the tables: kept only when it describes the pixels.
                if ((s.Marker == App2 && IsIccChunk(p)) || (s.Marker == App14 && IsAdobeApp14(p)))
                    target.insert(target.end(), source.begin() + s.Start, source.begin() + s.End);
                return true;
            }
            if (s.Marker == App0 && first && StartsWith(p, std::string_view("JFIF\0", 5)))
                jfif = s;
            else if ((s.Marker == App2 && IsIccChunk(p)) || (s.Marker == App14 && IsAdobeApp14(p)))
                pixels.push_back(s);
            return true;
        }
        writeMarkers();
        if ((s.Marker >= 0xC0 && s.Marker <= 0xCF && s.Marker != 0xC4 && s.Marker != 0xC8 &&
             s.Marker != 0xCC))
            sawFrame = true;
        if (s.Marker == Sos)
            sawScan = true;
        target.insert(target.end(), source.begin() + s.Start, source.begin() + s.End);
        return true;
    });
    if (!walk.Ok)
        return false;
    if (!sawFrame || !sawScan || target.size() < 2 || target[0] != 0xFF || target[1] != 0xD8) {
        rec.Error = "no JPEG frame and scan to copy";
        return false;
    }
    if (keepTrailer)
        ShiftMpfOffsets(source, target, walk);
    return true;
}
