// Segment rewriters over JPEG streams built here: the compressed part is a stand-in (tables, frame,
// scan with stuffed bytes and a restart marker), which the rewriters must copy byte for byte.
#include "metadata/JpegSegments.h"

#include "metadata/IOParams.h"
#include "metadata/IptcList.h"
#include "metadata/MarkerList.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

TBytes B(const std::string& s)
{
    return TBytes(s.begin(), s.end());
}

// A segment as the rewriters see it: marker byte and payload without length bytes; the defaulted
// == lets whole heads be compared.
struct TSeg
{
    uint8_t Marker;
    TBytes Payload;
    bool operator==(const TSeg&) const = default;
};

void PutSegment(TBytes& out, uint8_t marker, const TBytes& payload)
{
    // The length counts its own two bytes, so the 14-byte JFIF payload gets 0x00 0x10.
    const size_t n = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// Tables, frame and a scan whose entropy data holds stuffed 0xFF 0x00, a restart marker and a plain
// 0xFF 0xD8 pair; the rewriters see all of it as data to copy.
TBytes Body()
{
    TBytes out;
    // DQT payload of 65 bytes: a table-id byte and 64 entries.
    PutSegment(out, 0xDB, TBytes(65, 1));
    PutSegment(out, 0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    PutSegment(out, 0xC4, TBytes(20, 2));
    PutSegment(out, 0xDA, {1, 1, 0, 0, 63, 0});
    out.insert(out.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0x78, 0xFF, 0x00, 0x9A});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// SOI, the given APPn and COM segments, the fixed body up to EOI, then whatever trailer follows
// EOI.
TBytes Jpeg(const std::vector<TSeg>& segments, const TBytes& trailer = {})
{
    TBytes out{0xFF, 0xD8};
    for (const TSeg& s : segments)
        PutSegment(out, s.Marker, s.Payload);
    const TBytes body = Body();
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The segments before the first table, and the bytes from the first non-APPn/COM segment to the end.
std::vector<TSeg> Head(const TBytes& jpeg, TBytes* rest = nullptr)
{
    // Walks from after SOI and stops at the first marker that is neither APPn nor COM, which for
    // files built here is Body's DQT; rest then gets everything from there, trailer included, so
    // rewriters can be checked to leave it alone.
    std::vector<TSeg> segs;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t m = jpeg[pos + 1];
        if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE))
            break;
        const size_t n = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        segs.push_back({m, TBytes(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + n)});
        pos += 2 + n;
    }
    if (rest)
        rest->assign(jpeg.begin() + std::min(pos, jpeg.size()), jpeg.end());
    return segs;
}

TBytes Jfif()
{
    return {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
}
// The trailing tag byte is the only thing that differs between calls, so tests can tell an old
// Exif block (1, 2) from a new one (5, 9).
TBytes ExifPayload(uint8_t tag)
{
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, tag};
}
// An APP1 that is not Exif; rewriters must keep it apart from the Exif block.
TBytes Xmp()
{
    return B(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>");
}
TBytes Icc(uint8_t chunk, uint8_t total)
{
    // Chunk number and chunk count follow the name, letting tests check that chunks come out
    // ordered by number.
    return B(std::string("ICC_PROFILE") + '\0' + char(chunk) + char(total) + "prof");
}

// One Photoshop image resource: "8BIM", id, empty name, size, data padded to even.
TBytes Resource(uint16_t id, const TBytes& data)
{
    TBytes out = B("8BIM");
    out.insert(out.end(), {uint8_t(id >> 8), uint8_t(id), 0, 0});
    const uint32_t n = uint32_t(data.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), data.begin(), data.end());
    if (n & 1)
        out.push_back(0);
    return out;
}

TBytes Photoshop(const std::vector<TBytes>& resources)
{
    TBytes out = B(std::string("Photoshop 3.0") + '\0');
    for (const TBytes& r : resources)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

TBytes Datasets(const std::string& caption)
{
    // One 2:120 dataset: the 5-byte head (tag 0x1C, record 2, dataset 120, big-endian length) goes
    // in front of the text.
    TBytes out = B(caption);
    const TBytes head = {0x1C, 2, 120, uint8_t(caption.size() >> 8), uint8_t(caption.size())};
    out.insert(out.begin(), head.begin(), head.end());
    return out;
}

TIPTCInfoList Keywords(std::initializer_list<const char*> words)
{
    TIPTCInfoList list;
    for (const char* w : words)
        list.AddText(2, 25, w);
    return list;
}

std::vector<std::string> ReadKeywords(const TBytes& jpeg)
{
    TMarkerList markers;
    for (const TSeg& s : Head(jpeg))
        markers.Add(s.Marker, s.Payload);
    TIPTCInfoList list;
    list.LoadFromApp13Markers(markers);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetText(i));
    return out;
}

// Resource ids of all Photoshop APP13 segments, joined.
std::vector<uint16_t> ResourceIds(const TBytes& jpeg)
{
    // Each Photoshop APP13's 14-byte header is dropped before joining, so a block split over
    // segments reads as one resource stream.
    TBytes joined;
    for (const TSeg& s : Head(jpeg))
        if (s.Marker == 0xED && s.Payload.size() >= 14)
            joined.insert(joined.end(), s.Payload.begin() + 14, s.Payload.end());
    std::vector<uint16_t> ids;
    size_t pos = 0;
    // Stops at the first spot with fewer than 12 bytes left or no "8BIM".
    while (pos + 12 <= joined.size() && std::equal(joined.begin() + pos, joined.begin() + pos + 4, "8BIM")) {
        ids.push_back(uint16_t(joined[pos + 4] << 8 | joined[pos + 5]));
        const size_t nameLen = joined[pos + 6];
        // The name field is a length byte plus the name, padded to even: an empty name takes (1 +
        // 0 + 1) & ~1 = 2 bytes and a 3-byte name 4, so with an empty name the size starts at pos
        // + 8.
        const size_t sizePos = pos + 6 + ((1 + nameLen + 1) & ~size_t(1));
        const uint32_t n = uint32_t(joined[sizePos]) << 24 | uint32_t(joined[sizePos + 1]) << 16 |
                           uint32_t(joined[sizePos + 2]) << 8 | joined[sizePos + 3];
        // Data is padded to even, so a 301-byte resource moves on 4 + 301 + 1 = 306 bytes past
        // sizePos.
        pos = sizePos + 4 + n + (n & 1);
    }
    return ids;
}

std::vector<uint8_t> Markers(const TBytes& jpeg)
{
    std::vector<uint8_t> out;
    for (const TSeg& s : Head(jpeg))
        out.push_back(s.Marker);
    return out;
}

TBytes Rest(const TBytes& jpeg)
{
    TBytes rest;
    Head(jpeg, &rest);
    return rest;
}

} // namespace

TEST(JpegSegments, Iptc_PlacementFollowsTheApplicationSegments)
{
    struct TCase
    {
        const char* Name;
        std::vector<TSeg> Source;
        std::vector<uint8_t> Expected; // markers of the result
    };
    // The new APP13 takes the place of the first IPTC APP13; without one it goes after the leading
    // APP0 to APP12 segments, ahead of APP14 and COM, which with none of them means right after
    // SOI; a second IPTC APP13 is dropped, while an Adobe_CM APP13 stays beside the new one.
    const std::vector<TCase> cases = {
        {"after Exif APP1", {{0xE0, Jfif()}, {0xE1, ExifPayload(1)}}, {0xE0, 0xE1, 0xED}},
        {"where the old APP13 stood",
         {{0xE0, Jfif()}, {0xED, Photoshop({Resource(0x404, Datasets("old"))})}, {0xE2, Icc(1, 1)}},
         {0xE0, 0xED, 0xE2}},
        {"after the run of APPn before APP14",
         {{0xE0, Jfif()}, {0xE1, ExifPayload(1)}, {0xEE, B("Adobe....")}},
         {0xE0, 0xE1, 0xED, 0xEE}},
        {"after a comment-free APP0 only", {{0xE0, Jfif()}, {0xFE, B("comment")}}, {0xE0, 0xED, 0xFE}},
        {"two APP13 with IPTC become one",
         {{0xE0, Jfif()},
          {0xED, Photoshop({Resource(0x404, Datasets("a"))})},
          {0xE1, Xmp()},
          {0xED, Photoshop({Resource(0x404, Datasets("b"))})}},
         {0xE0, 0xED, 0xE1}},
        {"an Adobe_CM APP13 stays", {{0xE0, Jfif()}, {0xED, B("Adobe_CM\x01\x02")}}, {0xE0, 0xED, 0xED}},
        {"stripped file: right after SOI", {}, {0xED}},
        {"stripped file with a comment: after SOI", {{0xFE, B("comment")}}, {0xED, 0xFE}},
        {"only APP14: after SOI", {{0xEE, B("Adobe....")}}, {0xED, 0xEE}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The trailer after EOI is part of Rest, so it must survive the rewrite too.
        const TBytes source = Jpeg(c.Source, B("TRAILER"));
        TBytes target;
        TJpegRewriteRec rec;
        // rec.Error carries the reason when a rewrite is refused.
        ASSERT_TRUE(ReplaceJpegApp13(source, target, Keywords({"new"}), rec)) << rec.Error;
        EXPECT_EQ(Markers(target), c.Expected);
        EXPECT_EQ(ReadKeywords(target), std::vector<std::string>{"new"});
        EXPECT_EQ(Rest(target), Rest(source)); // tables, scan, EOI and trailer unchanged
    }
}

TEST(JpegSegments, Exif_PlacementAndOldBlockDropped)
{
    struct TCase
    {
        const char* Name;
        std::vector<TSeg> Source;
        std::vector<TSeg> Expected;
    };
    const TBytes fresh = ExifPayload(9);
    // With APP0 present the fresh block follows it directly, even ahead of an XMP APP1; without
    // APP0 it takes the first Exif APP1's place, stays behind a non-Exif APP1, or with no APP1 at
    // all goes right after SOI; every old Exif APP1 is dropped.
    const std::vector<TCase> cases = {
        {"after APP0, old Exif dropped",
         {{0xE0, Jfif()}, {0xE1, ExifPayload(1)}, {0xED, Photoshop({})}},
         {{0xE0, Jfif()}, {0xE1, fresh}, {0xED, Photoshop({})}}},
        {"after the XMP APP1", {{0xE1, Xmp()}, {0xE1, ExifPayload(1)}}, {{0xE1, Xmp()}, {0xE1, fresh}}},
        {"in place of the first APP1",
         {{0xE1, ExifPayload(1)}, {0xE2, Icc(1, 1)}},
         {{0xE1, fresh}, {0xE2, Icc(1, 1)}}},
        {"later Exif copies dropped",
         {{0xE0, Jfif()}, {0xE1, Xmp()}, {0xE1, ExifPayload(2)}},
         {{0xE0, Jfif()}, {0xE1, fresh}, {0xE1, Xmp()}}},
        // "Exif" without its two NULs is not the Exif block: kept.
        {"Exif text without NULs kept",
         {{0xE1, B("Exif-ish text")}},
         {{0xE1, B("Exif-ish text")}, {0xE1, fresh}}},
        {"stripped file: right after SOI", {}, {{0xE1, fresh}}},
        {"before an IPTC APP13 of a stripped file",
         {{0xED, Photoshop({Resource(0x404, Datasets("old"))})}, {0xE2, Icc(1, 1)}},
         {{0xE1, fresh}, {0xED, Photoshop({Resource(0x404, Datasets("old"))})}, {0xE2, Icc(1, 1)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes source = Jpeg(c.Source, B("after EOI"));
        TBytes target;
        TJpegRewriteRec rec;
        ASSERT_TRUE(ReplaceJpegExifPayload(source, target, fresh, rec)) << rec.Error;
        // Head compares payloads too, so this also checks that the fresh bytes are written
        // unchanged.
        EXPECT_EQ(Head(target), c.Expected);
        EXPECT_EQ(Rest(target), Rest(source));
    }
}

TEST(JpegSegments, RefusedSourcesAndPayloads)
{
    const TBytes good = Jpeg({{0xE0, Jfif()}});
    TBytes badMarker = good;
    // 0xFF 0x10 goes just before EOI, at the end of the entropy data, where it is neither a
    // stuffed zero nor a restart marker.
    badMarker.insert(badMarker.end() - 2, {0xFF, 0x10});
    // Ten bytes keep SOI, the APP0 marker and length, and 4 of the 14 JFIF payload bytes, so the
    // segment runs past the end.
    TBytes truncated(good.begin(), good.begin() + 10);
    // The scan right after SOI: there is no place before the image data for a new segment.
    const TBytes scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x03, 0x01, 0x12, 0x34, 0xFF, 0xD9};

    struct TCase
    {
        const char* Name;
        TBytes Source;
        size_t PayloadSize;
    };
    // Ten-byte payloads leave the source as the only reason to refuse; with the good source, a
    // 65534-byte Exif payload needs a length of 65536, one more than two bytes hold.
    const std::vector<TCase> cases = {
        {"scan right after SOI", scanFirst, 10},
        {"marker 0x10 in the scan", badMarker, 10},
        {"segment past the end", truncated, 10},
        {"payload of 65534 bytes", good, 65534},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes target;
        TJpegRewriteRec rec;
        TIPTCInfoList iptc;
        iptc.AddText(2, 120, std::string(c.PayloadSize, 'x'));
        EXPECT_FALSE(ReplaceJpegApp13(c.Source, target, iptc, rec));
        EXPECT_FALSE(rec.Error.empty());
        TBytes exif = ExifPayload(1);
        exif.resize(c.PayloadSize);
        // rec is reused here, and only the refusal is checked for the Exif call.
        EXPECT_FALSE(ReplaceJpegExifPayload(c.Source, target, exif, rec));
    }
    // The largest payload that fits is taken.
    TBytes target;
    TJpegRewriteRec rec;
    TBytes exif = ExifPayload(1);
    // 65533 + 2 = 65535, the largest value the length field holds.
    exif.resize(65533);
    ASSERT_TRUE(ReplaceJpegExifPayload(good, target, exif, rec));
    // Index 1 is the new APP1 right after the JFIF APP0.
    EXPECT_EQ(Head(target)[1].Payload.size(), 65533u);
}

TEST(JpegSegments, FillBytesBeforeMarkersAreKept)
{
    // Any marker may be preceded by 0xFF fill bytes, EOI included.
    TBytes source = Jpeg({{0xE0, Jfif()}});
    // DQT starts after SOI (2), the APP0 marker and length (4) and its 14-byte payload: offset 20,
    // where two fill bytes go.
    const size_t dqt = 2 + 4 + Jfif().size();
    source.insert(source.begin() + long(dqt), {0xFF, 0xFF});
    // One fill byte before EOI, so the file ends 0xFF 0xFF 0xD9.
    source.insert(source.end() - 2, 0xFF);
    TBytes target;
    TJpegRewriteRec rec;
    TIPTCInfoList iptc;
    iptc.AddText(2, 120, "caption");
    ASSERT_TRUE(ReplaceJpegApp13(source, target, iptc, rec)) << rec.Error;
    EXPECT_EQ(TBytes(target.end() - 3, target.end()), (TBytes{0xFF, 0xFF, 0xD9}));
    ASSERT_TRUE(ReplaceJpegExifPayload(source, target, ExifPayload(1), rec)) << rec.Error;
    EXPECT_EQ(TBytes(target.end() - 3, target.end()), (TBytes{0xFF, 0xFF, 0xD9}));
    // The two fill bytes and the DQT marker, four bytes from offset 20, must appear in the output
    // as one run.
    EXPECT_EQ(std::search(target.begin(), target.end(), source.begin() + long(dqt),
                          source.begin() + long(dqt) + 4) -
                      target.begin() >
                  0,
              true);
}

TEST(JpegSegments, Iptc_OtherPhotoshopResourcesKeptDigestDropped)
{
    const TBytes resolution = Resource(0x03ED, TBytes(16, 7));
    const TBytes thumbnail = Resource(0x040C, TBytes(301, 9)); // odd size: padded
    const TBytes digest = Resource(0x0425, TBytes(16, 3));
    const TBytes source =
        Jpeg({{0xE0, Jfif()},
              {0xED, Photoshop({resolution, Resource(0x0404, Datasets("old")), thumbnail, digest})},
              {0xE2, Icc(1, 1)}});
    TBytes target;
    TJpegRewriteRec rec;
    ASSERT_TRUE(ReplaceJpegApp13(source, target, Keywords({"one", "two"}), rec)) << rec.Error;
    EXPECT_EQ(Markers(target), (std::vector<uint8_t>{0xE0, 0xED, 0xE2}));
    // 0x0404 moves to the front, the other resources keep their order and 0x0425 is dropped.
    EXPECT_EQ(ResourceIds(target), (std::vector<uint16_t>{0x0404, 0x03ED, 0x040C}));
    EXPECT_EQ(ReadKeywords(target), (std::vector<std::string>{"one", "two"}));
    const TBytes payload = Head(target)[1].Payload;
    // The odd-sized thumbnail, pad byte included, is copied whole.
    EXPECT_NE(std::search(payload.begin(), payload.end(), thumbnail.begin(), thumbnail.end()), payload.end());

    // An empty list drops only the IPTC: the other resources keep their APP13.
    ASSERT_TRUE(ReplaceJpegApp13(source, target, TIPTCInfoList(), rec));
    EXPECT_EQ(ResourceIds(target), (std::vector<uint16_t>{0x03ED, 0x040C}));
    EXPECT_TRUE(ReadKeywords(target).empty());
    // With nothing else in it the APP13 goes altogether.
    const TBytes onlyIptc = Jpeg({{0xE0, Jfif()}, {0xED, Photoshop({Resource(0x0404, Datasets("old"))})}});
    ASSERT_TRUE(ReplaceJpegApp13(onlyIptc, target, TIPTCInfoList(), rec));
    EXPECT_EQ(Markers(target), std::vector<uint8_t>{0xE0});
}

TEST(JpegSegments, Iptc_BlockOverSeveralSegmentsJoinedAndSplitAgain)
{
    // A 70000-byte preview resource forces the block over two segments, as Photoshop writes it.
    TBytes resources = Photoshop({Resource(0x0404, Datasets("old")), Resource(0x040C, TBytes(70000, 5))});
    // Each segment's payload starts with the 14-byte header: the first holds 60000 bytes of the
    // 70046-byte block, the second the header plus the remaining 10046.
    const TBytes header(resources.begin(), resources.begin() + 14);
    TBytes first(resources.begin(), resources.begin() + 60000);
    TBytes second = header;
    second.insert(second.end(), resources.begin() + 60000, resources.end());
    const TBytes source = Jpeg({{0xE0, Jfif()}, {0xED, first}, {0xED, second}});
    // The reader joins both segments before parsing, giving the one old caption.
    ASSERT_EQ(ReadKeywords(source).size(), 1u);

    TBytes target;
    TJpegRewriteRec rec;
    ASSERT_TRUE(ReplaceJpegApp13(source, target, Keywords({"k"}), rec)) << rec.Error;
    EXPECT_EQ(Markers(target), (std::vector<uint8_t>{0xE0, 0xED, 0xED}));
    EXPECT_EQ(ResourceIds(target), (std::vector<uint16_t>{0x0404, 0x040C}));
    EXPECT_EQ(ReadKeywords(target), std::vector<std::string>{"k"});
    for (const TSeg& s : Head(target))
        EXPECT_LE(s.Payload.size(), TMarkerList::MaxPayload);
}

TEST(JpegSegments, MpfOffsetsFollowTheSizeChange)
{
    // MPF APP2 with two entries (big-endian): the main image at 0, the preview after EOI.
    const TBytes preview = {0xFF, 0xD8, 0xFF, 0xD9};
    auto mpf = [](uint32_t previewOffset) {
        TBytes p = B(std::string("MPF") + '\0');
        const TBytes header = {'M', 'M', 0, 42, 0,  0, 0, 8, 0,  1, 0xB0, 0x02, 0,
                               7,   0,   0, 0,  32, 0, 0, 0, 26, 0, 0,    0,    0};
        p.insert(p.end(), header.begin(), header.end());
        // two 16-byte entries: attribute, size, offset, dependents
        const TBytes e1 = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        TBytes e2 = {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
        e2[8] = uint8_t(previewOffset >> 24), e2[9] = uint8_t(previewOffset >> 16);
        e2[10] = uint8_t(previewOffset >> 8), e2[11] = uint8_t(previewOffset);
        p.insert(p.end(), e1.begin(), e1.end());
        p.insert(p.end(), e2.begin(), e2.end());
        return p;
    };
    const std::vector<TSeg> segs = {{0xE1, ExifPayload(1)}, {0xE2, mpf(0)}};
    TBytes probe = Jpeg(segs, preview);
    // mpHeader = 2 (SOI) + 4 (APP1 marker and length) + 17 (Exif payload) + 4 (APP2 marker and
    // length) + 4 ("MPF" and NUL) = 31, where the MPF offsets count from; the probe already has
    // the final size because the offset field has a fixed width.
    const size_t mpHeader = 2 + 4 + ExifPayload(1).size() + 4 + 4;
    const uint32_t offset = uint32_t(probe.size() - preview.size() - mpHeader);
    const TBytes source = Jpeg({{0xE1, ExifPayload(1)}, {0xE2, mpf(offset)}}, preview);

    auto previewAt = [&](const TBytes& jpeg) -> TBytes {
        const std::vector<TSeg> head = Head(jpeg);
        size_t pos = 2, header = 0;
        for (const TSeg& s : head) {
            // header is where the MPF data starts, past the marker, the length and the four bytes
            // of "MPF" and NUL.
            if (s.Marker == 0xE2)
                header = pos + 8;
            pos += 4 + s.Payload.size();
        }
        const TBytes& p = jpeg;
        // Skips the 26 header bytes written by mpf, the first 16-byte entry and the second entry's
        // first 8 bytes, landing on the offset held in e2[8..11].
        const size_t field = header + 8 + 2 + 12 + 4 + 16 + 8;
        const uint32_t off = uint32_t(p[field]) << 24 | uint32_t(p[field + 1]) << 16 |
                             uint32_t(p[field + 2]) << 8 | p[field + 3];
        // An offset pointing past the file gives an empty result, which fails the comparison.
        if (header + off + 4 > jpeg.size())
            return {};
        return TBytes(jpeg.begin() + long(header + off), jpeg.begin() + long(header + off + 4));
    };
    ASSERT_EQ(previewAt(source), preview);

    TBytes target;
    TJpegRewriteRec rec;
    // The new APP13 goes after the MPF APP2, in front of the main image's tables.
    ASSERT_TRUE(ReplaceJpegApp13(source, target, Keywords({"mpf"}), rec)) << rec.Error;
    EXPECT_EQ(Markers(target), (std::vector<uint8_t>{0xE1, 0xE2, 0xED}));
    // The new APP13 lies after the MPF segment and before the preview, so the preview's offset
    // must have grown by the APP13's size.
    EXPECT_EQ(previewAt(target), preview);
    // A larger Exif block before the MPF segment moves nothing that the offsets count over.
    TBytes bigExif = ExifPayload(2);
    bigExif.resize(500);
    TBytes again;
    ASSERT_TRUE(ReplaceJpegExifPayload(target, again, bigExif, rec));
    EXPECT_EQ(previewAt(again), preview);
    // Removing the APP13 again (empty list) moves the preview back by as much.
    TBytes back;
    ASSERT_TRUE(ReplaceJpegApp13(again, back, TIPTCInfoList(), rec));
    EXPECT_EQ(previewAt(back), preview);
}

TEST(JpegSegments, RebuildKeepsOnlyWhatDescribesThePixels)
{
    const std::vector<TSeg> segs = {
        {0xE0, Jfif()},        {0xE1, ExifPayload(1)},   {0xE1, Xmp()},
        {0xE2, Icc(2, 2)},     {0xE2, Icc(1, 2)},        {0xEC, B("Ducky...")},
        {0xED, Photoshop({})}, {0xEE, B("Adobe\0\x64")}, {0xFE, B("a comment")},
    };
    const TBytes source = Jpeg(segs, B("trailer bytes"));
    TBytes target;
    TJpegRewriteRec rec;
    ASSERT_TRUE(RebuildJpegSegments(source, target, TMarkerList(), rec)) << rec.Error;
    // Only APP0, the ICC chunks in chunk order and APP14 survive; Exif, XMP, APP12, APP13 and COM
    // are dropped.
    const std::vector<TSeg> expected = {
        {0xE0, Jfif()}, {0xE2, Icc(1, 2)}, {0xE2, Icc(2, 2)}, {0xEE, B("Adobe\0\x64")}};
    EXPECT_EQ(Head(target), expected);
    TBytes rest = Rest(source);
    rest.resize(rest.size() - 13); // the trailer belongs to nothing once the metadata is gone
    EXPECT_EQ(Rest(target), rest);

    // The record's markers are written sorted; its own ICC chunks give way to the file's.
    TMarkerList markers;
    markers.Add(0xFE, B("new comment"));
    markers.Add(0xE1, Xmp());
    markers.Add(0xE2, Icc(1, 1));
    markers.Add(0xE1, ExifPayload(5));
    ASSERT_TRUE(RebuildJpegSegments(source, target, markers, rec));
    // The file's two ICC chunks stand; of the two APP1s the record's Exif comes first though the
    // XMP was added before it, and the new comment ends the head.
    EXPECT_EQ(Markers(target), (std::vector<uint8_t>{0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xEE, 0xFE}));
    EXPECT_EQ(Head(target)[1].Payload, ExifPayload(5));

    // SOI, an APP0 and EOI with no scan: refused.
    TBytes noScan = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xD9};
    EXPECT_FALSE(RebuildJpegSegments(noScan, target, TMarkerList(), rec));
}

TEST(JpegSegments, MarkerListIptcRefreshKeepsResources)
{
    TMarkerList markers;
    markers.Add(0xE1, ExifPayload(1));
    // The APP13 keeps its index; the 0x03ED resource stays behind the IPTC and 0x0425 goes, as in
    // the file rewrite.
    markers.Add(0xED, Photoshop({Resource(0x03ED, TBytes(16, 7)), Resource(0x0404, Datasets("old")),
                                 Resource(0x0425, TBytes(16, 3))}));
    markers.Add(0xE2, Icc(1, 1));
    TJpegRewriteRec rec;
    ASSERT_TRUE(ReplaceIptcMarkers(markers, Keywords({"fresh"}), rec));
    ASSERT_EQ(markers.Count(), 3);
    EXPECT_EQ(markers.GetType(1), 0xED);
    // The first two markers are framed as a JPEG so ResourceIds and ReadKeywords can read them.
    TBytes jpeg =
        Jpeg({{markers.GetType(0), TBytes(markers.GetPayload(0).begin(), markers.GetPayload(0).end())},
              {markers.GetType(1), TBytes(markers.GetPayload(1).begin(), markers.GetPayload(1).end())}});
    EXPECT_EQ(ResourceIds(jpeg), (std::vector<uint16_t>{0x0404, 0x03ED}));
    EXPECT_EQ(ReadKeywords(jpeg), std::vector<std::string>{"fresh"});

    // Too large: refused, list unchanged.
    TIPTCInfoList huge;
    huge.AddText(2, 120, std::string(70000, 'x'));
    const TBytes before(markers.GetPayload(1).begin(), markers.GetPayload(1).end());
    EXPECT_FALSE(ReplaceIptcMarkers(markers, huge, rec));
    EXPECT_EQ(TBytes(markers.GetPayload(1).begin(), markers.GetPayload(1).end()), before);

    // A list without IPTC gets the new APP13 at the end.
    TMarkerList plain;
    plain.Add(0xFE, B("comment"));
    ASSERT_TRUE(ReplaceIptcMarkers(plain, Keywords({"k"}), rec));
    ASSERT_EQ(plain.Count(), 2);
    EXPECT_EQ(plain.GetType(1), 0xED);
}

TEST(JpegSegments, ProgressRunsUpToOneHundred)
{
    const TBytes source = Jpeg({{0xE0, Jfif()}, {0xE1, ExifPayload(1)}}, TBytes(1000, 0x11));
    std::vector<int> seen;
    TJpegRewriteRec rec;
    // Each reported percentage is recorded; they must never decrease and must end at 100.
    rec.Progress = [&seen](int percent) { seen.push_back(percent); };
    TBytes target;
    ASSERT_TRUE(ReplaceJpegApp13(source, target, Keywords({"p"}), rec));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}
