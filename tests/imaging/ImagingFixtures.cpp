/*
 * Builds test image bytes in memory. EncodeJpeg makes a solid-colour JPEG with TurboJPEG, and
 * BuildJpeg puts chosen segments in front of that JPEG's frame. Payload builders make JFIF, XMP
 * and Photoshop blocks. The TEntry helpers make typed values that BuildTiff lays into a chain of
 * little-endian IFDs, placing each value inline or in a data area after its IFD. ExifWithThumbnail
 * joins these into IFD0 plus an optional thumbnail IFD wrapped as an Exif payload. TIFF numbers
 * are written little-endian to match the "II" header, while JPEG segment lengths, JFIF densities
 * and Photoshop sizes are big-endian.
 */
#include "ImagingFixtures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <turbojpeg.h>

namespace imgfix {

namespace {

// Little-endian, matching BuildTiff's "II" header; b must already hold at + 2 bytes.
void Put16(TBytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Low byte first: 0x01020304 is written as 04 03 02 01; b must already hold at + 4 bytes.
void Put32(TBytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

TBytes Le32(uint32_t v)
{
    TBytes b(4);
    Put32(b, 0, v);
    return b;
}

} // namespace

TBytes Text(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

void Append(TBytes& out, const TBytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

TBytes EncodeJpeg(int width, int height, QRgb color, int quality, int subsampling, int flags)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = uint8_t(qRed(color));
        rgb[i + 1] = uint8_t(qGreen(color));
        rgb[i + 2] = uint8_t(qBlue(color));
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets TurboJPEG take the row length from the width; tjCompress2 allocates the
    // output buffer, which is released below on both success and failure.
    const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, subsampling,
                               quality, flags);
    TBytes out;
    if (rc == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    // An empty result means compression failed, so it throws instead of handing a test an empty
    // stream.
    if (out.empty())
        throw std::runtime_error("tjCompress2 failed");
    return out;
}

TBytes BuildJpeg(const TBytes& base, const std::vector<TSegment>& segments)
{
    TBytes out{0xFF, 0xD8};
    for (const TSegment& s : segments) {
        // The segment length counts its own two bytes but not the marker: a 14-byte payload is
        // written as 00 10.
        const size_t length = s.Payload.size() + 2;
        out.insert(out.end(), {0xFF, s.Marker, uint8_t(length >> 8), uint8_t(length)});
        Append(out, s.Payload);
    }
    // Skips the base's own APPn (E0 to EF) and COM (FE) segments right after its SOI; for a base
    // starting FF D8 FF E0 00 10, pos jumps from 2 to 2 + 2 + 16 = 20. The pos + 4 check keeps the
    // length read inside the base.
    size_t pos = 2;
    while (pos + 4 <= base.size() && base[pos] == 0xFF &&
           ((base[pos + 1] >= 0xE0 && base[pos + 1] <= 0xEF) || base[pos + 1] == 0xFE))
        pos += 2 + (size_t(base[pos + 2]) << 8 | base[pos + 3]);
    out.insert(out.end(), base.begin() + long(pos), base.end());
    return out;
}

TBytes JfifPayload(uint8_t unit, uint16_t xDensity, uint16_t yDensity)
{
    TBytes p = Text(std::string("JFIF\0", 5));
    // JFIF version 1.02, the unit byte, big-endian X and Y densities, then a zero thumbnail width
    // and height.
    Append(p, {1, 2, unit, uint8_t(xDensity >> 8), uint8_t(xDensity), uint8_t(yDensity >> 8),
               uint8_t(yDensity), 0, 0});
    return p;
}

TBytes XmpPayload(const std::string& packet)
{
    // The identifier with its NUL is 29 bytes, the packet offset that FindXmpPacket reports in the
    // tests.
    TBytes p = Text(std::string("http://ns.adobe.com/xap/1.0/") + '\0');
    Append(p, Text(packet));
    return p;
}

TBytes Photoshop(const std::vector<std::pair<int, std::string>>& datasets)
{
    TBytes data;
    for (const auto& [dataset, text] : datasets) {
        // Each dataset is 0x1C, record 2, the dataset number and a big-endian 16-bit length,
        // followed by the text; texts of 65536 bytes or more do not fit that length.
        data.insert(data.end(), {0x1C, 2, uint8_t(dataset), uint8_t(text.size() >> 8), uint8_t(text.size())});
        Append(data, Text(text));
    }
    TBytes p = Text(std::string("Photoshop 3.0\0", 14));
    Append(p, Text("8BIM"));
    // Without datasets the collected data is replaced by four bytes under another resource id, so
    // the block holds no IPTC at all.
    if (datasets.empty()) {
        data = {0, 0, 0, 1}; // a resource that is not IPTC
        p.insert(p.end(), {0x04, 0x25});
    } else {
        p.insert(p.end(), {0x04, 0x04});
    }
    // Two zero bytes form the resource's empty, even-padded name, followed by the 32-bit
    // big-endian data size.
    p.insert(p.end(), {0, 0});
    const uint32_t size = uint32_t(data.size());
    p.insert(p.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    Append(p, data);
    // Pads the whole block to even length.
    if (p.size() % 2)
        p.push_back(0);
    return p;
}

TEntry Short(uint16_t tag, uint16_t value)
{
    // One SHORT of two bytes, which BuildTiff always stores inline in the entry.
    return {tag, 3, 1, {uint8_t(value), uint8_t(value >> 8)}};
}

TEntry Long(uint16_t tag, uint32_t value)
{
    return {tag, 4, 1, Le32(value)};
}

// Eight bytes, numerator then denominator, so BuildTiff always moves a rational to the data area.
TEntry Rational(uint16_t tag, uint32_t num, uint32_t den)
{
    TBytes v = Le32(num);
    Append(v, Le32(den));
    return {tag, 5, 1, v};
}

// The count includes the terminating NUL: "ab" gives count 3 and stays inline, while an
// 8-character text gives 9 bytes and goes out of line.
TEntry Ascii(uint16_t tag, const std::string& text)
{
    TBytes v = Text(text);
    v.push_back(0);
    return {tag, 2, uint32_t(v.size()), v};
}

TBytes BuildTiff(const std::vector<TIfd>& ifds)
{
    TBytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
    for (size_t i = 0; i < ifds.size(); ++i) {
        const TIfd& ifd = ifds[i];
        const size_t start = out.size();
        const size_t n = ifd.Entries.size();
        // The IFD is a 2-byte count, 12 bytes per entry and a 4-byte next offset; the first IFD at
        // 8 with 3 entries has its data area at 8 + 2 + 36 + 4 = 50.
        size_t data = start + 2 + 12 * n + 4;
        size_t dataSize = 0;
        for (const TEntry& e : ifd.Entries)
            if (e.Value.size() > 4)
                dataSize += e.Value.size() + (e.Value.size() % 2);
        // Every value's position is known before anything is written, so the blob's offset can be
        // put into entries that come before it.
        const size_t blobAt = data + dataSize;
        out.resize(blobAt + ifd.Blob.size());
        Put16(out, start, uint16_t(n));
        for (size_t k = 0; k < n; ++k) {
            TEntry e = ifd.Entries[k];
            // Only empty-valued offset or length entries are replaced by a LONG holding the blob's
            // offset or size; entries given explicit values are kept as they are.
            if ((e.Tag == 513 || e.Tag == 273) && e.Value.empty())
                e = Long(e.Tag, uint32_t(blobAt));
            if ((e.Tag == 514 || e.Tag == 279) && e.Value.empty())
                e = Long(e.Tag, uint32_t(ifd.Blob.size()));
            const size_t at = start + 2 + 12 * k;
            Put16(out, at, e.Tag);
            Put16(out, at + 2, e.Type);
            Put32(out, at + 4, e.Count);
            // Values of up to 4 bytes are copied left-justified into the entry's value field;
            // larger ones are written to the data area at an even offset, and the entry holds that
            // offset.
            if (e.Value.size() <= 4) {
                std::copy(e.Value.begin(), e.Value.end(), out.begin() + long(at + 8));
            } else {
                Put32(out, at + 8, uint32_t(data));
                std::memcpy(&out[data], e.Value.data(), e.Value.size());
                data += e.Value.size() + (e.Value.size() % 2);
            }
        }
        std::copy(ifd.Blob.begin(), ifd.Blob.end(), out.begin() + long(blobAt));
        if (out.size() % 2)
            out.push_back(0);
        // Each IFD except the last points to the current end of out, where the next iteration
        // starts writing its IFD; the padding above keeps that offset even, and the last IFD gets
        // 0 to end the chain.
        Put32(out, start + 2 + 12 * n, i + 1 < ifds.size() ? uint32_t(out.size()) : 0);
    }
    return out;
}

TBytes ExifPayload(const TBytes& tiff)
{
    TBytes p = Text(std::string("Exif\0\0", 6));
    Append(p, tiff);
    return p;
}

TBytes ExifWithThumbnail(int thumbWidth, int thumbHeight, uint32_t xres, int orientation)
{
    std::vector<TIfd> ifds;
    // IFD0 always carries the orientation entry, including the default 1, along with equal X and Y
    // resolutions.
    ifds.push_back({{Ascii(271, "Quillcam"), Short(274, uint16_t(orientation)), Rational(282, xres, 1),
                     Rational(283, xres, 1), Short(296, 2)},
                    {}});
    if (thumbWidth > 0) {
        TIfd thumb;
        // The last two entries are left empty so BuildTiff fills in the offset and size of the
        // thumbnail, a white JPEG.
        thumb.Entries = {Short(259, 6), TEntry{513, 4, 1, {}}, TEntry{514, 4, 1, {}}};
        thumb.Blob = EncodeJpeg(thumbWidth, thumbHeight, qRgb(255, 255, 255));
        ifds.push_back(thumb);
    }
    return ExifPayload(BuildTiff(ifds));
}

} // namespace imgfix
