// The writer against the corpus and the independent readers: every corpus JPEG's Exif block is read,
// Artist is changed, the block is written again and put back into the file in place of the old one.
// `exiftool -a -G1 -s -n` must list every other tag of the old file with the same value, maker-note tags
// included, and exiftool's validation must find nothing in the new block that it does not find in the
// old one.
//
// Documented exceptions:
// - IFD1 and the thumbnail: the thumbnail directory is added by the JPEG rewrite, not by this writer.
// - Composite tags: exiftool's own computations. The stored tags they come from are compared; for the
//   Canon files exiftool derives a different ScaleFactor35efl (and FOV, DOF, ...) although every stored
//   Exif and Canon tag it lists is equal.
// - Tags the writer adds that the old file lacked (zero values of the always-written fields) are
//   additions, not losses, and are not compared.
// - Kodak_CX7530.jpg stores ExifImageWidth/Height with count 2 ("100 0"); the standard's count 1 is
//   written.
// - The record reads absent tags 41986..41996 as 0 and the writer cannot tell them from stored zeros:
//   a block of Exif before 2.2 gains them, and exiftool warns that they need version 0220.
// - DSCN0010.jpg: the Nikon maker note's NikonScanIFD and NEFBitDepth lie past the end of the maker
//   note; outside the note the new block holds other bytes.
// - Konica_Minolta_DiMAGE_Z3.jpg: the maker-note entry FlashExposureComp points 0x85be, past the end
//   of the maker note (exiftool warns on the source too); outside the note the new block holds other
//   bytes.
#include "metadata/IOParams.h"
#include "TestSupport.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The payload of the first Exif APP1 (from "Exif\0\0" on) and its place in the file.
struct TApp1
{
    size_t Start = 0; // the 0xFF of the marker
    size_t End = 0;   // one past the segment
    std::vector<uint8_t> Tiff;
};

std::optional<TApp1> FindExifApp1(const std::vector<uint8_t>& jpeg)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t len = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (at + 2 + len > jpeg.size())
            break;
        if (marker == 0xE1 && len > 8 &&
            std::equal(jpeg.begin() + ptrdiff_t(at + 4), jpeg.begin() + ptrdiff_t(at + 10), "Exif\0\0"))
            return TApp1{at, at + 2 + len,
                         std::vector<uint8_t>(jpeg.begin() + ptrdiff_t(at + 10),
                                              jpeg.begin() + ptrdiff_t(at + 2 + len))};
        at += 2 + len;
    }
    return std::nullopt;
}

std::vector<uint8_t> ReplaceApp1(const std::vector<uint8_t>& jpeg, const TApp1& app1,
                                 const std::vector<uint8_t>& tiff)
{
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + ptrdiff_t(app1.Start));
    const size_t len = tiff.size() + 8;
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(app1.End), jpeg.end());
    return out;
}

std::set<std::string> ValidationWarnings(const fs::path& file)
{
    std::string out;
    testsupport::RunProgram({"exiftool", "-validate", "-warning", "-a", "-s", "-s", "-s", file.string()},
                            &out);
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

bool IsException(const std::string& key)
{
    static const char* const prefixes[] = {
        "[IFD1]",                // thumbnail directory: the JPEG rewrite's
        "[ExifTool]",            // exiftool's own notes and warnings
        "[System]",    "[File]", // file size, dates, offsets
        "[Composite]",
    };
    for (const char* p : prefixes)
        if (key.rfind(p, 0) == 0)
            return true;
    return key == "[IFD0] Artist";
}

bool IsFileException(const std::string& file, const std::string& key)
{
    return (file == "Kodak_CX7530.jpg" &&
            (key == "[ExifIFD] ExifImageWidth" || key == "[ExifIFD] ExifImageHeight")) ||
           (file == "Konica_Minolta_DiMAGE_Z3.jpg" && key == "[Minolta] FlashExposureComp") ||
           (file == "DSCN0010.jpg" && key == "[Nikon] NEFBitDepth");
}

} // namespace

TEST(TiffWriterCorpusTest, ChangingArtistKeepsEveryOtherTag)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    if (!fs::is_directory(testsupport::CorpusDir()))
        GTEST_SKIP() << "no corpus";
    testsupport::TempDir dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::CorpusDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".jpg")
            continue;
        const std::vector<uint8_t> jpeg = testsupport::ReadFileBytes(entry.path());
        const auto app1 = FindExifApp1(jpeg);
        if (!app1)
            continue;
        SCOPED_TRACE(name);
        TIOParamsVals record;
        ReadTiffStream(app1->Tiff, record);
        if (!record.EXIF_HASEXIF)
            continue;
        ++files;
        record.EXIF_ARTIST = "Quillon test artist";
        const std::vector<uint8_t> block = BuildExifTiffBlock(record);
        ASSERT_FALSE(block.empty());
        const fs::path before = dir / ("before-" + name), after = dir / ("after-" + name);
        testsupport::WriteFileBytes(before, jpeg);
        testsupport::WriteFileBytes(after, ReplaceApp1(jpeg, *app1, block));

        const auto oldTags = testsupport::ExiftoolTags(before);
        const auto newTags = testsupport::ExiftoolTags(after);
        EXPECT_EQ(newTags.count("[IFD0] Artist") ? newTags.at("[IFD0] Artist") : "", "Quillon test artist");
        for (const auto& [key, value] : oldTags) {
            if (IsException(key) || IsFileException(name, key))
                continue;
            const auto it = newTags.find(key);
            if (it == newTags.end())
                ADD_FAILURE() << "lost " << key << " : " << value;
            else
                EXPECT_EQ(it->second, value) << "changed " << key;
        }
        const auto oldWarnings = ValidationWarnings(before);
        for (const std::string& w : ValidationWarnings(after)) {
            // The first line only counts the warnings.
            if (w.find(" Warning") != std::string::npos && std::isdigit(uint8_t(w[0])))
                continue;
            if (w.find("requires ExifVersion 0220") != std::string::npos ||
                (name == "DSCN0010.jpg" && w == "[minor] Bad NikonScanIFD directory"))
                continue;
            EXPECT_TRUE(oldWarnings.count(w)) << "new warning: " << w;
        }
    }
    EXPECT_GT(files, 10);
}
