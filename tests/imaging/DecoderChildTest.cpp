// PCX, DCX, Photoshop and DICOM pixels come from the decoder child: valid pictures within its limits
// decode as convert decodes them; a picture beyond a limit, a hang, a library's fatal error are a
// refused picture with a reason, after which the program decodes on; nothing of the child stays on
// the disk. Files are made at test time by convert and byte edits.
#include "TestSupport.h"
#include "imaging/DecoderClient.h"
#include "imaging/ImageIO.h"

#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

void Le16(TBytes& b, uint16_t v)
{
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void Le32(TBytes& b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void Be16(TBytes& b, uint16_t v)
{
    b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
}
void Be32(TBytes& b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void Element(TBytes& b, uint16_t group, uint16_t element, const std::string& vr, std::string value)
{
    if (value.size() % 2)
        value.push_back(vr == "UI" ? '\0' : ' ');
    Le16(b, group);
    Le16(b, element);
    b.insert(b.end(), vr.begin(), vr.end());
    Le16(b, uint16_t(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}
void UnsignedShort(TBytes& b, uint16_t group, uint16_t element, uint16_t value)
{
    Le16(b, group);
    Le16(b, element);
    b.insert(b.end(), {'U', 'S'});
    Le16(b, 2);
    Le16(b, value);
}

// A JPEG-syntax DICOM file declaring frames frames, whose pixel data is that many tiny fragments:
// the file that held a decoder for minutes.
TBytes FragmentedDicom(uint32_t frames)
{
    TBytes b(128, 0);
    b.insert(b.end(), {'D', 'I', 'C', 'M'});
    Element(b, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50");
    Element(b, 0x0008, 0x0060, "CS", "OT");
    UnsignedShort(b, 0x0028, 0x0002, 1);
    Element(b, 0x0028, 0x0004, "CS", "MONOCHROME2");
    Element(b, 0x0028, 0x0008, "IS", std::to_string(frames));
    UnsignedShort(b, 0x0028, 0x0010, 16);
    UnsignedShort(b, 0x0028, 0x0011, 16);
    UnsignedShort(b, 0x0028, 0x0100, 8);
    UnsignedShort(b, 0x0028, 0x0101, 8);
    UnsignedShort(b, 0x0028, 0x0102, 7);
    Le16(b, 0x7FE0);
    Le16(b, 0x0010);
    b.insert(b.end(), {'O', 'B', 0, 0});
    Le32(b, 0xFFFFFFFF);
    const auto item = [&](uint16_t element, uint32_t length) {
        Le16(b, 0xFFFE);
        Le16(b, element);
        Le32(b, length);
    };
    item(0xE000, 0); // an empty offset table
    b.reserve(b.size() + size_t(frames) * 10 + 8);
    for (uint32_t i = 0; i < frames; ++i) {
        item(0xE000, 2);
        b.insert(b.end(), {0xFF, 0xD8});
    }
    item(0xE0DD, 0);
    return b;
}

// A Photoshop header of raw 8-bit RGB pixels whose pixel data is a hole: size bytes on paper,
// almost nothing on disk.
void SparsePsd(const fs::path& path, uint32_t width, uint32_t height, uint64_t size)
{
    TBytes b{'8', 'B', 'P', 'S'};
    Be16(b, 1);
    b.resize(12, 0);
    Be16(b, 3);
    Be32(b, height);
    Be32(b, width);
    Be16(b, 8);
    Be16(b, 3);
    Be32(b, 0); // colour table
    Be32(b, 0); // resources
    Be32(b, 0); // layers
    Be16(b, 0); // raw
    testsupport::WriteFileBytes(path, b);
    fs::resize_file(path, size);
}

// Sets an environment variable for one scope.
class TScopedEnv
{
public:
    TScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// convert's 8-bit RGB of a file's first picture.
std::string ConvertRgb(const fs::path& file)
{
    std::string rgb;
    EXPECT_EQ(testsupport::RunProgram(
                  {"convert", file.string() + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"}, &rgb),
              0);
    return rgb;
}

// The number of bytes of the picture that differ from convert's by more than rounding.
size_t DifferentBytes(const QImage& picture, const std::string& rgb)
{
    const QImage ours = picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.size() != size_t(ours.width()) * size_t(ours.height()) * 3)
        return SIZE_MAX;
    size_t different = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const uint8_t* line = ours.constScanLine(y);
        const auto* theirs =
            reinterpret_cast<const uint8_t*>(rgb.data()) + size_t(y) * size_t(ours.width()) * 3;
        for (size_t i = 0; i < size_t(ours.width()) * 3; ++i)
            different += std::abs(int(line[i]) - int(theirs[i])) > 1;
    }
    return different;
}

class DecoderChild : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::HaveProgram("convert"))
            return;
        dir_ = new testsupport::TempDir;
        const auto make = [](std::vector<std::string> args) { ASSERT_EQ(testsupport::RunProgram(args), 0); };
        make({"convert", "-size", "300x200", "gradient:red-blue", "-depth", "8", Path("small.pcx")});
        make({"convert", "-size", "300x2000", "gradient:red-blue", "-depth", "8", Path("tall.pcx")});
        make({"convert", "-size", "900x700", "radial-gradient:red-teal", "-depth", "8", "-compress", "RLE",
              Path("mid.psd")});
        // The merged picture, then 1,100 layers: beyond the library's list length limit.
        std::vector<std::string> layers{"convert", "-limit", "list-length",         "5000",
                                        "-size",   "64x48",  "gradient:lime-purple"};
        for (int i = 0; i < 1100; ++i)
            layers.insert(layers.end(), {"-size", "4x4", "xc:red"});
        layers.insert(layers.end(), {"-depth", "8", Path("layers.psd")});
        make(layers);
        // Two pages, the second's offset past the end of the file.
        make({"convert", "-size", "40x30", "gradient:white-black", "-size", "50x20", "xc:green", "-depth",
              "8", Path("pages.dcx")});
        TBytes dcx = testsupport::ReadFileBytes(dir_->path() / "pages.dcx");
        const uint32_t past = uint32_t(dcx.size() + 100000);
        std::copy_n(reinterpret_cast<const uint8_t*>(&past), 4, dcx.begin() + 8);
        testsupport::WriteFileBytes(dir_->path() / "damaged.dcx", dcx);
        testsupport::WriteFileBytes(dir_->path() / "fragments.dcm", FragmentedDicom(1000000));
        // Throttled: every 32 rows of the pixel cache wait 200 ms, so a decode takes seconds.
        fs::create_directory(dir_->path() / "slow");
        std::ofstream(dir_->path() / "slow" / "policy.xml")
            << "<policymap><policy domain=\"resource\" name=\"throttle\" value=\"200\"/></policymap>\n";
        fs::create_directory(dir_->path() / "timelimit");
        std::ofstream(dir_->path() / "timelimit" / "policy.xml")
            << "<policymap><policy domain=\"resource\" name=\"time\" value=\"5\"/>"
               "<policy domain=\"resource\" name=\"throttle\" value=\"200\"/></policymap>\n";
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "convert is not installed";
    }
    void TearDown() override { SetDecoderSettings(TDecoderSettings{}); }

    static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }

    static void ExpectSmallDecodes()
    {
        TImageIO io;
        EXPECT_TRUE(io.LoadFromFile(Q(Path("small.pcx")))) << io.errorString().toStdString();
        EXPECT_EQ(io.Bitmap.size(), QSize(300, 200));
    }

    static testsupport::TempDir* dir_;
};

testsupport::TempDir* DecoderChild::dir_ = nullptr;

// Pictures the library's shared limits used to refuse: the pixel cache goes to the child's own
// folder; the merged picture of a file with more layers than the list length; the first page of a
// DCX whose second page is damaged.
TEST_F(DecoderChild, ValidPicturesDecodeAsConvertDecodesThem)
{
    // Made here only: the other tests need no large pictures.
    ASSERT_EQ(testsupport::RunProgram({"convert", "-size", "4096x4096", "radial-gradient:yellow-navy",
                                       "-type", "TrueColor", "-depth", "8", Path("big.pcx")}),
              0);
    ASSERT_EQ(testsupport::RunProgram({"convert", "-size", "8000x6000", "radial-gradient:red-teal", "-depth",
                                       "8", "-compress", "RLE", Path("big.psd")}),
              0);
    const struct
    {
        const char* File;
        const char* Oracle;
        int Page;
        QSize Size;
    } rows[] = {
        {"big.pcx", "big.pcx", 0, {4096, 4096}},
        {"big.psd", "big.psd", 0, {8000, 6000}},
        {"layers.psd", "layers.psd", 0, {64, 48}},
        {"damaged.dcx", "pages.dcx", 0, {40, 30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        TImageIO io;
        io.Params.IMAGEINDEX = row.Page;
        ASSERT_TRUE(io.LoadFromFile(Q(Path(row.File)))) << io.errorString().toStdString();
        EXPECT_EQ(io.Bitmap.size(), row.Size);
        EXPECT_EQ(DifferentBytes(io.Bitmap, ConvertRgb(Path(row.Oracle))), 0u);
    }
}

// A thumbnail is shrunk in the child: the program receives the small picture only.
TEST_F(DecoderChild, AThumbnailComesShrunk)
{
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(Q(Path("mid.psd")), 160, 120)) << io.errorString().toStdString();
    EXPECT_EQ(io.Params.WIDTH, 900);
    EXPECT_LT(io.Bitmap.width(), 320);
    EXPECT_GE(io.Bitmap.width(), 160);
}

// Beyond a limit, a hang, the library's fatal error: refused with a reason that names it, and the
// next picture decodes.
TEST_F(DecoderChild, BeyondTheLimitsIsRefusedWithTheLimitNamed)
{
    SparsePsd(dir_->path() / "huge.psd", 16384, 16384, uint64_t(16384) * 16384 * 3 + 64);
    const std::string slow = (dir_->path() / "slow").string();
    const std::string timeLimit = (dir_->path() / "timelimit").string();
    const struct
    {
        const char* Name;
        const char* File;
        std::string Policy; // MAGICK_CONFIGURE_PATH
        int MemoryMiB;
        int DiskMiB;
        int DeadlineMs;
        const char* Reason;
    } rows[] = {
        {"beyond the pixel limit", "huge.psd", "", 0, 0, 0, "limit of 128 megapixels"},
        {"beyond memory and disk", "tall.pcx", "", 1, 1, 0,
         "decoder's limits (1 MiB of memory, 1 MiB of disk"},
        {"a hang is killed", "small.pcx", slow, 0, 0, 2000, "time limit of 2 s"},
        {"the library's time limit", "tall.pcx", timeLimit, 0, 0, 0, "policy"},
        {"a million fragments", "fragments.dcm", "", 0, 0, 2000, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TDecoderSettings settings;
        if (row.MemoryMiB)
            settings.MemoryMiB = uint64_t(row.MemoryMiB);
        if (row.DiskMiB)
            settings.DiskMiB = uint64_t(row.DiskMiB);
        if (row.DeadlineMs)
            settings.Deadline = std::chrono::milliseconds(row.DeadlineMs);
        SetDecoderSettings(settings);
        std::optional<TScopedEnv> policy;
        if (!row.Policy.empty())
            policy.emplace("MAGICK_CONFIGURE_PATH", row.Policy);
        TImageIO io;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(io.LoadFromFile(Q(Path(row.File))));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(io.errorString().toStdString().find(row.Reason), std::string::npos)
            << io.errorString().toStdString();
        EXPECT_TRUE(io.Bitmap.isNull());
        // Within the deadline, with room for a loaded machine: the kill does not wait for the child.
        EXPECT_LT(took, settings.Deadline + std::chrono::seconds(10));
        policy.reset();
        SetDecoderSettings(TDecoderSettings{});
        ExpectSmallDecodes();
    }
}

// Truncated files, a child killed while its pixel cache was on disk, a child ended by the library:
// afterwards the temporary folder the program was given holds nothing.
TEST_F(DecoderChild, NothingOfTheDecoderStaysOnTheDisk)
{
    testsupport::TempDir tmp, parts;
    const TScopedEnv tmpdir("TMPDIR", tmp.path().string());
    std::vector<std::string> files;
    for (const char* name : {"mid.psd", "fragments.dcm", "layers.psd"}) {
        const TBytes bytes = testsupport::ReadFileBytes(Path(name));
        for (const size_t cut : {size_t(200), bytes.size() / 3, bytes.size() - 1}) {
            const fs::path part = parts.path() / (std::to_string(cut) + "-" + name);
            testsupport::WriteFileBytes(part, TBytes(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
            files.push_back(part.string());
        }
    }
    for (const std::string& file : files) {
        TImageIO io;
        io.LoadFromFile(Q(file));
        fs::remove(file);
    }
    {
        // The pixel cache on disk, killed half-way.
        TDecoderSettings settings;
        settings.MemoryMiB = 1;
        settings.Deadline = std::chrono::milliseconds(2000);
        SetDecoderSettings(settings);
        const TScopedEnv policy("MAGICK_CONFIGURE_PATH", (dir_->path() / "slow").string());
        TImageIO io;
        EXPECT_FALSE(io.LoadFromFile(Q(Path("tall.pcx"))));
    }
    {
        SetDecoderSettings(TDecoderSettings{});
        const TScopedEnv policy("MAGICK_CONFIGURE_PATH", (dir_->path() / "timelimit").string());
        TImageIO io;
        EXPECT_FALSE(io.LoadFromFile(Q(Path("tall.pcx"))));
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The parameters-only read (the window thread, the browser) never starts a decoder.
TEST_F(DecoderChild, ParametersAreReadWithoutTheDecoder)
{
    TDecoderSettings settings;
    settings.Program = (dir_->path() / "no-decoder").string();
    SetDecoderSettings(settings);
    TImageIO io;
    EXPECT_TRUE(io.ReadParamsFromFile(Q(Path("mid.psd"))));
    EXPECT_EQ(io.Params.WIDTH, 900);
    EXPECT_FALSE(io.LoadFromFile(Q(Path("small.pcx"))));
    EXPECT_NE(io.errorString().indexOf("cannot be started"), -1) << io.errorString().toStdString();
}

// With every decoder busy past the wait, a decode is refused as a shared limit; alone, it waits for
// the others and runs.
TEST_F(DecoderChild, ABusyDecoderIsASharedLimit)
{
    TDecoderSettings settings;
    settings.Slots = 1;
    settings.SlotWait = std::chrono::milliseconds(0);
    SetDecoderSettings(settings);
    bool loaded = true, shared = false;
    std::string reason;
    {
        const TDecodeAlone busy;
        std::thread other([&] {
            TImageIO io;
            loaded = io.LoadFromFile(Q(Path("small.pcx")));
            shared = io.SharedLimit;
            reason = io.errorString().toStdString();
        });
        other.join();
    }
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(shared);
    EXPECT_NE(reason.find("busy"), std::string::npos) << reason;
    // A failure of the picture's own is no shared limit.
    TImageIO io;
    EXPECT_FALSE(io.LoadFromFile(Q(Path("fragments.dcm"))));
    EXPECT_FALSE(io.SharedLimit);
    ExpectSmallDecodes();
}

} // namespace
