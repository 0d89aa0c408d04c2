// Parameters-only reads of JPEG files, as the browser and the search make them, in one run over two sets:
// 2,000 generated camera-like JPEGs (set 0) and the JPEGs of the sample corpus (set 1). Per set:
//   BM_Floor       open, read the marker segments up to SOS with pread, close: what the disk allows;
//   BM_ReadReused  TImageIO::ReadParamsFromFile with one object for all files;
//   BM_ReadFresh   the same with a new object per file (the browser's workers);
//   BM_ReadWithoutQt  the same read without Qt (TParamsReader), one reader for all files: the loop of
//                  metadump --count, which adds only its process start;
//   BM_Exiv2       exiv2's readMetadata, the yardstick;
//   BM_MetadumpCount  metadump --count over the set as its own process (start and exit included), each
//                  iteration against a floor pass over the same files made just before it, both by the
//                  processor time they take (on a loaded machine the wall clock measures the others):
//                  of_floor is metadump's rate as a share of the floor's.
// Compare items_per_second: Reused and Fresh should reach 0.9 of Floor; of_floor should reach 0.7.
// BM_PairRead reads the same camera metadata from 500 JPEGs (set 2) and from 500 TIFF files (set 3).
//
// The generated files carry what a camera writes before the image data: an Exif APP1 with IFD0, Exif,
// GPS and interoperability directories, a maker note with its own directory and a 160 x 120 thumbnail,
// an ICC profile, an IPTC APP13, on every third file an XMP APP1, then the tables, the frame header and
// the start of a scan. The scan runs on as a sparse hole to a size of 2 to 8 MB and ends with EOI: a
// parameters-only read never looks past SOS, and 2,000 real scans would take 10 GB of disk.
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "imaging/ParamsRead.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int GeneratedCount = 2000;
// Sets 2 and 3: the same camera metadata in a JPEG's Exif APP1 and as a TIFF file's own directories.
constexpr int PairJpegs = 2, PairTiffs = 3;
constexpr int PairCount = 500;

// --- A TIFF block written directory by directory, in either byte order ---------------------------------

class TTiffBlock
{
public:
    explicit TTiffBlock(bool bigEndian) : big_(bigEndian)
    {
        Put(bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'});
        Put(U16(42));
        Put(U32(8));
    }

    struct TEntry
    {
        uint16_t Tag, Type;
        uint32_t Count;
        Bytes Value;
    };

    Bytes U16(uint16_t v) const
    {
        return big_ ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    }
    Bytes U32(uint32_t v) const
    {
        return big_ ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                    : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    TEntry Short(uint16_t tag, uint16_t v) const { return {tag, 3, 1, U16(v)}; }
    TEntry Long(uint16_t tag, uint32_t v) const { return {tag, 4, 1, U32(v)}; }
    TEntry Ascii(uint16_t tag, const std::string& s) const
    {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return {tag, 2, uint32_t(b.size()), b};
    }
    TEntry Undefined(uint16_t tag, Bytes b) const { return {tag, 7, uint32_t(b.size()), std::move(b)}; }
    TEntry Rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values) const
    {
        Bytes b;
        for (auto [n, d] : values) {
            const Bytes bn = U32(n), bd = U32(d);
            b.insert(b.end(), bn.begin(), bn.end());
            b.insert(b.end(), bd.begin(), bd.end());
        }
        return {tag, 5, uint32_t(values.size()), b};
    }

    // Appends a directory (entries sorted by tag) with its out-of-line values after it; gives its offset.
    // fields receives where each entry's value field lies, for pointers written later.
    uint32_t Directory(std::vector<TEntry> entries, std::map<uint16_t, size_t>* fields = nullptr)
    {
        std::sort(entries.begin(), entries.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
        const uint32_t at = uint32_t(bytes_.size());
        Put(U16(uint16_t(entries.size())));
        size_t values = at + 2 + 12 * entries.size() + 4;
        Bytes tail;
        for (const TEntry& e : entries) {
            Put(U16(e.Tag));
            Put(U16(e.Type));
            Put(U32(e.Count));
            if (fields)
                (*fields)[e.Tag] = bytes_.size();
            if (e.Value.size() <= 4) {
                Bytes field = e.Value;
                field.resize(4);
                Put(field);
            } else {
                Put(U32(uint32_t(values + tail.size())));
                tail.insert(tail.end(), e.Value.begin(), e.Value.end());
                if (tail.size() % 2)
                    tail.push_back(0);
            }
        }
        nextField_ = bytes_.size();
        Put(U32(0));
        Put(tail);
        return at;
    }
    // The last directory's next-directory pointer.
    size_t NextField() const { return nextField_; }
    void Patch(size_t at, uint32_t v)
    {
        const Bytes b = U32(v);
        std::copy(b.begin(), b.end(), bytes_.begin() + long(at));
    }
    size_t Size() const { return bytes_.size(); }
    void Put(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    const Bytes& Data() const { return bytes_; }

private:
    bool big_;
    Bytes bytes_;
    size_t nextField_ = 0;
};

Bytes Segment(uint8_t marker, const Bytes& payload)
{
    Bytes s{0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// A maker note as Nikon writes it: its own TIFF header, offsets counting from there.
Bytes MakerNote(int i, bool big)
{
    TTiffBlock note(big);
    std::vector<TTiffBlock::TEntry> entries;
    entries.push_back(note.Undefined(0x0001, {'0', '2', '1', '0'}));
    entries.push_back(note.Ascii(0x0002, "FINE"));
    entries.push_back(note.Ascii(0x0004, "NORMAL"));
    entries.push_back(note.Ascii(0x0005, "AUTO"));
    entries.push_back(note.Ascii(0x001D, std::to_string(3000000 + i)));
    for (uint16_t tag = 0x0080; tag < 0x00A0; ++tag) // settings, lens and colour data
        entries.push_back(note.Undefined(tag, Bytes(size_t(8 + (tag * 37 + i) % 120), uint8_t(tag + i))));
    entries.push_back(
        note.Undefined(0x0E00, Bytes(size_t(4000 + (i % 7) * 1500), uint8_t(i)))); // capture data
    note.Directory(std::move(entries));
    Bytes out{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
    out.insert(out.end(), note.Data().begin(), note.Data().end());
    return out;
}

Bytes Thumbnail(int i)
{
    const int w = 160, h = 120;
    Bytes rgb(size_t(w) * h * 3);
    for (size_t p = 0; p < rgb.size(); ++p)
        rgb[p] = uint8_t(p * 7 + size_t(i) * 13);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_422, 80, 0);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// The TIFF block of a camera's Exif APP1. As a TIFF file (image): IFD0 also describes a 16 x 16 RGB
// strip, stored at the end.
Bytes ExifTiff(int i, bool image)
{
    const bool big = i % 2 == 1;
    TTiffBlock t(big);
    const std::string date = "2024:0" + std::to_string(1 + i % 9) + ":1" + std::to_string(i % 10) + " 10:2" +
                             std::to_string(i % 10) + ":3" + std::to_string(i % 10);
    std::map<uint16_t, size_t> ifd0Fields, exifFields;
    std::vector<TTiffBlock::TEntry> ifd0{t.Ascii(271, "NIKON CORPORATION"),
                                         t.Ascii(272, "NIKON D" + std::to_string(700 + i % 50)),
                                         t.Short(274, uint16_t(1 + i % 8)),
                                         t.Rationals(282, {{300, 1}}),
                                         t.Rationals(283, {{300, 1}}),
                                         t.Short(296, 2),
                                         t.Ascii(305, "Ver.1.0" + std::to_string(i % 10)),
                                         t.Ascii(306, date),
                                         t.Ascii(315, "Photographer " + std::to_string(i % 40)),
                                         t.Ascii(33432, "Copyright " + std::to_string(2000 + i % 25)),
                                         t.Short(531, 2),
                                         t.Long(34665, 0),
                                         t.Long(34853, 0)};
    constexpr uint32_t Side = 16, StripBytes = Side * Side * 3;
    if (image) {
        Bytes bits;
        for (int sample = 0; sample < 3; ++sample) {
            const Bytes eight = t.U16(8);
            bits.insert(bits.end(), eight.begin(), eight.end());
        }
        for (const TTiffBlock::TEntry& e :
             {t.Long(256, Side), t.Long(257, Side), TTiffBlock::TEntry{258, 3, 3, bits}, t.Short(259, 1),
              t.Short(262, 2), t.Long(273, 0), t.Short(277, 3), t.Long(278, Side), t.Long(279, StripBytes)})
            ifd0.push_back(e);
    }
    t.Directory(std::move(ifd0), &ifd0Fields);
    const size_t ifd0Next = t.NextField();

    t.Patch(ifd0Fields[34665], uint32_t(t.Size()));
    t.Directory({t.Rationals(33434, {{1, uint32_t(60 + i % 500)}}),
                 t.Rationals(33437, {{uint32_t(28 + i % 60), 10}}),
                 t.Short(34850, 3),
                 t.Short(34855, uint16_t(100 + 100 * (i % 32))),
                 t.Undefined(36864, {'0', '2', '3', '0'}),
                 t.Ascii(36867, date),
                 t.Ascii(36868, date),
                 t.Undefined(37121, {1, 2, 3, 0}),
                 t.Rationals(37122, {{4, 1}}),
                 t.Rationals(37380, {{uint32_t(-(i % 6)), 3}}),
                 t.Rationals(37381, {{36, 10}}),
                 t.Short(37383, 5),
                 t.Short(37384, 0),
                 t.Short(37385, 16),
                 t.Rationals(37386, {{uint32_t(180 + i % 3000), 10}}),
                 t.Undefined(37500, MakerNote(i, big)),
                 t.Undefined(37510, Bytes(44, 0x20)),
                 t.Ascii(37520, "30"),
                 t.Ascii(37521, "30"),
                 t.Ascii(37522, "30"),
                 t.Undefined(40960, {'0', '1', '0', '0'}),
                 t.Short(40961, 1),
                 t.Long(40962, 6000),
                 t.Long(40963, 4000),
                 t.Long(40965, 0),
                 t.Short(41495, 2),
                 t.Undefined(41728, {3}),
                 t.Undefined(41729, {1}),
                 t.Short(41985, 0),
                 t.Short(41986, 0),
                 t.Short(41987, 0),
                 t.Rationals(41988, {{1, 1}}),
                 t.Short(41989, uint16_t(27 + i % 400)),
                 t.Short(41990, 0),
                 t.Short(41991, 0),
                 t.Short(41992, 0),
                 t.Short(41993, 0),
                 t.Short(41994, 0),
                 t.Short(41996, 0)},
                &exifFields);
    t.Patch(exifFields[40965], uint32_t(t.Size()));
    t.Directory({t.Ascii(1, "R98"), t.Undefined(2, {'0', '1', '0', '0'})});

    t.Patch(ifd0Fields[34853], uint32_t(t.Size()));
    t.Directory({t.Undefined(0, {2, 3, 0, 0}), t.Ascii(1, "N"),
                 t.Rationals(2, {{52, 1}, {uint32_t(i % 60), 1}, {1234, 100}}), t.Ascii(3, "E"),
                 t.Rationals(4, {{13, 1}, {24, 1}, {uint32_t(i % 6000), 100}}), t.Undefined(5, {0}),
                 t.Rationals(6, {{uint32_t(34000 + i), 1000}}), t.Rationals(7, {{10, 1}, {20, 1}, {30, 1}}),
                 t.Ascii(18, "WGS-84"), t.Ascii(29, "2024:05:01")});

    const Bytes thumbnail = Thumbnail(i);
    t.Patch(ifd0Next, uint32_t(t.Size()));
    std::map<uint16_t, size_t> ifd1Fields;
    t.Directory({t.Short(259, 6), t.Rationals(282, {{72, 1}}), t.Rationals(283, {{72, 1}}), t.Short(296, 2),
                 t.Long(513, 0), t.Long(514, uint32_t(thumbnail.size()))},
                &ifd1Fields);
    t.Patch(ifd1Fields[513], uint32_t(t.Size()));
    t.Put(thumbnail);
    if (image) {
        t.Patch(ifd0Fields[273], uint32_t(t.Size()));
        Bytes strip(StripBytes);
        for (size_t p = 0; p < strip.size(); ++p)
            strip[p] = uint8_t(p + size_t(i));
        t.Put(strip);
    }
    return t.Data();
}

Bytes ExifApp1(int i)
{
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = ExifTiff(i, false);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return Segment(0xE1, payload);
}

Bytes IccApp2(int i)
{
    // A profile header and tag table of a size that real profiles have (3 KB sRGB to 60 KB printer).
    const size_t size = i % 5 == 0 ? 60000 : 3144;
    Bytes profile(size, uint8_t(i));
    profile[0] = uint8_t(size >> 24), profile[1] = uint8_t(size >> 16), profile[2] = uint8_t(size >> 8);
    profile[3] = uint8_t(size);
    std::copy_n("mntrRGB XYZ ", 12, profile.begin() + 12);
    std::copy_n("acsp", 4, profile.begin() + 36);
    // A tag table of one copyright text; the rest of the profile is filler.
    const uint8_t table[] = {0, 0,  0,   1,   'c', 'p', 'r', 't', 0, 0, 0,   144, 0,   0,
                             0, 12, 't', 'e', 'x', 't', 0,   0,   0, 0, 'B', 'e', 'n', 'c'};
    std::copy(std::begin(table), std::end(table), profile.begin() + 128);
    Bytes payload{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    payload.insert(payload.end(), profile.begin(), profile.end());
    return Segment(0xE2, payload);
}

Bytes IptcApp13(int i)
{
    Bytes datasets;
    const auto add = [&](uint8_t dataset, const std::string& text) {
        datasets.insert(datasets.end(), {0x1C, 2, dataset, uint8_t(text.size() >> 8), uint8_t(text.size())});
        datasets.insert(datasets.end(), text.begin(), text.end());
    };
    add(0, std::string("\0\4", 2));
    add(5, "Harbour at dawn " + std::to_string(i));
    for (int k = 0; k < 2 + i % 8; ++k)
        add(25, "keyword" + std::to_string(k * 31 + i % 97));
    add(80, "Photographer " + std::to_string(i % 40));
    add(116, "Copyright " + std::to_string(2000 + i % 25));
    add(120, std::string(size_t(40 + i % 400), 'c'));
    Bytes payload{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3',
                  '.', '0', 0,   '8', 'B', 'I', 'M', 4,   4,   0,   0};
    const Bytes size{uint8_t(datasets.size() >> 24), uint8_t(datasets.size() >> 16),
                     uint8_t(datasets.size() >> 8), uint8_t(datasets.size())};
    payload.insert(payload.end(), size.begin(), size.end());
    payload.insert(payload.end(), datasets.begin(), datasets.end());
    if (payload.size() % 2)
        payload.push_back(0);
    return Segment(0xED, payload);
}

Bytes XmpApp1(int i)
{
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF><rdf:Description xmp:Rating=\"" +
        std::to_string(i % 6) + "\"/></rdf:RDF></x:xmpmeta>" + std::string(2048, ' ') +
        "<?xpacket end=\"w\"?>";
    Bytes payload;
    const std::string id = "http://ns.adobe.com/xap/1.0/";
    payload.insert(payload.end(), id.begin(), id.end());
    payload.push_back(0);
    payload.insert(payload.end(), packet.begin(), packet.end());
    return Segment(0xE1, payload);
}

// Tables, a 6000 x 4000 frame header and the start of a scan, from a small picture encoded the same way.
Bytes TablesAndScan()
{
    const int w = 64, h = 64;
    Bytes rgb(size_t(w) * h * 3, 128);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_422, 92, 0);
    Bytes out;
    // Skip SOI and the encoder's JFIF segment; keep everything up to the end of the scan's data (no EOI).
    size_t pos = 2;
    while (pos + 4 <= size && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = size_t(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (jpeg[pos + 1] != 0xE0)
            out.insert(out.end(), jpeg + pos, jpeg + pos + 2 + length);
        if (jpeg[pos + 1] >= 0xC0 && jpeg[pos + 1] <= 0xC2) { // the frame header: a camera's size
            const size_t sof = out.size() - 2 - length;
            out[sof + 5] = 4000 >> 8, out[sof + 6] = uint8_t(4000 & 0xFF);
            out[sof + 7] = 6000 >> 8, out[sof + 8] = uint8_t(6000 & 0xFF);
        }
        pos += 2 + length;
    }
    out.insert(out.end(), jpeg + pos, jpeg + size - 2);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

void WriteCameraJpeg(const fs::path& path, int i, const Bytes& tables)
{
    Bytes head{0xFF, 0xD8};
    for (const Bytes& s : {ExifApp1(i), IccApp2(i), IptcApp13(i), i % 3 == 0 ? XmpApp1(i) : Bytes{}})
        head.insert(head.end(), s.begin(), s.end());
    head.insert(head.end(), tables.begin(), tables.end());
    const off_t size = off_t(2 + (i * 7919) % 7) << 20; // 2 to 8 MB
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, head.data(), head.size()) != ssize_t(head.size()) ||
        ::pwrite(fd, "\xFF\xD9", 2, size - 2) != 2)
        std::abort();
    ::close(fd);
}

struct TFileSet
{
    std::vector<std::string> Paths;
    std::vector<QString> QPaths;
};

const TFileSet& Files(int set)
{
    static testsupport::TempDir dir;
    static std::map<int, TFileSet> sets;
    auto it = sets.find(set);
    if (it != sets.end())
        return it->second;
    TFileSet files;
    if (set == 0) {
        const Bytes tables = TablesAndScan();
        for (int i = 0; i < GeneratedCount; ++i) {
            const fs::path path = dir / ("DSC_" + std::to_string(10000 + i) + ".jpg");
            WriteCameraJpeg(path, i, tables);
            files.Paths.push_back(path.string());
        }
    } else if (set == PairJpegs || set == PairTiffs) {
        const Bytes tables = TablesAndScan();
        for (int i = 0; i < PairCount; ++i) {
            const fs::path path = dir / ("PAIR_" + std::to_string(i) + (set == PairJpegs ? ".jpg" : ".tif"));
            Bytes bytes = ExifTiff(i, true);
            if (set == PairJpegs) {
                Bytes jpeg{0xFF, 0xD8};
                for (const Bytes& part : {ExifApp1(i), tables, Bytes{0xFF, 0xD9}})
                    jpeg.insert(jpeg.end(), part.begin(), part.end());
                bytes = std::move(jpeg);
            }
            testsupport::WriteFileBytes(path, bytes);
            files.Paths.push_back(path.string());
        }
    } else if (fs::is_directory(testsupport::CorpusDir())) {
        for (const auto& e : fs::directory_iterator(testsupport::CorpusDir()))
            if (e.path().extension() == ".jpg")
                files.Paths.push_back(e.path().string());
        std::sort(files.Paths.begin(), files.Paths.end());
    }
    for (const std::string& p : files.Paths)
        files.QPaths.push_back(QString::fromStdString(p));
    return sets.emplace(set, std::move(files)).first->second;
}

// --- The floor ---------------------------------------------------------------------------------------

// Reads the segments from SOI up to SOS into buffer, each with the next segment's marker and length
// in the same pread; gives the number of segments, -1 for a file that is not such a JPEG.
int FloorRead(const char* path, Bytes& buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    uint8_t head[6];
    int segments = -1;
    if (::pread(fd, head, 6, 0) == 6 && head[0] == 0xFF && head[1] == 0xD8) {
        segments = 0;
        off_t pos = 2;
        uint8_t marker = head[3];
        size_t length = size_t(head[4] << 8 | head[5]);
        while (marker != 0xDA && length >= 2) {
            if (buffer.size() < length + 2)
                buffer.resize(length + 2);
            // The payload and the next segment's four header bytes (fill bytes are not expected).
            if (::pread(fd, buffer.data(), length + 2, pos + 4) != ssize_t(length + 2))
                break;
            ++segments;
            pos += off_t(2 + length);
            marker = buffer[length - 1];
            length = size_t(buffer[length] << 8 | buffer[length + 1]);
        }
    }
    ::close(fd);
    return segments;
}

void BM_Floor(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    Bytes buffer;
    int64_t segments = 0;
    for (auto _ : state)
        for (const std::string& p : files.Paths)
            segments += FloorRead(p.c_str(), buffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.Paths.size()));
    state.counters["segments"] = double(segments) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_ReadReused(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    TImageIO io;
    int64_t read = 0, withExif = 0;
    for (auto _ : state) {
        for (const QString& p : files.QPaths) {
            read += io.ReadParamsFromFile(p) ? 1 : 0;
            withExif += io.Params.EXIF_HASEXIF ? 1 : 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.QPaths.size()));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["with_exif"] = double(withExif) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_ReadFresh(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    int64_t read = 0;
    for (auto _ : state) {
        for (const QString& p : files.QPaths) {
            TImageIO io;
            read += io.ReadParamsFromFile(p) ? 1 : 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.QPaths.size()));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_ReadWithoutQt(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    TParamsReader reader;
    int64_t read = 0;
    for (auto _ : state)
        for (const std::string& p : files.Paths)
            read += reader.ReadParamsFromFile(p) ? 1 : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.Paths.size()));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_Exiv2(benchmark::State& state)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const TFileSet& files = Files(int(state.range(0)));
    int64_t withExif = 0;
    for (auto _ : state) {
        for (const std::string& p : files.Paths) {
            try {
                auto image = Exiv2::ImageFactory::open(p);
                image->readMetadata();
                withExif += image->exifData().empty() ? 0 : 1;
            } catch (const std::exception&) {
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.Paths.size()));
    state.counters["with_exif"] = double(withExif) / double(std::max<int64_t>(1, state.iterations()));
}

// metadump --count over the files, its output in outFile; the count it printed, -1 when it failed.
// seconds receives the processor time the process took (user and system).
long RunMetadumpCount(const fs::path& metadump, const std::vector<std::string>& paths,
                      const fs::path& outFile, double& seconds)
{
    std::vector<char*> argv{const_cast<char*>(metadump.c_str()), const_cast<char*>("--count"),
                            const_cast<char*>("--")};
    for (const std::string& p : paths)
        argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, metadump.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    const auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    seconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    std::ifstream out(outFile);
    long count = -1;
    out >> count;
    return count;
}

double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_MetadumpCount(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    const fs::path metadump = fs::read_symlink("/proc/self/exe").parent_path() / "metadump";
    if (!fs::exists(metadump)) {
        state.SkipWithError("metadump not built");
        return;
    }
    static testsupport::TempDir outDir;
    Bytes buffer;
    double floorSeconds = 0, dumpSeconds = 0;
    long counted = 0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (const std::string& p : files.Paths)
            FloorRead(p.c_str(), buffer);
        floorSeconds += ThreadSeconds() - start;
        double seconds = 0;
        counted = RunMetadumpCount(metadump, files.Paths, outDir / "count.txt", seconds);
        dumpSeconds += seconds;
        state.SetIterationTime(std::max(seconds, 1e-6));
    }
    const double items = double(state.iterations()) * double(files.Paths.size());
    state.counters["files_per_s"] = items / std::max(dumpSeconds, 1e-9);
    state.counters["floor_files_per_s"] = items / std::max(floorSeconds, 1e-9);
    state.counters["of_floor"] = floorSeconds / std::max(dumpSeconds, 1e-9);
    state.counters["readable"] = double(counted);
}

// The same metadata read from JPEG files (set 2) and from TIFF files (set 3): compare the two
// items_per_second; the TIFF read should cost at most 1.5 times the JPEG read.
void BM_PairRead(benchmark::State& state)
{
    const TFileSet& files = Files(int(state.range(0)));
    TImageIO io;
    int64_t read = 0, withArtist = 0;
    for (auto _ : state) {
        for (const QString& p : files.QPaths) {
            read += io.ReadParamsFromFile(p) ? 1 : 0;
            withArtist += io.Params.EXIF_ARTIST.empty() ? 0 : 1;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.QPaths.size()));
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["with_artist"] = double(withArtist) / double(std::max<int64_t>(1, state.iterations()));
}

// Set 0 first for all six, then set 1: the six of one set run back to back.
BENCHMARK(BM_Floor)->ArgName("corpus")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReused)->ArgName("corpus")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFresh)->ArgName("corpus")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithoutQt)->ArgName("corpus")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exiv2)->ArgName("corpus")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetadumpCount)->ArgName("corpus")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->ArgName("corpus")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReused)->ArgName("corpus")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFresh)->ArgName("corpus")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWithoutQt)->ArgName("corpus")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exiv2)->ArgName("corpus")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetadumpCount)->ArgName("corpus")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PairRead)->ArgName("set")->Arg(PairJpegs)->Arg(PairTiffs)->Unit(benchmark::kMillisecond);

} // namespace
