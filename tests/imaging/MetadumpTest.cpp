// The metadump tool that later oracle tests read: one JSON object per file and line.
#include "ImagingFixtures.h"
#include "TestSupport.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifReader.h"
#include "metadata/MakerNoteLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace imgfix;
namespace fs = std::filesystem;

namespace {

// metadump is built into the same folder as the test programs.
fs::path Metadump()
{
    // The running test binary's own path comes from the /proc/self/exe link, and metadump is
    // looked for in that binary's folder; each test below skips when no file exists there.
    return fs::read_symlink("/proc/self/exe").parent_path() / "metadump";
}

// Splits the tool's output at newlines and parses each piece as a JSON document. The empty piece
// left after the final newline is skipped. A line that fails to parse records a failure but still
// adds an empty object, so index i keeps matching the i-th file argument.
std::vector<QJsonObject> Lines(const std::string& out)
{
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        lines.push_back(doc.object());
    }
    return lines;
}

} // namespace

// Three arguments go in (a JPEG with metadata, a text file named .jpg, a path never written) and
// exactly three objects must come out, in argument order.
TEST(Metadump, OneObjectPerFile)
{
    if (!fs::exists(Metadump()))
        GTEST_SKIP() << "metadump not built";
    testsupport::TempDir dir;
    // Exif, two keywords (one in UTF-8) and an XMP packet.
    const TBytes tiff =
        BuildTiff({{{Ascii(271, "Quillcam"), Rational(282, 72, 1), Rational(283, 72, 1)}, {}}});
    // The JPEG carries XMP and Exif in two APP1 segments and a Photoshop APP13 with two IPTC
    // datasets numbered 25, the second holding UTF-8 bytes.
    const TBytes jpeg =
        BuildJpeg(EncodeJpeg(32, 16), {{0xE1, XmpPayload("<x/>")},
                                       {0xE1, ExifPayload(tiff)},
                                       {0xED, Photoshop({{25, "harbour"}, {25, "b\xC3\xA5t"}})}});
    testsupport::WriteFileBytes(dir / "a.jpg", jpeg);
    // Neither b (readable, but no picture) nor c (absent) may cost its output line; each still
    // yields an object.
    testsupport::WriteFileBytes(dir / "b.jpg", Text("not a JPEG"));
    const std::string a = (dir / "a.jpg").string(), b = (dir / "b.jpg").string(),
                      c = (dir / "none.jpg").string();

    std::string out;
    // The exit code is 0 even though two of the three files are not read as images.
    ASSERT_EQ(testsupport::RunProgram({Metadump().string(), a, b, c}, &out), 0);
    const std::vector<QJsonObject> lines = Lines(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["FILETYPE"].toInt(), 3);
    EXPECT_EQ(lines[0]["FILENAME"].toString().toStdString(), a);
    EXPECT_EQ(lines[0]["WIDTH"].toInt(), 32);
    EXPECT_EQ(lines[0]["DPIX"].toInt(), 72);
    EXPECT_EQ(lines[0]["EXIF_MAKE"].toString(), "Quillcam");
    EXPECT_DOUBLE_EQ(lines[0]["EXIF_XRESOLUTION"].toDouble(), 72.0);
    // The value is a two-element array although the Exif block written above holds no ISO tag.
    EXPECT_EQ(lines[0]["EXIF_ISOSPEEDRATINGS"].toArray().size(), 2);
    // The expected 4 equals the byte length of the "<x/>" packet written into the file.
    EXPECT_EQ(lines[0]["XMP_INFO"].toInt(), 4);
    // Each IPTC entry is a [record, dataset, text] triple in file order; the second one's text
    // must arrive as the same UTF-8 string, not re-encoded.
    const QJsonArray iptc = lines[0]["IPTC"].toArray();
    ASSERT_EQ(iptc.size(), 2);
    EXPECT_EQ(iptc[1].toArray()[0].toInt(), 2);
    EXPECT_EQ(iptc[1].toArray()[1].toInt(), 25);
    EXPECT_EQ(iptc[1].toArray()[2].toString(), QString::fromUtf8("b\xC3\xA5t"));
    // The text file and the missing path both report FILETYPE 0 and still name their file, so a
    // reader can tell which input failed.
    EXPECT_EQ(lines[1]["FILETYPE"].toInt(), 0);
    EXPECT_EQ(lines[2]["FILETYPE"].toInt(), 0);
    EXPECT_EQ(lines[2]["FILENAME"].toString().toStdString(), c);

    // With --count only the number of files read as images is printed: 1 of these three.
    ASSERT_EQ(testsupport::RunProgram({Metadump().string(), "--count", a, b, c}, &out), 0);
    EXPECT_EQ(out, "1\n");
    // Both a call without file arguments and an unknown option end with exit code 2.
    EXPECT_EQ(testsupport::RunProgram({Metadump().string()}, &out), 2);
    EXPECT_EQ(testsupport::RunProgram({Metadump().string(), "--bogus", a}, &out), 2);
}

TEST(Metadump, NulBytesAreEscaped)
{
    if (!fs::exists(Metadump()))
        GTEST_SKIP() << "metadump not built";
    testsupport::TempDir dir;
    // Copyright of two parts, "Q" NUL "XY" NUL NUL: the record keeps the inner NUL, the JSON escapes it.
    TEntry copyright{33432, 2, 6, {'Q', 0, 'X', 'Y', 0, 0}};
    const TBytes tiff = BuildTiff({{{Rational(282, 72, 1), copyright}, {}}});
    testsupport::WriteFileBytes(dir / "n.jpg", BuildJpeg(EncodeJpeg(8, 8), {{0xE1, ExifPayload(tiff)}}));
    std::string out;
    ASSERT_EQ(testsupport::RunProgram({Metadump().string(), (dir / "n.jpg").string()}, &out), 0);
    EXPECT_NE(out.find(R"("EXIF_COPYRIGHT":"Q\u0000XY")"), std::string::npos) << out.substr(0, 400);
}

// With --makernotes each object gains a MakerNotes array that must match, entry by entry, the
// lines built in this process from a parameters-only read of the same file.
TEST(Metadump, MakerNotesAreThePanelsLines)
{
    const fs::path corpus = testsupport::CorpusDir();
    if (!fs::exists(Metadump()) || !fs::is_directory(corpus))
        GTEST_SKIP() << "metadump not built or no corpus";
    const fs::path canon = corpus / "Canon_PowerShot_S40.jpg", nikon = corpus / "DSCN0010.jpg";
    std::string out;
    ASSERT_EQ(
        testsupport::RunProgram({Metadump().string(), "--makernotes", canon.string(), nikon.string()}, &out),
        0);
    const std::vector<QJsonObject> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const fs::path& file = i == 0 ? canon : nikon;
        SCOPED_TRACE(file.string());
        EXPECT_EQ(lines[i]["FILENAME"].toString().toStdString(), file.string());
        TImageIO io;
        io.ReadParamsFromFile(QString::fromStdString(file.string()));
        TimgData reader(255);
        const std::vector<TMakerNoteLine> expected = MakerNoteLines(io.Params, reader, '.');
        const QJsonArray dumped = lines[i]["MakerNotes"].toArray();
        ASSERT_EQ(size_t(dumped.size()), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            const QJsonObject line = dumped[qsizetype(k)].toObject();
            EXPECT_EQ(line["Tag"].toInt(), expected[k].Tag);
            EXPECT_EQ(line["Element"].toInt(), expected[k].Element);
            EXPECT_EQ(line["Caption"].toString().toStdString(), expected[k].Caption);
            // Line values are compared as Latin-1 text turned into a QString, because the tool
            // emits the panel's 8-bit values that way.
            EXPECT_EQ(line["Value"].toString(), QString::fromLatin1(expected[k].Value));
        }
    }
    // --count combined with --makernotes is refused with exit code 2.
    EXPECT_EQ(testsupport::RunProgram({Metadump().string(), "--count", "--makernotes", canon.string()}, &out),
              2);
}

// Every sample's record and maker-note lines are JSON that Python's own parser takes: control bytes
// inside values (Nikon and Olympus data dumps, NULs) are escaped.
TEST(Metadump, CorpusOutputParsesAsJson)
{
    const fs::path corpus = testsupport::CorpusDir();
    if (!fs::exists(Metadump()) || !fs::is_directory(corpus) || !testsupport::HaveProgram("python3"))
        GTEST_SKIP() << "metadump, python3 or the corpus not available";
    // Every directory entry is passed, pictures or not, and sorted so the run's order does not
    // depend on the directory listing.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(corpus))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    testsupport::TempDir dir;
    // Python reads the dump as bytes and decodes it strictly as UTF-8, so a malformed sequence
    // raises. json.loads also rejects raw control characters inside strings by default, so an
    // unescaped byte fails the run.
    const char* parse = "import json, sys\n"
                        "lines = open(sys.argv[1], 'rb').read().decode('utf-8').split('\\n')\n"
                        "objects = [json.loads(l) for l in lines if l]\n"
                        "print(len(objects))\n";
    // Both the maker-note mode and the plain record mode are checked; the empty mode adds no
    // argument.
    for (const char* mode : {"--makernotes", ""}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {Metadump().string()};
        if (*mode)
            args.push_back(mode);
        args.insert(args.end(), files.begin(), files.end());
        std::string out;
        ASSERT_EQ(testsupport::RunProgram(args, &out), 0);
        const fs::path dump = dir / "dump.json";
        testsupport::WriteFileBytes(dump, std::vector<uint8_t>(out.begin(), out.end()));
        std::string parsed;
        EXPECT_EQ(testsupport::RunProgram({"python3", "-c", parse, dump.string()}, &parsed), 0);
        // One object per corpus file is expected, and Python prints that count.
        EXPECT_EQ(parsed, std::to_string(files.size()) + "\n");
    }
}
