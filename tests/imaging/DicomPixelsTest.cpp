// DICOM pixels through DCMTK: files made at test time by DCMTK's own tools in every transfer syntax
// we decode, read through a /proc/self/fd name as the decoder child reads them, and compared with
// what dcmj2pnm renders of the same file and frame; then the refusals.
#include "imaging/DicomPixels.h"

#include "TestSupport.h"

#include <QImage>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A pixel count, 64 << 20 = 67108864, used as the decoder's limit in all but one case.
// SizeBeyondTheLimit expects this very number in its reason, so changing it means changing that
// string too.
constexpr uint64_t Limit = 64 << 20;

// Binary mode keeps the newlines as written. The temporary stream is flushed and closed at the end
// of the statement, before dump2dcm reads the file.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A dump2dcm source: the image attributes, then the pixel data read from a raw file beside it.
std::string Dump(const std::string& photometric, int rows, int columns, int bitsAllocated, int bitsStored,
                 int pixelRepresentation, const std::string& more, const std::string& raw)
{
    // frames is the only 8-bit source, so it alone gets OB pixel data; every other source gets OW.
    const std::string vr = bitsAllocated == 8 ? "OB" : "OW";
    // The high bit is always bitsStored - 1, so the stored bits sit at the bottom of each
    // allocated word (mono12: 16 allocated, 12 stored, high bit 11). The `more` argument carries
    // the attributes only some sources need, such as the frame count or windows, and is spliced in
    // after the photometric interpretation.
    return "(0008,0016) UI =SecondaryCaptureImageStorage\n"
           "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.1]\n"
           "(0028,0002) US 1\n"
           "(0028,0004) CS [" +
           photometric + "]\n" + more + "(0028,0010) US " + std::to_string(rows) + "\n(0028,0011) US " +
           std::to_string(columns) + "\n(0028,0100) US " + std::to_string(bitsAllocated) +
           "\n(0028,0101) US " + std::to_string(bitsStored) + "\n(0028,0102) US " +
           std::to_string(bitsStored - 1) + "\n(0028,0103) US " + std::to_string(pixelRepresentation) +
           "\n(7fe0,0010) " + vr + " =" + raw + "\n";
}

// Lays each value out low byte first, so 0x0ABC becomes BC 0A. The raw file then matches the
// explicit little endian that dump2dcm writes with +te.
std::vector<uint8_t> Words(int count, const std::function<uint16_t(int)>& value)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const uint16_t v = value(i);
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

void RunTool(const std::vector<std::string>& args)
{
    // An ASSERT in a void helper returns only from this helper. The message names the tool and its
    // last argument, which is the output file.
    ASSERT_EQ(testsupport::RunProgram(args), 0) << args.front() << " " << args.back();
}

// The source files every case converts from, made once.
class DicomPixels : public ::testing::Test
{
public:
    // Runs once, before either test. Each grey source is written as a raw file plus a dump and
    // turned into .dcm by dump2dcm; the two colour sources are ImageMagick images wrapped by
    // img2dcm. Both tests read these files and write their conversions beside them.
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<testsupport::TempDir>();
        const auto at = [](const std::string& name) { return (*dir_ / name).string(); };
        // 12 bits in 16, no window: the picture is shown through its own darkest and brightest.
        testsupport::WriteFileBytes(*dir_ / "mono12.raw", Words(33 * 17, [](int i) {
            // Values stay below 4096, so they fit in 12 bits, and the row term breaks up the
            // pattern: i = 34 (row 1) gives (3298 + 211) % 4096 = 3509.
            return uint16_t((i * 97 + (i / 33) * 211) % 4096);
        }));
        WriteText(*dir_ / "mono12.dump", Dump("MONOCHROME2", 17, 33, 16, 12, 0, "", at("mono12.raw")));
        // 16 bits with two windows: the first one counts.
        testsupport::WriteFileBytes(*dir_ / "mono16w.raw",
                                    Words(33 * 17, [](int i) { return uint16_t(i * 113 % 65536); }));
        WriteText(*dir_ / "mono16w.dump",
                  Dump("MONOCHROME2", 17, 33, 16, 16, 0,
                       "(0028,1050) DS [30000\\50000]\n(0028,1051) DS [20000\\4000]\n", at("mono16w.raw")));
        // Signed and inverted: MONOCHROME1 shows the smallest value white.
        testsupport::WriteFileBytes(*dir_ / "signed.raw",
                                    Words(33 * 17, [](int i) { return uint16_t(int16_t(i * 7 - 2000)); }));
        WriteText(*dir_ / "signed.dump", Dump("MONOCHROME1", 17, 33, 16, 16, 1, "", at("signed.raw")));
        // Three 8-bit frames, each its own gradient.
        std::vector<uint8_t> frames;
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 32 * 16; ++i)
                frames.push_back(uint8_t(f * 80 + (i % 32) * (f + 1) + i / 32));
        testsupport::WriteFileBytes(*dir_ / "frames.raw", frames);
        WriteText(*dir_ / "frames.dump",
                  Dump("MONOCHROME2", 16, 32, 8, 8, 0, "(0028,0008) IS [3]\n", at("frames.raw")));
        // +te writes explicit VR little endian; every other syntax comes from converting these
        // files later.
        for (const char* name : {"mono12", "mono16w", "signed", "frames"})
            RunTool({"dump2dcm", "+te", at(std::string(name) + ".dump"), at(std::string(name) + ".dcm")});
        RunTool({"convert", "-size", "40x24", "gradient:red-blue", "-depth", "8", "BMP3:" + at("rgb.bmp")});
        // rgb.bmp also serves as the NotDicom refusal input.
        RunTool({"img2dcm", "-i", "BMP", at("rgb.bmp"), at("rgb.dcm")});
        RunTool({"convert", "-size", "40x24", "gradient:yellow-navy", "-quality", "90", at("rgb.jpg")});
        // The JPEG becomes the ybr source used by the YbrJpegBaseline case.
        RunTool({"img2dcm", at("rgb.jpg"), at("ybr.dcm")});
    }
    // Drops the TempDir after the last test.
    static void TearDownTestSuite() { dir_.reset(); }

protected:
    static fs::path At(const std::string& name) { return *dir_ / name; }

    // The source converted by one of DCMTK's tools (none: the source itself).
    static fs::path Converted(const std::string& source, const std::vector<std::string>& tool)
    {
        const fs::path in = At(source + ".dcm");
        if (tool.empty())
            return in;
        std::string name = source;
        for (const std::string& arg : tool)
            name += "_" + arg;
        const fs::path out = At(name + ".dcm");
        std::vector<std::string> args = tool;
        args.push_back(in.string());
        args.push_back(out.string());
        EXPECT_EQ(testsupport::RunProgram(args), 0) << name;
        return out;
    }

    // Decodes through a descriptor's name, as the decoder child does.
    static bool Decode(const fs::path& file, int frame, uint64_t maxPixels, QImage& image,
                       std::string& reason)
    {
        // O_CLOEXEC closes the descriptor in any program started by exec. The descriptor stays
        // open until the decoder returns and is closed whatever the outcome.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) // a missing file: its name goes in as it is
            return DecodeDicomPixels(file.string(), frame, maxPixels, image, reason);
        const bool ok =
            DecodeDicomPixels("/proc/self/fd/" + std::to_string(fd), frame, maxPixels, image, reason);
        ::close(fd);
        return ok;
    }

private:
    // Shared by every test in the suite and created in SetUpTestSuite, so At works only between
    // setup and teardown.
    static inline std::unique_ptr<testsupport::TempDir> dir_;
};

// One decode compared against dcmj2pnm. Frame is zero-based here and is passed one-based to +F.
// Colour picks RGB888 with a .ppm reference; otherwise it is Grayscale8 with a .pgm. An empty Tool
// decodes the source as it was made.
struct TPixelCase
{
    const char* Name;
    const char* Source;
    std::vector<std::string> Tool;
    int Frame;
    std::vector<std::string> Window; // dcmj2pnm's choice that matches ours
    bool Colour;
};

const std::vector<TPixelCase>& PixelCases()
{
    // +Wm windows by the pixels' own minimum and maximum, +Wi 1 uses the first stored window (the
    // mono16w cases), and the colour cases pass no window option.
    const std::vector<std::string> minMax = {"+Wm"}, first = {"+Wi", "1"}, none;
    // Built once, on the first call; each entry holds its own copy of the option lists.
    static const std::vector<TPixelCase> cases = {
        {"Mono12ExplicitLittle", "mono12", {}, 0, minMax, false},
        {"Mono12ImplicitLittle", "mono12", {"dcmconv", "+ti"}, 0, minMax, false},
        {"Mono12ExplicitBig", "mono12", {"dcmconv", "+tb"}, 0, minMax, false},
        {"Mono12Rle", "mono12", {"dcmcrle"}, 0, minMax, false},
        {"Mono12JpegLossless", "mono12", {"dcmcjpeg", "+el"}, 0, minMax, false},
        {"Mono12JpegLosslessSv1", "mono12", {"dcmcjpeg", "+e1"}, 0, minMax, false},
        {"Mono12JpegExtended", "mono12", {"dcmcjpeg", "+ee"}, 0, minMax, false},
        {"Mono16FirstWindow", "mono16w", {}, 0, first, false},
        {"Mono16FirstWindowRle", "mono16w", {"dcmcrle"}, 0, first, false},
        {"SignedMonochrome1", "signed", {}, 0, minMax, false},
        {"SignedMonochrome1JpegLossless", "signed", {"dcmcjpeg", "+e1"}, 0, minMax, false},
        {"FirstOfThreeFrames", "frames", {}, 0, minMax, false},
        {"ThirdFrame", "frames", {}, 2, minMax, false},
        {"SecondFrameRle", "frames", {"dcmcrle"}, 1, minMax, false},
        {"SecondFrameJpegBaseline", "frames", {"dcmcjpeg", "+eb"}, 1, minMax, false},
        {"Rgb", "rgb", {}, 0, none, true},
        {"RgbBigEndian", "rgb", {"dcmconv", "+tb"}, 0, none, true},
        {"RgbRle", "rgb", {"dcmcrle"}, 0, none, true},
        {"RgbJpegLossless", "rgb", {"dcmcjpeg", "+e1"}, 0, none, true},
        {"YbrJpegBaseline", "ybr", {}, 0, none, true},
    };
    return cases;
}

TEST_F(DicomPixels, EachSyntaxDecodesAsDcmj2pnmRendersIt)
{
    for (const TPixelCase& c : PixelCases()) {
        SCOPED_TRACE(c.Name);
        const fs::path file = Converted(c.Source, c.Tool);
        QImage image;
        std::string reason;
        // An ASSERT here ends the whole test, so the cases after the first failing decode don't
        // run.
        ASSERT_TRUE(Decode(file, c.Frame, Limit, image, reason)) << reason;
        EXPECT_EQ(image.format(), c.Colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);

        const fs::path expectedFile = At(std::string(c.Name) + (c.Colour ? ".ppm" : ".pgm"));
        // dcmj2pnm counts frames from 1, so ThirdFrame (Frame 2) runs with +F 3.
        std::vector<std::string> args = {"dcmj2pnm", "+F", std::to_string(c.Frame + 1)};
        args.insert(args.end(), c.Window.begin(), c.Window.end());
        args.push_back(file.string());
        args.push_back(expectedFile.string());
        ASSERT_EQ(testsupport::RunProgram(args), 0);
        const QImage expected =
            QImage(QString::fromStdString(expectedFile.string())).convertToFormat(image.format());
        ASSERT_EQ(image.size(), expected.size());
        // Not a flat picture: a lost window or a wrong frame would still compare equal to nothing.
        EXPECT_NE(image.pixel(0, 0), image.pixel(image.width() - 1, image.height() - 1));
        // Only the pixel bytes are compared. QImage pads each scanline to 4 bytes, so a 33-pixel
        // grey line holds 33 meaningful bytes out of 36.
        const qsizetype line = image.width() * (c.Colour ? 3 : 1);
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(std::memcmp(image.constScanLine(y), expected.constScanLine(y), size_t(line)), 0)
                << "line " << y;
    }
}

// One refused decode. File is called only when the case runs, so any conversion happens under that
// case's trace, and Reason must appear somewhere in the returned reason.
struct TRefusalCase
{
    const char* Name;
    std::function<fs::path()> File;
    int Frame;
    uint64_t MaxPixels;
    const char* Reason; // a part of the reason
};

// The file cut short by cut bytes.
fs::path Cut(const fs::path& file, size_t cut)
{
    // The pixel data is the last element in the dump, so cutting from the end damages it first.
    // mono12's pixel data is 33 * 17 * 2 = 1122 bytes, well over the 200 cut by CutInThePixelData.
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
    bytes.resize(bytes.size() - cut);
    // The cut- prefix writes a new file and leaves the source whole for the other cases.
    const fs::path out = file.parent_path() / ("cut-" + std::to_string(cut) + "-" + file.filename().string());
    testsupport::WriteFileBytes(out, bytes);
    return out;
}

// The source's dump with other rows and columns, its pixel data unchanged.
fs::path Resized(const fs::path& dir, const std::string& name, int rows, int columns)
{
    // The pixel data stays mono12's 1122 bytes whatever size is declared. 30 x 33 needs 1980
    // bytes, more than there is, and 60000 x 60000 is 3.6e9 pixels, over Limit.
    WriteText(dir / (name + ".dump"),
              Dump("MONOCHROME2", rows, columns, 16, 12, 0, "", (dir / "mono12.raw").string()));
    EXPECT_EQ(testsupport::RunProgram(
                  {"dump2dcm", "+te", (dir / (name + ".dump")).string(), (dir / (name + ".dcm")).string()}),
              0);
    return dir / (name + ".dcm");
}

TEST_F(DicomPixels, DamagedOversizedAndMissingAreRefusedWithTheReason)
{
    // The suite directory itself, captured by reference by the Resized cases.
    const fs::path dir = At("");
    // Frames go in zero-based and come back one-based in the reason: 3 gives "frame 4", -1 gives
    // "frame 0", and 1 on single-frame mono12 gives "frame 2". JustBeyondTheLimit allows 560
    // pixels against mono12's 561. dcmcjpls writes JPEG-LS, which is refused by its transfer
    // syntax.
    const std::vector<TRefusalCase> cases = {
        {"CutInThePixelData", [] { return Cut(At("mono12.dcm"), 200); }, 0, Limit, "cannot be read"},
        {"CutRle", [] { return Cut(Converted("mono12", {"dcmcrle"}), 40); }, 0, Limit, "cannot be read"},
        {"CutJpeg",
         [] {
             return Cut(Converted("mono12", {"dcmcjpeg", "+el"}), 40);
         },
         0, Limit, "cannot be read"},
        {"RowsBeyondThePixelData", [&] { return Resized(dir, "rows30", 30, 33); }, 0, Limit,
         "cannot be decoded"},
        {"SizeBeyondTheLimit", [&] { return Resized(dir, "huge", 60000, 60000); }, 0, Limit,
         "67108864 pixels"},
        {"JustBeyondTheLimit", [] { return At("mono12.dcm"); }, 0, 33 * 17 - 1, "limit"},
        {"FramePastTheLast", [] { return At("frames.dcm"); }, 3, Limit, "frame 4"},
        {"NegativeFrame", [] { return At("frames.dcm"); }, -1, Limit, "frame 0"},
        {"OneFramePastASingleFrame", [] { return At("mono12.dcm"); }, 1, Limit, "frame 2"},
        {"JpegLsIsNotDecoded", [] { return Converted("mono12", {"dcmcjpls"}); }, 0, Limit, "transfer syntax"},
        {"NotDicom", [] { return At("rgb.bmp"); }, 0, Limit, "cannot be read"},
        {"Missing", [] { return At("none.dcm"); }, 0, Limit, "cannot be read"},
    };
    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts non-null, so the check below proves that a refusal clears the image.
        QImage image(4, 4, QImage::Format_Grayscale8);
        std::string reason;
        EXPECT_FALSE(Decode(c.File(), c.Frame, c.MaxPixels, image, reason));
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
        EXPECT_TRUE(image.isNull());
    }
}

} // namespace
