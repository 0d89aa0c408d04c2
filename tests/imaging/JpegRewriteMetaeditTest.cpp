// The metaedit tool that the round-trip tests drive: fields set by record name and IPTC datasets reach
// the file through the program's JPEG path, as exiftool and exiv2 read them; failures say so.
#include "ImagingFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// metaedit is built into the same folder as the test programs.
fs::path Metaedit()
{
    // Finds the running test binary through the /proc/self/exe link, so this works only where that
    // link exists, and takes the file named metaedit beside it.
    return fs::read_symlink("/proc/self/exe").parent_path() / "metaedit";
}

// The tool is called as "metaedit FILE ARG...", so the tool path and the file are put in front of
// the caller's requests; args is taken by value, which leaves the caller's vector alone, and the
// result of RunProgram is what the tests compare with 0 and 1.
int Edit(const fs::path& file, std::vector<std::string> args, std::string* out = nullptr)
{
    args.insert(args.begin(), {Metaedit().string(), file.string()});
    return testsupport::RunProgram(args, out);
}

// Only the captured text is kept and the status is dropped, so a failing tool shows up here only
// as unexpected output.
std::string Output(const std::vector<std::string>& args)
{
    std::string out;
    testsupport::RunProgram(args, &out);
    return out;
}

} // namespace

TEST(JpegRewriteMetaedit, FieldsAndDatasetsReadBackByExiftoolAndExiv2)
{
    if (!fs::exists(Metaedit()) || !testsupport::HaveProgram("exiftool") ||
        !testsupport::HaveProgram("exiv2"))
        GTEST_SKIP() << "metaedit, exiftool or exiv2 not available";
    testsupport::TempDir dir;
    const fs::path path = dir / "e.jpg";
    testsupport::WriteFileBytes(
        path, imgfix::BuildJpeg(imgfix::EncodeJpeg(32, 24), {{0xE0, imgfix::JfifPayload(1, 72, 72)}}));
    std::string out;
    // One run sets Exif, GPS and IPTC fields together; "+=" appends a dataset, while a plain "="
    // replaces it. The latitude traces as 33 degrees plus 30/60 minutes, which is 33.5, made
    // negative by the reference S.
    ASSERT_EQ(
        Edit(path,
             {"EXIF_ARTIST=Ann Example", "EXIF_MAKE=Maker", "EXIF_ORIENTATION=6", "EXIF_ISOSPEEDRATINGS=400",
              "EXIF_GPSVERSIONID=2.2.0.0", "EXIF_GPSLATITUDEREF=S", "EXIF_GPSLATITUDEDEGREES=33",
              "EXIF_GPSLATITUDEMINUTES=30", "IPTC:2:25+=one", "IPTC:2:25+=two", "IPTC:2:120=first"},
             &out),
        0);
    EXPECT_EQ(out, "ok\n");
    // Replacing keeps one dataset; appending adds to what the file holds.
    ASSERT_EQ(Edit(path, {"IPTC:2:120=second", "IPTC:2:25+=three"}), 0);

    // -s3 prints bare values one per line, -n keeps numbers unconverted, and exiftool joins the
    // repeated keywords with ", ".
    EXPECT_EQ(Output({"exiftool", "-s3", "-n", "-Artist", "-Make", "-Orientation", "-ISO", "-GPSLatitude",
                      "-Keywords", "-Caption-Abstract", path.string()}),
              "Ann Example\nMaker\n6\n400\n-33.5\none, two, three\nsecond\n");
    const std::string exiv2 = Output({"exiv2", "-pa", "-b", path.string()});
    // The count 12 is the 11 characters of the name plus the terminating NUL of an Exif Ascii
    // value.
    EXPECT_NE(exiv2.find("Exif.Image.Artist                            Ascii      12  Ann Example"),
              std::string::npos)
        << exiv2;
    // The IPTC string has no terminator, so "second" counts 6.
    EXPECT_NE(exiv2.find("Iptc.Application2.Caption                    String      6  second"),
              std::string::npos)
        << exiv2;

    // An empty replacement removes the dataset.
    ASSERT_EQ(Edit(path, {"IPTC:2:120="}), 0);
    // exiftool prints nothing for a tag the file no longer holds.
    EXPECT_EQ(Output({"exiftool", "-s3", "-Caption-Abstract", path.string()}), "");
}

TEST(JpegRewriteMetaedit, FailuresExitNonZeroAndLeaveTheFile)
{
    if (!fs::exists(Metaedit()))
        GTEST_SKIP() << "metaedit not built";
    testsupport::TempDir dir;
    const fs::path good = dir / "g.jpg";
    testsupport::WriteFileBytes(
        good, imgfix::BuildJpeg(imgfix::EncodeJpeg(16, 16), {{0xE0, imgfix::JfifPayload(1, 72, 72)}}));
    const fs::path broken = dir / "broken.jpg";
    auto brokenBytes = imgfix::BuildJpeg(imgfix::EncodeJpeg(16, 16), {});
    // Inserted before the last two bytes, so it sits inside the scan data rather than among the
    // segments.
    brokenBytes.insert(brokenBytes.end() - 2, {0xFF, 0x05}); // a marker that cannot stand in a scan
    testsupport::WriteFileBytes(broken, brokenBytes);

    struct TCase
    {
        const char* Name;
        fs::path File;
        std::vector<std::string> Args;
    };
    // The cases reach the separate failure paths: an unknown name, a value that is not a number,
    // an argument without '=', a dataset without its number, a file whose structure fails, and a
    // path that does not exist.
    const std::vector<TCase> cases = {
        {"unknown field", good, {"EXIF_NOSUCHFIELD=1"}},
        {"not a number", good, {"EXIF_ORIENTATION=six"}},
        {"not NAME=VALUE", good, {"EXIF_ARTIST"}},
        {"bad dataset", good, {"IPTC:2=x"}},
        {"invalid marker", broken, {"EXIF_ARTIST=x"}},
        {"missing file", dir / "none.jpg", {"EXIF_ARTIST=x"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The missing file gets an empty snapshot; a file made by the tool would have to be empty
        // to pass the comparison below.
        const auto before = fs::exists(c.File) ? testsupport::ReadFileBytes(c.File) : std::vector<uint8_t>{};
        std::string out;
        // Every failure must give exit status 1 and some message other than the success line.
        EXPECT_EQ(Edit(c.File, c.Args, &out), 1);
        EXPECT_NE(out, "ok\n");
        EXPECT_FALSE(out.empty());
        if (fs::exists(c.File)) {
            EXPECT_EQ(testsupport::ReadFileBytes(c.File), before);
        }
    }
}

TEST(JpegRewriteMetaedit, TiffFilesGoThroughTheWholeSave)
{
    if (!fs::exists(Metaedit()) || !testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "metaedit or exiftool not available";
    testsupport::TempDir dir;
    const fs::path path = testsupport::CopyCorpusFile("Arbitro.tiff", dir.path());
    if (path.empty())
        GTEST_SKIP() << "corpus not available";
    // Adds owner write permission so the copy can be saved in place even if it arrived read-only.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(Edit(path, {"EXIF_ARTIST=Tiff Artist", "IPTC:2:25+=tiff"}), 0);
    // A TIFF has no JPEG segments, so both the Exif field and the appended keyword have to come
    // through the full save.
    EXPECT_EQ(Output({"exiftool", "-s3", "-Artist", "-Keywords", path.string()}), "Tiff Artist\ntiff\n");
}
