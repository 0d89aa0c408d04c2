// The maker-notes panel's lines of real camera files: each decoded maker's entries as the library reads
// them, Canon settings checked against values exiftool wrote, and maker notes of other makers that land
// in the record's block never shown as Canon settings.
#include "MakerNoteFixture.h"
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifReader.h"
#include "metadata/MakerNoteLines.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

using testsupport::ValuesOf;

namespace {

// The file read as the program reads the current image, and the lines built from that.
struct TReadFile
{
    explicit TReadFile(const fs::path& file)
    {
        Io.ReadParamsFromFile(QString::fromStdString(file.string()));
        Lines = MakerNoteLines(Io.Params, Reader, '.');
    }

    TImageIO Io;
    TimgData Reader{255};
    std::vector<TMakerNoteLine> Lines;
};

// exiftool rewrites a copy of a corpus file; empty when the corpus or exiftool is missing.
fs::path EditedCopy(const testsupport::TempDir& dir, const std::string& name, std::vector<std::string> args)
{
    const fs::path copy = testsupport::CopyCorpusFile(name, dir.path());
    if (copy.empty() || !testsupport::HaveProgram("exiftool"))
        return {};
    args.insert(args.begin(), {"exiftool", "-q", "-m", "-overwrite_original"});
    args.push_back(copy.string());
    EXPECT_EQ(testsupport::RunProgram(args), 0);
    return copy;
}

} // namespace

TEST(MakerNoteLinesCorpus, EachDecodedMakerListsTheLibrarysEntriesUnderItsTitle)
{
    const struct
    {
        const char* File;
        const char* Title; // empty: nothing to show
    } cases[] = {
        {"Canon_PowerShot_S40.jpg", "Canon compatible Maker Notes"},
        {"Canon_DIGITAL_IXUS_400.jpg", "Canon compatible Maker Notes"},
        {"Casio_EX-M2.jpg", "Casio compatible Maker Notes"},
        {"DSCN0010.jpg", "Nikon compatible Maker Notes"},
        {"Nikon_COOLPIX_P1.jpg", "Nikon compatible Maker Notes"},
        {"Fujifilm_FinePix_E500.jpg", "Fujifiln compatible Maker Notes"},
        {"sanyo-vpcg250.jpg", "Sanyo compatible Maker Notes"},
        // A headerless note in the record's block, from a make the library does not decode.
        {"Konica_Minolta_DiMAGE_Z3.jpg", ""},
        {"Canon_40D.jpg", ""}, // its maker note was stripped
        {"Pentax_K10D.jpg", ""},
        {"BlueSquare.jpg", ""},
        {"invalid-image01137.jpg", ""},
    };
    const fs::path corpus = testsupport::CorpusDir();
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TReadFile read(corpus / c.File);
        const auto& lines = read.Lines;
        if (!*c.Title) {
            EXPECT_TRUE(lines.empty()) << lines.front().Caption;
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].Caption, c.Title);
        EXPECT_EQ(lines[0].Value, "*");
        if (ShowsCanonSettings(read.Io.Params))
            continue; // the Canon settings are checked against exiftool below

        // Every maker-note entry of a separate read, in file order.
        TimgData reader(255);
        ASSERT_TRUE(reader.ReadFromFile(corpus / c.File));
        std::vector<TTagEntry> entries;
        for (const TTagEntry& e : reader.Exif->Entries)
            if (e.TableId == 1)
                entries.push_back(e);
        ASSERT_FALSE(entries.empty());
        ASSERT_EQ(lines.size(), entries.size() + 1);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(lines[i + 1].Tag, entries[i].Tag);
            EXPECT_EQ(lines[i + 1].Caption, entries[i].Caption);
            EXPECT_EQ(lines[i + 1].Value, entries[i].Text.substr(0, entries[i].Text.find('\0')));
        }
    }
}

TEST(MakerNoteLinesCorpus, CanonSettingsAgreeWithWhatExiftoolWrote)
{
    testsupport::TempDir dir;
    // Contrast and saturation -1 are stored as 65535, which is "Low".
    const fs::path file = EditedCopy(
        dir, "Canon_PowerShot_S40.jpg",
        {"-Canon:MacroMode#=1", "-Canon:SelfTimer#=15", "-Canon:Quality#=2", "-Canon:CanonFlashMode#=16",
         "-Canon:CanonImageSize#=2", "-Canon:Contrast#=-1", "-Canon:Saturation#=-1", "-Canon:Sharpness#=1",
         "-Canon:FlashBits#=16400", "-Canon:FocusContinuous#=1", "-Canon:WhiteBalance#=2"});
    if (file.empty())
        GTEST_SKIP() << "no corpus or exiftool";
    const auto lines = TReadFile(file).Lines;
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"MacroMode", {"Macro"}},
        {"SelfTimer", {"1.5 s"}},
        {"Quality", {"Normal"}},
        {"FlashMode", {"External flash"}},
        {"ImageSize", {"Small"}},
        {"Contrast", {"Low"}},
        {"Saturation", {"Low"}},
        {"Sharpness", {"High"}},
        {"FlashDetails", {"External E-TTL", "FP sync enabled"}},
        {"FocusMode", {"Single", "Continuous"}}, // elements 7 (4, "Single") and 32
        {"WhiteBalance", {"Cloudy"}},
        // Kept from the camera: 227 and 682 in units of 32.
        {"FocalLength", {"7.09375 - 21.3125"}},
        {"ImageType", {"IMG:PowerShot S40 JPEG"}},
        {"OwnerName", {"Andreas Huggel"}},
    };
    for (const auto& [caption, values] : expected)
        EXPECT_EQ(ValuesOf(lines, caption), values) << caption;
}

TEST(MakerNoteLinesCorpus, MinoltaNoteMadeWithExiftoolIsNotShownAsCanon)
{
    testsupport::TempDir dir;
    const fs::path file = EditedCopy(dir, "Konica_Minolta_DiMAGE_Z3.jpg", {"-Make=Minolta"});
    if (file.empty())
        GTEST_SKIP() << "no corpus or exiftool";
    const TReadFile read(file);
    const TIOParamsVals& record = read.Io.Params;
    const auto& lines = read.Lines;
    ASSERT_EQ(record.EXIF_MAKE, "Minolta");
    // The headerless Minolta directory is what fills the record's maker-note block.
    EXPECT_FALSE(record.EXIF_MAKERNOTE.Entries().empty());
    EXPECT_FALSE(ShowsCanonSettings(record));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Caption, "Minolta compatible Maker Notes");
    for (const char* canon : {"MacroMode", "SelfTimer", "FlashMode", "ImageType", "CameraSerialNumber"})
        EXPECT_EQ(ValuesOf(lines, canon), std::vector<std::string>{}) << canon;
}
