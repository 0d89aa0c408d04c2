#include "imaging/LibraryFormatHeaders.h"

#include "imaging/DicomTags.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "metadata/ByteReader.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint64_t PcxHeaderSize = 128;
constexpr uint32_t DcxMagic = 987654321;
// The page table has 1024 slots; a zero slot ends it early. With every slot used there is no room
// for the zero and the first page follows the table: such a file has 1024 pages (ImageMagick reads
// them all).
constexpr int DcxMaxPages = 1024;
// Larger sides are no photograph: the header is damaged or hostile.
constexpr uint32_t MaxSide = 300000;
// Photoshop's own limit for a PSD (a PSB, which we do not read, allows 300000); the decoder refuses
// larger sides as a damaged header.
constexpr uint32_t MaxPsdSide = 30000;
// Resources beyond this are thumbnails and profiles; the resolution comes first in every file seen.
constexpr uint32_t MaxPsdResources = 1 << 20;
// What a record holds when the format names no resolution.
constexpr int DefaultDpi = 300;

bool SoundSize(uint64_t width, uint64_t height, uint32_t maxSide = MaxSide)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide;
}

void SetFacts(TImageIO& io, uint32_t width, uint32_t height, int bits, int samples, int dpi)
{
    io.SetImageSize(int(width), int(height));
    io.Format.BitsPerSample = bits;
    io.Format.SamplesPerPixel = samples;
    io.Params.SetDpiX(dpi > 0 ? dpi : DefaultDpi);
    io.Params.SetDpiY(dpi > 0 ? dpi : DefaultDpi);
}

bool ReadPcx(TImageIO& io, TImageSource& source, uint64_t offset)
{
    const std::vector<uint8_t> bytes = source.Read(offset, PcxHeaderSize);
    const TByteReader h(bytes, TByteOrder::LittleEndian);
    if (h.Size() < PcxHeaderSize || *h.U8(0) != 0x0A)
        return false;
    const int xMin = *h.U16(4), yMin = *h.U16(6), xMax = *h.U16(8), yMax = *h.U16(10);
    const uint8_t bits = *h.U8(3), planes = *h.U8(65);
    // What the format allows and the decoder takes; a DCX page's header is seen only here.
    if (xMax < xMin || yMax < yMin || planes == 0 || planes > 4 || *h.U16(66) == 0)
        return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return false;
    io.Format.PCX_VERSION = *h.U8(1);
    io.Format.PCX_COMPRESSION = *h.U8(2) == 1 ? 1 : 0;
    SetFacts(io, uint32_t(xMax - xMin + 1), uint32_t(yMax - yMin + 1), bits, planes, *h.U16(12));
    return true;
}

bool ReadDcx(TImageIO& io, TImageSource& source)
{
    const std::vector<uint8_t> bytes = source.Read(0, 4 + 4 * DcxMaxPages);
    const TByteReader h(bytes, TByteOrder::LittleEndian);
    if (h.U32(0) != DcxMagic)
        return false;
    std::vector<uint32_t> pages;
    for (int i = 0; i < DcxMaxPages; ++i) {
        const auto offset = h.U32(4 + 4 * uint64_t(i));
        // A page past the end ends the table: the pages before it are still read.
        if (!offset || *offset == 0 || *offset >= source.Size())
            break;
        pages.push_back(*offset);
    }
    if (pages.empty())
        return false;
    io.Format.IMAGECOUNT = int(pages.size());
    io.Params.IMAGEINDEX = std::clamp(io.Params.IMAGEINDEX, 0, int(pages.size()) - 1);
    return ReadPcx(io, source, pages[size_t(io.Params.IMAGEINDEX)]);
}

// Resolution of the image resource 0x03ED: horizontal resolution as 16.16 fixed point, then its
// unit (1 per inch, 2 per centimetre).
int PsdDpi(const TByteReader& r, uint64_t pos, uint64_t end)
{
    while (pos + 12 <= end && r.Matches(pos, "8BIM")) {
        const auto id = r.U16(pos + 4);
        const auto nameLength = r.U8(pos + 6);
        if (!id || !nameLength)
            return 0;
        const uint64_t name = (uint64_t(*nameLength) + 2) & ~uint64_t(1); // with its length byte, even
        const auto size = r.U32(pos + 6 + name);
        if (!size)
            return 0;
        const uint64_t data = pos + 6 + name + 4;
        if (*id == 0x03ED && *size >= 16) {
            const auto fixed = r.U32(data);
            const auto unit = r.U16(data + 4);
            if (!fixed || !unit)
                return 0;
            const double perUnit = *fixed / 65536.0;
            return RoundToEven(*unit == 2 ? perUnit * 2.54 : perUnit);
        }
        pos = data + ((uint64_t(*size) + 1) & ~uint64_t(1));
    }
    return 0;
}

bool ReadPsd(TImageIO& io, TImageSource& source)
{
    const std::vector<uint8_t> head = source.Read(0, 30);
    const TByteReader r(head, TByteOrder::BigEndian);
    if (!r.Matches(0, "8BPS") || r.U16(4) != 1 || !r.U32(26))
        return false;
    const uint16_t channels = *r.U16(12), depth = *r.U16(22);
    const uint32_t height = *r.U32(14), width = *r.U32(18);
    if (!SoundSize(width, height, MaxPsdSide) || channels == 0 || channels > 56)
        return false;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return false;
    // The colour table, then the image resources, then the layer section: read only the parts
    // looked at, a browser reads every file of a folder.
    const uint64_t resources = 30 + uint64_t(*r.U32(26));
    const std::vector<uint8_t> sizeBytes = source.Read(resources, 4);
    const auto resourcesSize = TByteReader(sizeBytes, TByteOrder::BigEndian).U32(0);
    int dpi = 0;
    if (resourcesSize) {
        const std::vector<uint8_t> block =
            source.Read(resources + 4, std::min<uint32_t>(*resourcesSize, MaxPsdResources));
        dpi = PsdDpi(TByteReader(block, TByteOrder::BigEndian), 0, block.size());
        // The layer section's size, the layer information's size, then the layer count (negative
        // when the first alpha channel holds the merged image's transparency).
        const std::vector<uint8_t> layerBytes = source.Read(resources + 4 + *resourcesSize, 10);
        const TByteReader layers(layerBytes, TByteOrder::BigEndian);
        const auto layerInfoSize = layers.U32(4);
        const auto count = layers.S16(8);
        io.Format.PSD_LOADLAYERS = layerInfoSize && *layerInfoSize >= 2 && count && *count != 0;
    }
    SetFacts(io, width, height, depth, channels, dpi);
    return true;
}

bool ReadDicom(TImageIO& io, TImageSource& source, const TDicomBudget& budget)
{
    TDicomHeader header;
    if (!ReadDicomHeader(source, header, budget))
        return false;
    // The picture's size comes late in a header whose walk ran out of time: the file is not
    // damaged, only beyond what is read here.
    if (header.OverBudget && (header.Rows == 0 || header.Columns == 0)) {
        io.ReaderReason = "its DICOM header holds more elements than can be read in " +
                          std::to_string(budget.Time.count()) + " ms (" + std::to_string(header.Elements) +
                          " read before the picture's size)";
        io.ReaderLimit = true;
        return false;
    }
    io.Format.DICOM_TAGS = header.Tags;
    io.Format.IMAGECOUNT = header.Frames;
    if (!SoundSize(uint32_t(header.Columns), uint32_t(header.Rows)))
        return false;
    SetFacts(io, uint32_t(header.Columns), uint32_t(header.Rows),
             header.BitsStored > 0 ? header.BitsStored : header.BitsAllocated, header.SamplesPerPixel, 0);
    return true;
}

} // namespace

bool ReadLibraryFormatHeader(TImageIO& io, TImageSource& source, const TDicomBudget& budget)
{
    switch (io.Params.FILETYPE) {
    case FormatPcx:
        return ReadPcx(io, source, 0);
    case FormatDcx:
        return ReadDcx(io, source);
    case FormatPsd:
        return ReadPsd(io, source);
    case FormatDicom:
        return ReadDicom(io, source, budget);
    default:
        return false;
    }
}
