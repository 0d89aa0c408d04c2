// Matching files against search conditions, over a photo tree that exiftool writes.
#include "tools/SearchMatch.h"

#include "SearchFixture.h"
#include "core/qmConst.h"
#include "core/MetaEdit.h"
#include "tools/KeywordEdit.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace searchfixture;

// Failure messages list the relative paths, sorted.
void PrintTo(const QSet<QString>& names, std::ostream* os)
{
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    *os << "{" << sorted.join(QStringLiteral(", ")).toStdString() << "}";
}

namespace {

constexpr int Any = 0;
constexpr int All = 1;
constexpr int Contains = 0;
constexpr int NotContains = 1;
constexpr int Less = 0;
constexpr int Greater = 1;
constexpr int Equal = 2;

class SearchTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::HaveProgram("exiftool"))
            return;
        dir_ = new testsupport::TempDir;
        WriteTree(dir_->path());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "exiftool is not installed";
    }

    static fs::path Root() { return dir_->path(); }
    static QString RootText() { return QString::fromStdString(Root().string()); }
    static QString PathOf(const char* name) { return QString::fromStdString((Root() / name).string()); }

    static TSearchJob Job(const TSearchConditions& conditions, int match)
    {
        TSearchJob job = MakeSearchJob(conditions, match, {RootText()});
        job.IptcCodePage = 0;
        return job;
    }
    static QSet<QString> Search(const TSearchConditions& conditions, int match)
    {
        return Relative(RunToEnd(Job(conditions, match)), Root());
    }

    // The files exiftool lists for an -if expression over the tree.
    static QSet<QString> Exiftool(const std::string& expression)
    {
        std::string output;
        testsupport::RunProgram({"exiftool", "-r", "-q", "-q", "-n", "-if", expression, "-p",
                                 "$Directory/$FileName", Root().string()},
                                &output);
        QStringList paths;
        for (const QString& line : QString::fromStdString(output).split(u'\n', Qt::SkipEmptyParts))
            paths.append(line.trimmed());
        return Relative(paths, Root());
    }

    static inline testsupport::TempDir* dir_ = nullptr;
};

struct TMatchRow
{
    const char* Name;
    TSearchConditions Conditions;
    int Match;
    QSet<QString> Expected;
};

TEST_F(SearchTree, ConditionsMatchTheFilesTheyDescribe)
{
    const TSearchCondition jpegKind = Condition("Filetype", 0);
    const TSearchCondition modelCanon = Condition("Model", Contains, QStringLiteral("canon"));
    const QSet<QString> jpegFiles{"a/canon1.jpg",     "a/nikon.jpg",    "b/nomodel.jpg", "b/canon2.JPEG",
                                  "b/sub/canon3.jpe", "c/keywords.jpg", "c/wide.jpg",    "c/broken.jpg"};
    const std::vector<TMatchRow> rows{
        // Only JPEG files are candidates; a JPEG without a model is not judged by the Model condition.
        {"KindThenModelAll",
         {jpegKind, modelCanon},
         All,
         {"a/canon1.jpg", "b/nomodel.jpg", "b/canon2.JPEG", "b/sub/canon3.jpe", "c/wide.jpg",
          "c/broken.jpg"}},
        // With any, the kind already holds: every JPEG file.
        {"KindThenModelAny", {jpegKind, modelCanon}, Any, jpegFiles},
        // In the other order the Model condition decides first for files that have a model.
        {"ModelThenKindAny",
         {modelCanon, jpegKind},
         Any,
         {"a/canon1.jpg", "b/nomodel.jpg", "b/canon2.JPEG", "b/sub/canon3.jpe", "c/wide.jpg",
          "c/broken.jpg"}},
        // A width of 0 (the damaged file) is not evaluated, and without a kind condition nothing holds.
        {"WidthGreater", {Condition("Width", Greater, {}, 1000)}, All, {"c/wide.jpg"}},
        // The keywords match whatever their case, also in a file without Exif data.
        {"KeywordsIgnoreCase",
         {Condition("Keywords", Contains, QStringLiteral("BEACH"))},
         All,
         {"a/canon1.jpg", "b/nomodel.jpg", "c/keywords.jpg"}},
        // Repeated datasets are joined with "; " in list order.
        {"KeywordsJoined",
         {Condition("Keywords", Contains, QStringLiteral("a; b"))},
         All,
         {"c/keywords.jpg"}},
        // A bias of exactly 0 is never evaluated, so its own entry finds nothing.
        {"BiasZeroNeverEvaluated", {Condition("ExposureBiasValue", 4)}, All, {}},
        {"BiasNearestEntry", {Condition("ExposureBiasValue", 5)}, All, {"a/nikon.jpg"}},
        {"ExposureTimeEntry", {Condition("ExposureTime", 12)}, All, {"a/canon1.jpg"}},
        {"FlashCode", {Condition("Flash", 7)}, All, {"a/canon1.jpg"}},
        // exiftool gives every Exif block it creates a colour space (65535), so sRGB is the one to find.
        {"ColorSpaceCode", {Condition("ColorSpace", 0)}, All, {"a/canon1.jpg"}},
        {"FileNameIgnoresCase",
         {Condition("Filename", Contains, QStringLiteral("CANON"))},
         All,
         {"a/canon1.jpg", "b/canon2.JPEG", "b/sub/canon3.jpe"}},
        // An empty text is contained in nothing: "does not contain" takes every readable file.
        {"EmptyTextNotContained",
         {Condition("Filename", NotContains)},
         All,
         jpegFiles + QSet<QString>{"c/scan.tif"}},
        {"EmptyTextContained", {Condition("Filename", Contains)}, Any, {}},
        // TIFF files are read by their directories.
        {"TiffModel", {Condition("Model", Contains, QStringLiteral("scanner"))}, All, {"c/scan.tif"}},
        {"IsoEqual", {Condition("ISOSpeedRatings", Equal, {}, 50)}, All, {"c/scan.tif"}},
        {"FocalLengthLess", {Condition("FocalLength", Less, {}, 0, 20.5)}, All, {"a/nikon.jpg"}},
        {"DescriptionText",
         {Condition("Imagedescription", Contains, QStringLiteral("beach"))},
         All,
         {"a/canon1.jpg"}},
        {"UnknownFieldNeverHolds", {Condition("NoSuchField", 0)}, Any, {}},
    };
    for (const TMatchRow& row : rows)
        EXPECT_EQ(Search(row.Conditions, row.Match), row.Expected) << row.Name;
}

struct TOracleRow
{
    const char* Name;
    TSearchConditions Conditions;
    std::string Expression; // the same conditions for exiftool
    std::string Present;    // the files on which the fields are present
};

// With "all" and fields that are present, the search finds what exiftool finds.
TEST_F(SearchTree, AllConditionsAgreeWithExiftool)
{
    const std::vector<TOracleRow> rows{
        {"ModelAndIso",
         {Condition("Model", Contains, QStringLiteral("canon")),
          Condition("ISOSpeedRatings", Greater, {}, 150)},
         "$Model =~ /canon/i and $ISO > 150",
         "defined $Model and defined $ISO"},
        {"FNumberLess", {Condition("FNumber", Less, {}, 0, 4.5)}, "$FNumber < 4.5", "defined $FNumber"},
        {"WidthGreater",
         {Condition("Width", Greater, {}, 1000)},
         "$ImageWidth > 1000",
         "defined $ImageWidth"},
        {"NameAndModel",
         {Condition("Filename", Contains, QStringLiteral("canon")),
          Condition("Model", Contains, QStringLiteral("CANON"))},
         "$FileName =~ /canon/i and $Model =~ /canon/i",
         "defined $Model"},
        {"JpegKindAndIso",
         {Condition("Filetype", 0), Condition("ISOSpeedRatings", Less, {}, 500)},
         "$FileType eq 'JPEG' and $ISO < 500",
         "defined $ISO"},
    };
    for (const TOracleRow& row : rows) {
        const QSet<QString> expected = Exiftool(row.Expression);
        const QSet<QString> found = Search(row.Conditions, All) & Exiftool(row.Present);
        EXPECT_FALSE(expected.isEmpty()) << row.Name;
        EXPECT_EQ(found, expected) << row.Name;
    }
}

TEST_F(SearchTree, MetadataIsReadOnlyWhenAConditionNeedsIt)
{
    struct TReadRow
    {
        const char* Name;
        TSearchConditions Conditions;
        int Reads;
    };
    const std::vector<TReadRow> rows{
        {"NameOnly", {Condition("Filename", Contains, QStringLiteral("x"))}, 0},
        {"SizeOnly", {Condition("FileSize", Greater, {}, 1)}, 0},
        // Two metadata conditions read each of the 9 readable files once.
        {"TwoFields",
         {Condition("Model", NotContains, QStringLiteral("x")), Condition("ISOSpeedRatings", Greater, {}, 1)},
         9},
    };
    for (const TReadRow& row : rows) {
        TSearchRun run;
        run.Start(Job(row.Conditions, All));
        ASSERT_TRUE(WaitEnded(run)) << row.Name;
        EXPECT_EQ(run.LastCandidates(), 9) << row.Name;
        EXPECT_EQ(run.LastParamsRead(), row.Reads) << row.Name;
    }
}

// A file that cannot be read is judged by an empty record, never by the file read before it.
TEST_F(SearchTree, FailedReadDoesNotInheritThePreviousValues)
{
    const TSearchJob job = Job({Condition("Width", Greater, {}, 1000)}, All);
    TSearchMatcher matcher(job);
    TSearchCandidate wide;
    wide.Path = PathOf("c/wide.jpg");
    wide.Name = QStringLiteral("wide.jpg");
    TSearchCandidate broken;
    broken.Path = PathOf("c/broken.jpg");
    broken.Name = QStringLiteral("broken.jpg");
    EXPECT_TRUE(matcher.MatchFile(wide));
    EXPECT_FALSE(matcher.MatchFile(broken));
}

TEST_F(SearchTree, WriteTimeEqualsToTheMillisecond)
{
    const QDateTime picked(QDate(2021, 3, 14), QTime(15, 9, 26, 535));
    const QString copy = PathOf("c/timed.jpg");
    ASSERT_TRUE(QFile::copy(PathOf("a/canon1.jpg"), copy));
    {
        QFile timed(copy);
        ASSERT_TRUE(timed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(timed.setFileTime(picked, QFileDevice::FileModificationTime));
    }
    TSearchCondition equal = Condition("WriteTime", Equal);
    equal.DateValue = picked;
    TSearchCondition later = equal;
    later.DateValue = picked.addMSecs(1);
    EXPECT_EQ(Search({equal}, All), QSet<QString>{"c/timed.jpg"});
    EXPECT_TRUE(Search({later}, All).isEmpty());
    QFile::remove(copy);
}

// Keywords the program saved in UTF-8 declare it (1:90); the IPTC panel then reads them as UTF-8
// whatever the code page setting, and so must the search.
TEST(SearchIptc, DeclaredUtf8KeywordsAreFoundUnderEitherCodePage)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    testsupport::TempDir dir;
    const QString keyword = QString::fromUtf8("\u017C\u00F3\u0142\u0107");
    QSet<QString> written;
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
        const fs::path path = dir.path() / name;
        WriteImage(path, 16);
        ASSERT_EQ(
            testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-Model=Test", path.string()}),
            0);
        QString reason;
        ASSERT_TRUE(StoreIptcFields(QString::fromStdString(path.string()),
                                    {{QStringLiteral("Keywords"), keyword + QStringLiteral("; sea")}}, 1,
                                    false, reason))
            << reason.toStdString();
        written.insert(QString::fromLatin1(name));
    }
    std::string charset;
    testsupport::RunProgram({"exiftool", "-s3", "-IPTC:CodedCharacterSet", (dir.path() / "one.jpg").string()},
                            &charset);
    ASSERT_EQ(charset, "UTF8\n");

    for (const int codePage : {0, 1}) {
        TSearchJob job = MakeSearchJob({Condition("Keywords", Contains, keyword)}, All,
                                       {QString::fromStdString(dir.path().string())});
        job.IptcCodePage = codePage;
        EXPECT_EQ(Relative(RunToEnd(job), dir.path()), written) << "code page " << codePage;
        // Upper case finds them too, as for every text condition.
        job.Conditions[0].Text = keyword.toUpper();
        EXPECT_EQ(Relative(RunToEnd(job), dir.path()), written) << "code page " << codePage << ", upper case";
    }
}

// IPTC conditions are judged on every file with IPTC datasets, with Exif or without (a scan, a photo
// captioned here); a file with neither block is not judged by them.
TEST(SearchIptc, KeywordsCountWithOrWithoutExif)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    testsupport::TempDir dir;
    struct TKindRow
    {
        const char* Name;
        std::vector<std::string> Strip; // exiftool assignments over the corpus photo
    };
    const std::vector<TKindRow> kinds{
        {"exif_iptc.jpg", {"-IPTC:Keywords=findme", "-IPTC:Keywords=sea"}},
        {"iptc_only.jpg", {"-EXIF:all=", "-IPTC:Keywords=findme", "-IPTC:Keywords=sea"}},
        {"neither.jpg", {"-all="}},
    };
    for (const TKindRow& kind : kinds) {
        const fs::path path = testsupport::CopyCorpusFile("Fujifilm_FinePix_E500.jpg", dir.path());
        std::vector<std::string> args{"exiftool", "-q", "-overwrite_original"};
        args.insert(args.end(), kind.Strip.begin(), kind.Strip.end());
        args.push_back(path.string());
        ASSERT_EQ(testsupport::RunProgram(args), 0) << kind.Name;
        fs::rename(path, dir.path() / kind.Name);
    }
    std::string exif;
    testsupport::RunProgram({"exiftool", "-q", "-q", "-if", "$EXIF:all", "-p", "$FileName", dir.path().string()},
                            &exif);
    ASSERT_EQ(exif, "exif_iptc.jpg\n");

    struct TFindRow
    {
        const char* Name;
        int Choice;
        const char* Text;
        QSet<QString> Expected;
    };
    const std::vector<TFindRow> rows{
        {"Contains", Contains, "FindMe", {"exif_iptc.jpg", "iptc_only.jpg"}},
        {"ContainsNot", Contains, "beach", {}},
        {"DoesNotContain", NotContains, "beach", {"exif_iptc.jpg", "iptc_only.jpg"}},
        {"DoesNotContainNot", NotContains, "findme", {}},
    };
    for (const TFindRow& row : rows) {
        TSearchJob job = MakeSearchJob({Condition("Keywords", row.Choice, QString::fromLatin1(row.Text))}, All,
                                       {QString::fromStdString(dir.path().string())});
        job.IptcCodePage = 0;
        EXPECT_EQ(Relative(RunToEnd(job), dir.path()), row.Expected) << row.Name;
    }
}

TEST(SearchMasks, KindsGiveTheirExtensions)
{
    struct TMaskRow
    {
        TSearchConditions Conditions;
        QStringList Masks;
    };
    const std::vector<TMaskRow> rows{
        {{}, {"*.*"}},
        {{Condition("Model", 0)}, {"*.*"}},
        // The JPEG kind also covers .jpeg and .jpe, as the file formats and Turnkit do.
        {{Condition("Filetype", 0)}, {"*.jpg", "*.jp2", "*.j2k", "*.jpeg", "*.jpe"}},
        {{Condition("Filetype", 1), Condition("Filetype", 1)}, {"*.tiff", "*.tif"}},
        {{Condition("Filetype", 99)}, {"*.*"}},
    };
    for (const TMaskRow& row : rows)
        EXPECT_EQ(SearchMasks(row.Conditions), row.Masks);
}

} // namespace
