// Deleting metadata from the main window: what stays in a file (JFIF, the ICC profile, a JPEG's
// orientation), that the picture and its compressed data are untouched, that times and mode stay, and
// how Cancel, a file without metadata and a failing file in a batch are handled.
#include "BoxAnswer.h"
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "WriteFaults.h"
#include "core/MesssagDlg.h"
#include "core/qmDataHelper.h"
#include "imaging/ImageIO.h"
#include "platform/SafeWrite.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>

using namespace mainform_test;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

namespace {

// Answers every message box with the button captioned by the text of key and keeps the boxes' texts.
class TBoxAnswers : public TEveryBox
{
public:
    // The caption is translated once, when the object is made, so LangObj must already be set; a
    // box with no button of that caption gets Esc through TEveryBox.
    explicit TBoxAnswers(const char* key)
        : TEveryBox(nullptr, [caption = LangObj->Translate(QString::fromLatin1(key))](const TfmDlg& box) {
              return ButtonCaptioned(box, caption);
          })
    {
    }
};

// Mode bits and the write time, to the nanosecond. The access time is set but not compared: the
// browser's thumbnails and the oracles read the files, which moves it.
struct TStamp
{
    mode_t Mode = 0;
    timespec Write{};

    // Compares only the permission bits and the write time, to the nanosecond; the access time is
    // left out.
    bool operator==(const TStamp& o) const
    {
        return Mode == o.Mode && Write.tv_sec == o.Write.tv_sec && Write.tv_nsec == o.Write.tv_nsec;
    }
};

// A failing stat is recorded as a test failure, but a zeroed stamp is still returned, so the
// comparisons after it fail too.
TStamp ReadStamp(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so a regular file with mode 0100604 reads as 0604.
    return {st.st_mode & 07777, st.st_mtim};
}

// An unusual mode and times with nanoseconds, so that a rewrite that loses either shows.
TStamp SetStamp(const fs::path& path)
{
    EXPECT_EQ(chmod(path.c_str(), 0604), 0);
    // For utimensat the first entry is the access time and the second the modification time.
    const timespec times[2] = {{1300000000, 123456789}, {1400000000, 987654321}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The stamp is read back rather than built from the values set, so a filesystem that stores
    // coarser times still compares equal to itself.
    return ReadStamp(path);
}

// The compressed image: from the first scan header to EOI.
TBytes ScanData(const TBytes& jpeg)
{
    // Starts past SOI. Each segment is FF, a marker byte and a big-endian length that counts its
    // own two bytes but not the marker.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        // A run of FF bytes is fill before a marker: skip one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // SOS: the slice runs to and including the first FF D9, or to the end of the data when
        // none follows.
        if (marker == 0xDA) {
            const uint8_t eoi[] = {0xFF, 0xD9};
            const auto end = std::search(jpeg.begin() + long(at), jpeg.end(), std::begin(eoi), std::end(eoi));
            return TBytes(jpeg.begin() + long(at), end == jpeg.end() ? end : end + 2);
        }
        // For example, FF E0 00 10 at offset 2 moves on to 2 + 2 + 16 = 20.
        at += 2 + size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    // Empty when no SOS is reached before a byte that is not FF or before the end of the data.
    return {};
}

// A raw byte search, so a value left anywhere in the file counts, not only where a parser would
// read it.
bool Contains(const TBytes& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::string Decoded(const fs::path& path)
{
    std::string out;
    // The exit status is ignored. Two decodes compare equal when djpeg prints the same PPM for
    // both files.
    testsupport::RunProgram({"djpeg", "-ppm", path.string()}, &out);
    return out;
}

bool Exiftool(const std::vector<std::string>& args, const fs::path& path)
{
    // -overwrite_original keeps exiftool from leaving a backup copy beside the photo, which Open
    // would count as one more file.
    std::vector<std::string> line{"exiftool", "-q", "-overwrite_original"};
    line.insert(line.end(), args.begin(), args.end());
    line.push_back(path.string());
    return testsupport::RunProgram(line) == 0;
}

class DeleteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body, and TearDown still runs.
        if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("djpeg"))
            GTEST_SKIP() << "exiftool or djpeg not available";
        dm_ = OpenDataModule(dir_ / "data");
        if (!dm_)
            GTEST_SKIP() << "no catalogue";
        fs::create_directories(photos_);
        fs::create_directories(originals_);
    }

    void TearDown() override
    {
        // The window goes first, then the global DM pointer is cleared before the module it
        // pointed at is destroyed.
        window_.reset();
        DM = nullptr;
        dm_.reset();
    }

    // A corpus file under a name of the test, changed by exiftool's args, with an odd stamp; a copy
    // stays among the originals.
    fs::path Add(const char* corpusName, const std::string& name, const std::vector<std::string>& args = {})
    {
        const fs::path copy = testsupport::CopyCorpusFile(corpusName, photos_);
        // A missing corpus file gives an empty path, which each test turns into a skip.
        if (copy.empty())
            return {};
        const fs::path path = photos_ / name;
        fs::rename(copy, path);
        if (!args.empty()) {
            EXPECT_TRUE(Exiftool(args, path)) << name;
        }
        // The original is copied after exiftool's changes, so it holds the state before any
        // delete, secrets included.
        fs::copy_file(path, originals_ / name);
        // The odd stamp is set only on the photo, after the copy is made.
        stamps_[name] = SetStamp(path);
        return path;
    }

    void Open()
    {
        window_.reset(TfmMain::Create(nullptr, ShippedLanguages()));
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(photos_)));
        // Every directory entry counts, so any extra file among the photos raises the number the
        // browser must reach.
        const int files = int(std::distance(fs::directory_iterator(photos_), fs::directory_iterator()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int items = 0, selected = 0;
                BrowserOf(*window_)->GetCounts(items, selected);
                return items == files;
            },
            10000));
    }

    void SelectOne(const std::string& name)
    {
        BrowserOf(*window_)->ShowFile(Q(photos_ / name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window_->GetSelectedFiles() == QStringList{Q(photos_ / name)}; }, 5000));
        // Lets the events queued by the selection run before the test acts on the window.
        QCoreApplication::processEvents();
    }

    TBytes Bytes(const std::string& name) const { return testsupport::ReadFileBytes(photos_ / name); }
    TBytes Original(const std::string& name) const { return testsupport::ReadFileBytes(originals_ / name); }

    void ExpectUntouched(const std::string& name)
    {
        // The bytes must match the copy among the originals, and the mode and write time the stamp
        // kept for that name.
        EXPECT_EQ(Bytes(name), Original(name)) << name;
        EXPECT_TRUE(ReadStamp(photos_ / name) == stamps_[name]) << name;
    }

    static bool HasBackup(const fs::path& path)
    {
        QString reason;
        // The reason is discarded; only whether a backup exists matters here.
        return TDataHelper().HasBackup(Q(path), reason);
    }

    testsupport::TempDir dir_;
    // These paths are built from dir_, which is declared, and so initialized, before them.
    fs::path photos_ = dir_ / "photos";
    fs::path originals_ = dir_ / "originals";
    std::map<std::string, TStamp> stamps_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TfmMain> window_;
};

struct TJpegCase
{
    const char* Corpus;
    const char* Name;
    std::vector<std::string> Exiftool; // what the fixture adds to the corpus file
    const char* Orientation;           // the IFD0 orientation that stays, "" for none
};

TEST_F(DeleteTest, JpegKeepsOnlyWhatDescribesThePixels)
{
    const TJpegCase cases[] = {
        {"landscape_6.jpg", "portrait.jpg", {}, "6"},
        {"Canon_40D.jpg", "canon.jpg", {"-Comment=private note", "-XMP-dc:Creator=Someone"}, ""},
        {"BlueSquare.jpg", "iptc.jpg", {}, ""},
        {"DSCN0010.jpg", "gps.jpg", {"-IPTC:Caption-Abstract=Secret place"}, ""},
        {"Canon_DIGITAL_IXUS_400.jpg", "photoshop.jpg", {}, ""},
    };
    // Every file is added before Open, so the browser's count covers all five.
    for (const TJpegCase& row : cases)
        if (Add(row.Corpus, row.Name, row.Exiftool).empty())
            GTEST_SKIP() << "corpus not available";
    Open();
    // Groups exiftool shows for the file itself and for what describes the pixels (the ICC groups
    // start with "ICC").
    const std::set<std::string> allowed = {"ExifTool", "System", "File", "JFIF", "Adobe", "Composite"};
    for (const TJpegCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SelectOne(row.Name);
        ASSERT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled());
        TBoxAnswers answers("cap_ok");
        ActionOf(*window_, "ActDelete")->trigger();
        // One box only: the delete question, with no error after it.
        EXPECT_EQ(answers.Texts.size(), 1); // the question, and no error

        const fs::path path = photos_ / row.Name;
        for (const auto& [tag, value] : testsupport::ExiftoolTags(path)) {
            // Tags read as "[Group] Name"; for "[IFD0] Orientation" find gives 5 and substr(1, 4)
            // gives "IFD0".
            const std::string group = tag.substr(1, tag.find(']') - 1);
            if (tag == "[IFD0] Orientation")
                EXPECT_EQ(value, row.Orientation);
            else
                EXPECT_TRUE(allowed.count(group) || group.rfind("ICC", 0) == 0) << tag << " = " << value;
        }
        // The loop checks the orientation's value only when the tag appears, so this makes sure it
        // appears when one is expected.
        if (*row.Orientation) {
            EXPECT_EQ(testsupport::ExiftoolTags(path).count("[IFD0] Orientation"), 1u);
        }
        EXPECT_EQ(Decoded(path), Decoded(originals_ / row.Name));
        const TBytes scan = ScanData(Bytes(row.Name));
        // Guards the next comparison, which would also pass if neither file had an SOS.
        EXPECT_FALSE(scan.empty());
        EXPECT_EQ(scan, ScanData(Original(row.Name)));
        EXPECT_TRUE(ReadStamp(path) == stamps_[row.Name]);
        EXPECT_FALSE(HasBackup(path));
        // The orientation kept is Exif the panel shows, so Delete stays offered for that file.
        EXPECT_EQ(ActionOf(*window_, "ActDelete")->isEnabled(), *row.Orientation != '\0');
    }
}

struct TTiffCase
{
    const char* Corpus;
    const char* Name;
    // Secrets[i + 1] is the value given to Tags[i].
    std::vector<std::string> Secrets; // Artist, then the values of the other tags
    std::vector<std::string> Tags;    // exiftool's names of the tags after the Artist
};

TEST_F(DeleteTest, TiffKeepsNoDeletedValueInItsBytes)
{
    const TTiffCase cases[] = {
        {"Arbitro.tiff",
         "scan.tif",
         {"Private Person", "Caption of the secret place", "SECRET-DATUM", "IPTC secret caption"},
         {"IFD0:ImageDescription", "GPSMapDatum", "IPTC:Caption-Abstract"}},
        // No Exif directory and no IPTC: the first directory and the GPS directory hold it all.
        {"Jobagent.tiff", "plain.tif", {"Another Person", "OTHER-DATUM"}, {"GPSMapDatum"}},
    };
    for (const TTiffCase& row : cases) {
        std::vector<std::string> args{"-IFD0:Artist=" + row.Secrets[0], "-GPSLatitude=47.5",
                                      "-GPSLatitudeRef=N"};
        // For scan.tif, Tags[0] "IFD0:ImageDescription" is given Secrets[1], "Caption of the
        // secret place".
        for (size_t i = 0; i < row.Tags.size(); ++i)
            args.push_back("-" + row.Tags[i] + "=" + row.Secrets[i + 1]);
        if (Add(row.Corpus, row.Name, args).empty())
            GTEST_SKIP() << "corpus not available";
        // Each secret must be in the file before the delete, so its absence afterwards shows that
        // the delete removed it.
        for (const std::string& secret : row.Secrets)
            ASSERT_TRUE(Contains(Original(row.Name), secret)) << secret;
    }
    Open();
    for (const TTiffCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SelectOne(row.Name);
        TBoxAnswers answers("cap_ok");
        // The delete is called directly here instead of through the action.
        window_->DeleteMetadata();
        EXPECT_EQ(answers.Texts.size(), 1);

        const fs::path path = photos_ / row.Name;
        const TBytes bytes = Bytes(row.Name);
        for (const std::string& secret : row.Secrets)
            EXPECT_FALSE(Contains(bytes, secret)) << secret;
        for (const auto& [tag, value] : testsupport::ExiftoolTags(path)) {
            const std::string group = tag.substr(1, tag.find(']') - 1);
            EXPECT_TRUE(group != "GPS" && group != "IPTC" && group != "ExifIFD" && group.rfind("XMP", 0) != 0)
                << tag << " = " << value;
        }
        // The pictures are compared decoded, so a rewrite that moves the pixel data still passes
        // when the pixels stay the same.
        TImageIO before, after;
        ASSERT_TRUE(before.LoadFromFile(Q(originals_ / row.Name)));
        ASSERT_TRUE(after.LoadFromFile(Q(path)));
        EXPECT_EQ(after.Bitmap, before.Bitmap);
        EXPECT_TRUE(ReadStamp(path) == stamps_[row.Name]);
        EXPECT_FALSE(HasBackup(path));
    }
}

TEST_F(DeleteTest, CancelAndFilesWithoutMetadataWriteNothing)
{
    if (Add("Canon_40D.jpg", "exif.jpg").empty())
        GTEST_SKIP() << "corpus not available";
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(Q(photos_ / "bare.jpg"), "JPEG"));
    fs::copy_file(photos_ / "bare.jpg", originals_ / "bare.jpg");
    stamps_["bare.jpg"] = SetStamp(photos_ / "bare.jpg");
    Open();
    {
        SCOPED_TRACE("Cancel");
        SelectOne("exif.jpg");
        // Cancel is pressed on the question, so nothing may be written.
        TBoxAnswers answers("cap_cancel");
        window_->DeleteMetadata();
        // The question is the only box shown.
        EXPECT_EQ(answers.Texts, QStringList{LangObj->Translate(QStringLiteral("mess_delete_data"))});
        ExpectUntouched("exif.jpg");
        // Cancel leaves the metadata in place, so Delete stays offered.
        EXPECT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled());
    }
    {
        SCOPED_TRACE("no Exif, no IPTC");
        SelectOne("bare.jpg");
        TBoxAnswers answers("cap_ok");
        window_->DeleteMetadata();
        // The question is still asked, but the file must keep its bytes and its stamp.
        EXPECT_EQ(answers.Texts.size(), 1);
        ExpectUntouched("bare.jpg");
    }
}

TEST_F(DeleteTest, BatchReportsAFailingFileAndGoesOn)
{
    if (Add("landscape_6.jpg", "a.jpg").empty() || Add("Canon_40D.jpg", "b.jpg").empty() ||
        Add("DSCN0010.jpg", "c.jpg").empty())
        GTEST_SKIP() << "corpus not available";
    // b.jpg: its first table's length runs past the end of the file.
    TBytes broken = Bytes("b.jpg");
    size_t at = 2;
    // Walks the segments as ScanData does, stopping at the first DQT marker (0xDB).
    while (at + 4 <= broken.size() && broken[at + 1] != 0xDB)
        at += 2 + size_t(broken[at + 2] << 8 | broken[at + 3]);
    // Fails when no DQT was found before the end of the file.
    ASSERT_LT(at + 4, broken.size());
    // Both length bytes set to FF give a length of 65535.
    broken[at + 2] = broken[at + 3] = 0xFF;
    testsupport::WriteFileBytes(photos_ / "b.jpg", broken);
    // The original gets the damaged bytes too, so ExpectUntouched compares against them.
    testsupport::WriteFileBytes(originals_ / "b.jpg", broken);
    stamps_["b.jpg"] = SetStamp(photos_ / "b.jpg");
    Open();
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    ASSERT_EQ(window_->GetSelectedFiles().size(), 3);

    ASSERT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled());
    TBoxAnswers answers("cap_ok");
    ActionOf(*window_, "ActDelete")->trigger();
    // Three boxes: the question, the error for b.jpg and the batch's closing message.
    ASSERT_EQ(answers.Texts.size(), 3);
    EXPECT_TRUE(answers.Texts[1].startsWith(LangObj->Translate(QStringLiteral("mess_error"))));
    EXPECT_TRUE(answers.Texts[1].contains(QStringLiteral("b.jpg")));
    // The batch's closing message names it again, alone.
    EXPECT_TRUE(answers.Texts[2].startsWith(LangObj->Translate(QStringLiteral("mess_files_unchanged"))));
    EXPECT_TRUE(answers.Texts[2].contains(QStringLiteral("b.jpg")));
    EXPECT_FALSE(answers.Texts[2].contains(QStringLiteral("a.jpg")) ||
                 answers.Texts[2].contains(QStringLiteral("c.jpg")));
    ExpectUntouched("b.jpg");
    for (const char* name : {"a.jpg", "c.jpg"}) {
        SCOPED_TRACE(name);
        const auto tags = testsupport::ExiftoolTags(photos_ / name);
        // No tag of the Exif directory may remain in the two files that could be read.
        EXPECT_FALSE(std::any_of(tags.begin(), tags.end(),
                                 [](const auto& tag) { return tag.first.rfind("[ExifIFD]", 0) == 0; }));
        EXPECT_EQ(ScanData(Bytes(name)), ScanData(Original(name)));
        EXPECT_TRUE(ReadStamp(photos_ / name) == stamps_[name]);
        EXPECT_FALSE(HasBackup(photos_ / name));
    }
}

TEST_F(DeleteTest, AFailingWriteShowsTheErrorBoxWithItsReasonAndLeavesTheFile)
{
    if (Add("Canon_40D.jpg", "photo.jpg").empty() ||
        Add("Arbitro.tiff", "scan.tif", {"-IFD0:Artist=Someone", "-IPTC:ObjectName=Something"}).empty())
        GTEST_SKIP() << "corpus not available";
    Open();
    // An ASSERT in this lambda leaves only the lambda, not the test, so the Save after it is
    // skipped on failure.
    const auto edit = [&](TMetaGridModel* model, const char* field) {
        const int row = model->FindRow(QString::fromLatin1(field));
        ASSERT_GE(row, 0);
        ASSERT_TRUE(model->setData(model->index(row, 1), QStringLiteral("Never Written"), Qt::EditRole));
        ActionOf(*window_, "ActSave")->trigger();
    };
    const struct
    {
        const char* Name;
        std::function<void()> Run;
    } actions[] = {
        {"Exif edit", [&] { edit(ExifOf(*window_)->StrGrid->Model(), "Artist"); }},
        {"IPTC edit", [&] { edit(IptcOf(*window_)->StrGrid->Model(), "ObjectName"); }},
        {"delete", [&] { ActionOf(*window_, "ActDelete")->trigger(); }},
    };
    const QString error = LangObj->Translate(QStringLiteral("mess_error"));
    for (const char* file : {"photo.jpg", "scan.tif"}) {
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string(file) + " " + action.Name);
            SelectOne(file);
            TBoxAnswers answers("cap_ok");
            // Every safe write is made to fail during the action; the hook is cleared at once, so
            // the next round and the cleanup write normally.
            testsupport::SetSafeWriteFailureHook([](int) { return false; });
            action.Run();
            testsupport::SetSafeWriteFailureHook({});
            ASSERT_FALSE(answers.Texts.isEmpty());
            // The error is expected to be the last box shown, after any question.
            const QString shown = answers.Texts.last();
            EXPECT_TRUE(shown.startsWith(error)) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("Input/output error"))) << shown.toStdString();
            // The reason names the file: the box names it once.
            EXPECT_EQ(shown.count(Q(photos_ / file)), 1) << shown.toStdString();
            // Each of the three actions, on both files, must leave the bytes and the stamp as Add
            // set them.
            ExpectUntouched(file);
        }
    }
}

} // namespace
