// Our readers of the PCX, DCX, Photoshop and DICOM headers: what a parameters-only read gives for
// good headers, and the defined result for cut, reversed, oversized and endlessly nested ones.
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/DicomTags.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/LibraryFormatHeaders.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using imgfix::Append;
using imgfix::TBytes;

namespace {

void Le16(TBytes& b, uint16_t v)
{
    Append(b, {uint8_t(v), uint8_t(v >> 8)});
}
void Le32(TBytes& b, uint32_t v)
{
    Append(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void Be16(TBytes& b, uint16_t v)
{
    Append(b, {uint8_t(v >> 8), uint8_t(v)});
}
void Be32(TBytes& b, uint32_t v)
{
    Append(b, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// A PCX header of a w x h picture; x0 > x1 gives a reversed window.
TBytes Pcx(uint8_t version, uint8_t encoding, uint16_t x0, uint16_t x1, uint16_t h, uint8_t planes = 3)
{
    TBytes b{0x0A, version, encoding, 8};
    Le16(b, x0);
    Le16(b, 0);
    Le16(b, x1);
    Le16(b, uint16_t(h - 1));
    Le16(b, 150); // horizontal dpi
    Le16(b, 150);
    b.resize(65, 0);
    b.push_back(planes);
    b.resize(128 + 64, 0x11); // header, then some pixel bytes
    return b;
}

TBytes Dcx(const std::vector<uint32_t>& offsets, const TBytes& page)
{
    TBytes b;
    Le32(b, 987654321);
    for (uint32_t o : offsets)
        Le32(b, o);
    Le32(b, 0);
    Append(b, page);
    return b;
}

// A Photoshop header; with resources, a resolution resource; then a layer section with count layers.
TBytes Psd(uint32_t width, uint32_t height, bool resolution, int16_t layers, bool cut = false,
           uint16_t depth = 8)
{
    TBytes b = imgfix::Text("8BPS");
    Be16(b, 1);
    b.resize(12, 0);
    Be16(b, 3);
    Be32(b, height);
    Be32(b, width);
    Be16(b, depth);
    Be16(b, 3);
    Be32(b, 0); // no colour table
    if (cut)
        return b;
    TBytes res;
    if (resolution) {
        Append(res, imgfix::Text("8BIM"));
        Be16(res, 0x03ED);
        Append(res, {0, 0}); // empty name, padded
        Be32(res, 16);
        Be32(res, 240u << 16); // 240 pixels per inch (unit 1)
        Be16(res, 1);
        Be16(res, 1);
        Be32(res, 240u << 16);
        Be16(res, 1);
        Be16(res, 1);
    }
    Be32(b, uint32_t(res.size()));
    Append(b, res);
    Be32(b, 6);
    Be32(b, 2);
    Be16(b, uint16_t(layers));
    return b;
}

// DICOM data elements, explicit VR little-endian.
void Element(TBytes& b, uint16_t group, uint16_t element, const char* vr, const TBytes& value,
             bool undefinedLength = false)
{
    Le16(b, group);
    Le16(b, element);
    const std::string v = vr;
    Append(b, imgfix::Text(v));
    const bool longForm = v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT";
    if (longForm) {
        Append(b, {0, 0});
        Le32(b, undefinedLength ? 0xFFFFFFFF : uint32_t(value.size()));
    } else {
        Le16(b, uint16_t(value.size()));
    }
    Append(b, value);
}
void Delimiter(TBytes& b, uint16_t element, uint32_t length = 0)
{
    Le16(b, 0xFFFE);
    Le16(b, element);
    Le32(b, length);
}
TBytes U16(uint16_t v)
{
    TBytes b;
    Le16(b, v);
    return b;
}

TBytes DicomStart(const std::string& syntax)
{
    TBytes b(128, 0);
    Append(b, imgfix::Text("DICM"));
    TBytes uid = imgfix::Text(syntax);
    if (uid.size() % 2)
        uid.push_back(0);
    Element(b, 0x0002, 0x0010, "UI", uid);
    return b;
}

constexpr const char* ExplicitLittle = "1.2.840.10008.1.2.1";

// Rows, columns and a sequence of undefined length holding an item with an element: the nested
// element is the sequence's, not the file's.
TBytes DicomWithSequence()
{
    TBytes b = DicomStart(ExplicitLittle);
    Element(b, 0x0008, 0x0060, "CS", imgfix::Text("OT"));
    Element(b, 0x0008, 0x1140, "SQ", {}, true);
    Delimiter(b, 0xE000, 0xFFFFFFFF);
    Element(b, 0x0008, 0x1150, "UI", imgfix::Text("1.2.3."));
    Delimiter(b, 0xE00D);
    Delimiter(b, 0xE0DD);
    Element(b, 0x0010, 0x0010, "PN", imgfix::Text("Doe^Jane"));
    Element(b, 0x0028, 0x0002, "US", U16(1));
    Element(b, 0x0028, 0x0010, "US", U16(20));
    Element(b, 0x0028, 0x0011, "US", U16(30));
    Element(b, 0x0028, 0x0101, "US", U16(12));
    Element(b, 0x7FE0, 0x0010, "OW", TBytes(1200, 0x10));
    Element(b, 0x7FE1, 0x0010, "LO", imgfix::Text("after"));
    return b;
}

TBytes DicomImplicit()
{
    TBytes b = DicomStart("1.2.840.10008.1.2");
    for (auto [element, value] : {std::pair<uint16_t, uint16_t>{0x0010, 7}, {0x0011, 9}}) {
        Le16(b, 0x0028);
        Le16(b, element);
        Le32(b, 2);
        Le16(b, value);
    }
    Le16(b, 0x0010);
    Le16(b, 0x0010);
    Le32(b, 4);
    Append(b, imgfix::Text("A^B "));
    return b;
}

// Sequences inside sequences, far deeper than any real file.
TBytes DicomDeeplyNested()
{
    TBytes b = DicomStart(ExplicitLittle);
    Element(b, 0x0028, 0x0010, "US", U16(2));
    Element(b, 0x0028, 0x0011, "US", U16(2));
    for (int i = 0; i < 5000; ++i) {
        Element(b, 0x0008, 0x1140, "SQ", {}, true);
        Delimiter(b, 0xE000, 0xFFFFFFFF);
    }
    return b;
}

struct THeaderCase
{
    const char* Name;
    TBytes Bytes;
    bool Reads;
    int Width = 0;
    int Height = 0;
    int Dpi = 0;
};

// The bytes with one byte changed.
TBytes Edited(TBytes b, size_t at, uint8_t value)
{
    b.at(at) = value;
    return b;
}

std::vector<THeaderCase> HeaderCases()
{
    TBytes cutDicom = DicomWithSequence();
    cutDicom.resize(cutDicom.size() - 1250); // inside the rows element's neighbours
    TBytes shortPcx = Pcx(5, 1, 0, 2, 2);
    shortPcx.resize(70);
    return {
        {"rle.pcx", Pcx(5, 1, 0, 2, 2), true, 3, 2, 150},
        {"window.pcx", Pcx(5, 1, 10, 2, 2), false},
        {"short.pcx", shortPcx, false},
        // Values the format does not allow and the decoder refuses: bits per pixel, planes, the
        // bytes per line.
        {"bits3.pcx", Edited(Pcx(5, 1, 0, 2, 2), 3, 3), false},
        {"bits16.pcx", Edited(Pcx(5, 1, 0, 2, 2), 3, 16), false},
        {"bits1.pcx", Edited(Pcx(5, 1, 0, 2, 2, 1), 3, 1), true, 3, 2, 150},
        {"planes0.pcx", Pcx(5, 1, 0, 2, 2, 0), false},
        {"planes5.pcx", Pcx(5, 1, 0, 2, 2, 5), false},
        {"noline.pcx", Edited(Edited(Pcx(5, 1, 0, 2, 2), 66, 0), 67, 0), false},
        {"badpage.dcx", Dcx({12}, Edited(Pcx(5, 1, 0, 9, 4), 3, 5)), false},
        {"pages.dcx", Dcx({12}, Pcx(5, 1, 0, 9, 4)), true, 10, 4, 150},
        {"pastend.dcx", Dcx({100000}, Pcx(5, 1, 0, 9, 4)), false},
        {"secondpastend.dcx", Dcx({16, 100000}, Pcx(5, 1, 0, 9, 4)), true, 10, 4, 150},
        {"nopages.dcx", Dcx({}, Pcx(5, 1, 0, 9, 4)), false},
        {"layers.psd", Psd(40, 30, true, 2), true, 40, 30, 240},
        {"huge.psd", Psd(1000000, 30, false, 0), false},
        // Photoshop's limits: sides up to 30000, depths 1, 8, 16 and 32.
        {"side30000.psd", Psd(30000, 30000, false, 0), true, 30000, 30000, 300},
        {"side30001.psd", Psd(30001, 30, false, 0), false},
        {"height30001.psd", Psd(30, 30001, false, 0), false},
        {"side300000.psd", Psd(300000, 300000, false, 0), false},
        {"depth0.psd", Psd(40, 30, false, 0, false, 0), false},
        {"depth7.psd", Psd(40, 30, false, 0, false, 7), false},
        {"depth65535.psd", Psd(40, 30, false, 0, false, 65535), false},
        {"depth1.psd", Psd(40, 30, false, 0, false, 1), true, 40, 30, 300},
        {"depth16.psd", Psd(40, 30, false, 0, false, 16), true, 40, 30, 300},
        {"depth32.psd", Psd(40, 30, false, 0, false, 32), true, 40, 30, 300},
        {"cut.psd", Psd(40, 30, false, 0, true), true, 40, 30, 300},
        {"seq.dcm", DicomWithSequence(), true, 30, 20, 300},
        {"implicit.dcm", DicomImplicit(), true, 9, 7, 300},
        {"nested.dcm", DicomDeeplyNested(), true, 2, 2, 300},
        {"cut.dcm", cutDicom, false},
    };
}

class LibraryHeaders : public ::testing::TestWithParam<THeaderCase>
{
};

TEST_P(LibraryHeaders, ParametersReadGivesTheHeadersFactsOrNothing)
{
    const THeaderCase& c = GetParam();
    testsupport::TempDir dir;
    const auto path = dir / c.Name;
    testsupport::WriteFileBytes(path, c.Bytes);
    TImageIO io;
    EXPECT_EQ(io.ReadParamsFromFile(QString::fromStdString(path.string())), c.Reads);
    if (!c.Reads)
        return;
    EXPECT_EQ(io.Params.WIDTH, c.Width);
    EXPECT_EQ(io.Params.HEIGHT, c.Height);
    EXPECT_EQ(io.Params.DPIX, c.Dpi);
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryHeaders, ::testing::ValuesIn(HeaderCases()),
                         [](const testing::TestParamInfo<THeaderCase>& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(LibraryHeaderDetails, PcxEncodingAndVersion)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.pcx", Pcx(3, 0, 0, 2, 2));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString((dir / "a.pcx").string())));
    EXPECT_EQ(io.Format.PCX_VERSION, 3);
    EXPECT_EQ(io.Format.PCX_COMPRESSION, 0);
    EXPECT_EQ(io.Format.BitsPerSample, 8);
    EXPECT_EQ(io.Format.SamplesPerPixel, 3);
}

TEST(LibraryHeaderDetails, DcxPageBeyondTheLastIsTheLast)
{
    testsupport::TempDir dir;
    TBytes pages = Pcx(5, 1, 0, 9, 4);
    const uint32_t second = uint32_t(16 + pages.size());
    Append(pages, Pcx(5, 1, 0, 4, 6));
    testsupport::WriteFileBytes(dir / "a.dcx", Dcx({16, second}, pages));
    TImageIO io;
    io.Params.IMAGEINDEX = 7;
    ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString((dir / "a.dcx").string())));
    EXPECT_EQ(io.Format.IMAGECOUNT, 2);
    EXPECT_EQ(io.Params.IMAGEINDEX, 1);
    EXPECT_EQ(io.Params.WIDTH, 5);
}

// The page table's 1024 slots: a zero ends it early; with all of them used, the first page follows
// the table directly and every slot is a page, as ImageMagick reads such a file.
TEST(LibraryHeaderDetails, DcxPagesCountEveryUsedSlot)
{
    struct TCount
    {
        int Slots;
        bool Terminated;
        int Pages;
    };
    for (const TCount c : {TCount{1, true, 1}, TCount{1023, true, 1023}, TCount{1024, false, 1024}}) {
        SCOPED_TRACE(c.Slots);
        const uint32_t first = uint32_t(4 + 4 * (c.Slots + (c.Terminated ? 1 : 0)));
        TBytes b;
        Le32(b, 987654321);
        for (int i = 0; i < c.Slots; ++i)
            Le32(b, first);
        if (c.Terminated)
            Le32(b, 0);
        Append(b, Pcx(5, 1, 0, 9, 4));
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir / "a.dcx", b);
        TImageIO io;
        io.Params.IMAGEINDEX = 5000;
        ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString((dir / "a.dcx").string())));
        EXPECT_EQ(io.Format.IMAGECOUNT, c.Pages);
        EXPECT_EQ(io.Params.IMAGEINDEX, c.Pages - 1);
        EXPECT_EQ(io.Params.WIDTH, 10);
    }
}

// A page past the end of the file ends the table: the pages before it are the file's pages.
TEST(LibraryHeaderDetails, DcxPagePastTheEndLeavesThePagesBefore)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.dcx", Dcx({20, 100000, 20}, Pcx(5, 1, 0, 9, 4)));
    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString((dir / "a.dcx").string())));
    EXPECT_EQ(io.Format.IMAGECOUNT, 1);
}

TEST(LibraryHeaderDetails, PsdLayersAreTold)
{
    for (const int16_t layers : {0, 3, -2}) {
        SCOPED_TRACE(layers);
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir / "a.psd", Psd(8, 8, false, layers));
        TImageIO io;
        ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString((dir / "a.psd").string())));
        EXPECT_EQ(io.Format.PSD_LOADLAYERS, layers != 0);
        EXPECT_FALSE(io.Format.PSD_REPLACELAYERS);
    }
}

// The elements in file order, the sequence's own element left inside it, nothing after the pixel
// data; numbers, texts and binary values each in their form.
TEST(DicomTags, TopLevelElementsInFileOrder)
{
    TDicomHeader header;
    ASSERT_TRUE(ReadDicomHeader(DicomWithSequence(), header));
    const QStringList expected = {"(0002,0010) UI 1.2.840.10008.1.2.1",
                                  "(0008,0060) CS OT",
                                  "(0008,1140) SQ",
                                  "(0010,0010) PN Doe^Jane",
                                  "(0028,0002) US 1",
                                  "(0028,0010) US 20",
                                  "(0028,0011) US 30",
                                  "(0028,0101) US 12",
                                  "(7fe0,0010) OW (1200 bytes)"};
    EXPECT_EQ(header.Tags, expected);
    EXPECT_EQ(header.BitsStored, 12);
}

TEST(DicomTags, NotDicomAndHostileNesting)
{
    TDicomHeader header;
    EXPECT_FALSE(ReadDicomHeader(TBytes(200, 0), header));
    EXPECT_FALSE(ReadDicomHeader(TBytes(), header));
    // Nesting beyond the reader's depth stops the walk with what came before.
    ASSERT_TRUE(ReadDicomHeader(DicomDeeplyNested(), header));
    EXPECT_EQ(header.Rows, 2);
    EXPECT_EQ(header.Tags.size(), 4);
}

// 3,000 private texts of 300 characters before the picture's attributes (made by dump2dcm): each
// text is cut with its length, the whole stays a short line, the elements left out are counted,
// and the attributes after them are still read.
TEST(DicomTags, LongTextsAreCutAndTheRestCounted)
{
    testsupport::TempDir dir;
    std::string dump = "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3.4]\n";
    constexpr int Blocks = 12;
    for (int block = 0; block < Blocks; ++block)
        dump += QStringLiteral("(0019,%1) LO [MAKER%2]\n")
                    .arg(0x10 + block, 4, 16, QChar(u'0'))
                    .arg(block)
                    .toStdString();
    for (int block = 0; block < Blocks; ++block)
        for (int e = 0; e < 250; ++e)
            dump += QStringLiteral("(0019,%1%2) LT [%3]\n")
                        .arg(0x10 + block, 2, 16, QChar(u'0'))
                        .arg(e, 2, 16, QChar(u'0'))
                        .arg(QString(300, QChar(u'a' + e % 26)))
                        .toStdString();
    dump += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 3\n(0028,0011) US 5\n"
            "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
            "(7fe0,0010) OB 00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\n";
    const TBytes text = imgfix::Text(dump);
    testsupport::WriteFileBytes(dir / "long.dump", text);
    const auto file = dir / "long.dcm";
    ASSERT_EQ(testsupport::RunProgram({"dump2dcm", "+te", (dir / "long.dump").string(), file.string()}), 0);
    std::string listing;
    ASSERT_EQ(testsupport::RunProgram({"dcmdump", file.string()}, &listing), 0);
    const qsizetype elements =
        QString::fromStdString(listing).split(u'\n').filter(QRegularExpression("^\\(")).size();

    TImageIO io;
    ASSERT_TRUE(io.ReadParamsFromFile(QString::fromStdString(file.string())));
    EXPECT_EQ(io.Params.WIDTH, 5);
    EXPECT_EQ(io.Params.HEIGHT, 3);
    const QStringList& tags = io.Format.DICOM_TAGS;
    ASSERT_FALSE(tags.isEmpty());
    EXPECT_TRUE(tags.contains(QStringLiteral("(0019,1000) LT ") + QString(256, u'a') +
                              QStringLiteral("\u2026 (300 bytes)")));
    EXPECT_LT(tags.join(QStringLiteral(", ")).size(), 70 * 1024);
    const QRegularExpressionMatch more =
        QRegularExpression(QStringLiteral("^\u2026 \\((\\d+) more elements\\)$")).match(tags.back());
    ASSERT_TRUE(more.hasMatch()) << tags.back().toStdString();
    EXPECT_EQ(tags.size() - 1 + more.captured(1).toInt(), elements);
}

// A 320 x 256 picture's header with, before its attributes, private values that make it long.
TBytes DicomWithLongPrivateValues(const std::function<void(TBytes&)>& privates)
{
    TBytes b = DicomStart(ExplicitLittle);
    Element(b, 0x0008, 0x0060, "CS", imgfix::Text("OT"));
    Element(b, 0x0009, 0x0010, "LO", imgfix::Text("MAKER "));
    privates(b);
    Element(b, 0x0028, 0x0002, "US", U16(1));
    Element(b, 0x0028, 0x0010, "US", U16(256));
    Element(b, 0x0028, 0x0011, "US", U16(320));
    Element(b, 0x0028, 0x0100, "US", U16(8));
    Element(b, 0x0028, 0x0101, "US", U16(8));
    Element(b, 0x7FE0, 0x0010, "OB", TBytes(320 * 256, 0x40));
    return b;
}

// Valid files whose attributes come after megabytes or tens of thousands of private elements: the
// walk steps over long values unread and reads on however many elements come first. A walk that runs
// out of its time before the picture's size is refused with that said, never as damaged.
TEST(DicomTags, RowsAndColumnsAfterLongPrivateValuesAreFound)
{
    const struct
    {
        const char* Name;
        std::function<void(TBytes&)> Privates;
    } rows[] = {
        {"a 5 MiB private OB", [](TBytes& b) { Element(b, 0x0009, 0x1000, "OB", TBytes(5 << 20, 0x5A)); }},
        {"17,000 texts of 256 bytes",
         [](TBytes& b) {
             for (int i = 0; i < 17000; ++i)
                 Element(b, 0x0009, uint16_t(0x1000 + i % 0xEFFF), "LT", TBytes(256, 'a' + i % 26));
         }},
        {"25,000 short texts",
         [](TBytes& b) {
             for (int i = 0; i < 25000; ++i)
                 Element(b, 0x0009, uint16_t(0x1000 + i % 0xEFFF), "LO", imgfix::Text("ab"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const TBytes bytes = DicomWithLongPrivateValues(row.Privates);
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir / "long.dcm", bytes);
        const auto source = TImageSource::OpenFile((dir / "long.dcm").string());
        ASSERT_TRUE(source);
        TImageIO io;
        io.Params.FILETYPE = FormatDicom;
        // What is tested is the walk past long values, not this machine's speed: a sanitizer build on a
        // busy machine gets all the time it needs.
        TDicomBudget ample;
        ample.Time = std::chrono::seconds(60);
        ASSERT_TRUE(ReadLibraryFormatHeader(io, *source, ample)) << io.ReaderReason;
        EXPECT_EQ(io.Params.WIDTH, 320);
        EXPECT_EQ(io.Params.HEIGHT, 256);
        EXPECT_EQ(io.Format.BitsPerSample, 8);
        // The walk had no time at all: refused, its reason naming the limit and not damage.
        TImageIO late;
        late.Params.FILETYPE = FormatDicom;
        TDicomBudget none;
        none.Time = std::chrono::milliseconds(0);
        const bool manyElements = std::string(row.Name) != "a 5 MiB private OB";
        EXPECT_EQ(ReadLibraryFormatHeader(late, *source, none), !manyElements);
        if (manyElements) {
            EXPECT_NE(late.ReaderReason.find("more elements than can be read in 0 ms"), std::string::npos)
                << late.ReaderReason;
        }
    }
}

// A file whose extension names a format the library decodes but whose content is another format
// this layer reads itself is no file of either: it never reaches the library.
TEST(LibraryHeaderDetails, ARenamedJpegIsNotDecodedByTheLibrary)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "photo.pcx", imgfix::EncodeJpeg(16, 16));
    TImageIO io;
    EXPECT_FALSE(io.LoadFromFile(QString::fromStdString((dir / "photo.pcx").string())));
    EXPECT_EQ(io.Params.FILETYPE, FormatUnknown);
}

} // namespace
