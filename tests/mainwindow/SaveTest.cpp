// Saving the panels' edits into real files through the main window: single saves and their failure
// path, batch saves under the wait-form protocol, backups in the catalogue, restore and refresh, and
// the folder watch kept quiet about the program's own writes.
#include "BoxAnswer.h"
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/DirWatch.h"
#include "core/MesssagDlg.h"
#include "core/qmDataHelper.h"
#include "core/qmGougeForm.h"
#include "platform/Trash.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ThumbListView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Records what the batch protocol shows instead of asking a human: errors, the percentages handed
// to the status bar, the captions after each file; Cancel is pressed during a chosen step.
class TSaveMain : public TfmMain
{
public:
    TSaveMain() : TfmMain(nullptr) { RecordBatchProgress(); }
    using TfmMain::AfterConstruction;

    QStringList Errors;
    // The closing messages of the batches: the files each left unchanged.
    QList<QList<TBatchFile>> Unchanged;
    QList<int> Percentages;
    QStringList Captions;
    QList<int> ShownProgress;
    int CancelAtStep = 0;
    int FreeFormAtStep = 0;
    bool FormShownBeforeFirstStep = false;

    // Listens after the window's own handlers, so the form and the status bar are up to date.
    void RecordBatchProgress()
    {
        TBatchProgress* progress = &BatchProgress();
        // The errors are kept instead of shown in a box.
        disconnect(progress, &TBatchProgress::FileFailed, this, nullptr);
        connect(progress, &TBatchProgress::FileFailed, this,
                [this](const QString& path, const QString& reason) {
                    Errors.append(path + QStringLiteral(": ") + reason);
                });
        disconnect(progress, &TBatchProgress::UnchangedFiles, this, nullptr);
        connect(progress, &TBatchProgress::UnchangedFiles, this,
                [this](const QList<TBatchFile>& files) { Unchanged.append(files); });
        connect(progress, &TBatchProgress::Started, this,
                [this] { form_ = findChildren<TfmGouge*>().last(); });
        connect(progress, &TBatchProgress::Stepping, this, [this] {
            if (++steps_ == 1)
                FormShownBeforeFirstStep = form_->isVisible() && form_->windowModality() == Qt::WindowModal;
            // As if Cancel were clicked while this file is worked on: it is finished, the next is not begun.
            if (steps_ == CancelAtStep)
                form_->BtnCancel->click();
            // As if the form's owner had freed it: the loop ends as on Cancel.
            if (steps_ == FreeFormAtStep)
                delete form_.data();
        });
        connect(progress, &TBatchProgress::PercentChanged, this, [this](int percent) {
            // The caption of the file before this one is final by now; the last one is read at the end.
            if (form_ && !Percentages.isEmpty())
                Captions.append(form_->lbCaption->text());
            Percentages.append(percent);
            ShownProgress.append(Part<TAdvOfficeStatusBar>(*this, "StatusBar")->Progress(1));
        });
        connect(progress, &TBatchProgress::PercentReset, this, [this] {
            if (form_ && !Percentages.isEmpty())
                Captions.append(form_->lbCaption->text());
            form_ = nullptr;
        });
    }

    using TfmMain::SaveChanges;

    // The file "Open image file" picks, as if chosen in its dialog.
    QString ChosenFile;
    QString ChooseImageFile() override { return ChosenFile; }

private:
    QPointer<TfmGouge> form_;
    int steps_ = 0;
};

struct TTimes
{
    timespec Access, Write;
    mode_t Mode;
};

TTimes Stamp(const fs::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return {st.st_atim, st.st_mtim, mode_t(st.st_mode & 07777)};
}

// Odd nanoseconds that no rounding to 100 ns or to seconds keeps.
void SetStamp(const fs::path& path, mode_t mode)
{
    const timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void ExpectStamp(const fs::path& path, mode_t mode)
{
    const TTimes now = Stamp(path);
    EXPECT_EQ(now.Access.tv_sec, 1500000000);
    EXPECT_EQ(now.Access.tv_nsec, 123456789);
    EXPECT_EQ(now.Write.tv_sec, 1400000000);
    EXPECT_EQ(now.Write.tv_nsec, 987654321);
    EXPECT_EQ(now.Mode, mode);
}

std::string Exiv2Value(const fs::path& file, const std::string& key)
{
    std::string out;
    testsupport::RunProgram({"exiv2", "-q", "-K", key, "-Pv", file.string()}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string Tag(const fs::path& file, const std::string& tag)
{
    const auto tags = testsupport::ExiftoolTags(file);
    const auto it = tags.find(tag);
    return it == tags.end() ? std::string() : it->second;
}

// The second quantisation table of a JPEG claims more bytes than the file has.
void BreakSegmentLength(const fs::path& file)
{
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
    int tables = 0;
    for (size_t at = 2; at + 4 <= bytes.size();) {
        ASSERT_EQ(bytes[at], 0xFF);
        if (bytes[at + 1] == 0xDB && ++tables == 2) {
            bytes[at + 2] = 0xFF;
            bytes[at + 3] = 0x00;
            testsupport::WriteFileBytes(file, bytes);
            return;
        }
        ASSERT_NE(bytes[at + 1], 0xDA);
        at += 2 + size_t(bytes[at + 2] << 8 | bytes[at + 3]);
    }
    FAIL() << "no second quantisation table";
}

class SaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("exiv2"))
            GTEST_SKIP() << "exiftool or exiv2 missing";
        ClearSettings();
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        dm_ = std::make_unique<TDM>(nullptr, Q(fs::read_symlink("/proc/self/exe").parent_path()));
        if (!dm_->Connected)
            GTEST_SKIP() << "no catalogue";
        DM = dm_.get();
        fs::create_directories(photos_);
        if (testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path()).empty())
            GTEST_SKIP() << "corpus not available";
    }

    void TearDown() override
    {
        window_.reset();
        DM = nullptr;
        dm_.reset();
    }

    // Copies of the corpus JPEG under the given names, each with its own object name, then the window
    // over the folder.
    void Open(const QStringList& names)
    {
        for (const QString& name : names) {
            const fs::path file = photos_ / name.toStdString();
            fs::copy_file(dir_ / "Canon_40D.jpg", file);
            ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                               "-IPTC:ObjectName=old " + name.toStdString(),
                                               "-Exif:Artist=old " + name.toStdString(), file.string()}),
                      0);
        }
        OpenWindow(int(names.size()));
    }

    void OpenWindow(int count)
    {
        window_.reset(MakeWindow<TSaveMain>());
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(photos_)));
        WaitForListing(count);
    }

    // The list shows count files and has read their thumbnails: a thumbnail read after a save put a
    // file's times back would pass for a later access.
    void WaitForListing(int count)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Model().rowCount() == count && BrowserOf(*window_)->ThumbnailsIdle(); }, 10000));
    }

    fs::path File(const QString& name) const { return photos_ / name.toStdString(); }
    QString Path(const QString& name) const { return Q(File(name)); }
    QAbstractItemModel& Model() const { return *BrowserOf(*window_)->LVEx->model(); }

    void Select(const QStringList& names, bool add = false)
    {
        QItemSelectionModel* selection = BrowserOf(*window_)->LVEx->selectionModel();
        if (!add)
            selection->clearSelection();
        for (int row = 0; row < Model().rowCount(); ++row) {
            const QModelIndex index = Model().index(row, 0);
            const QString path = index.data(TBrowserModel::PathRole).toString();
            for (const QString& name : names) {
                if (path != Path(name))
                    continue;
                if (name == names.first() && !add)
                    selection->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
                else
                    selection->select(index, QItemSelectionModel::Select);
            }
        }
        QCoreApplication::processEvents();
    }

    void Edit(TMetaGridModel* model, const char* field, const QString& value)
    {
        const int row = model->FindRow(QString::fromLatin1(field));
        ASSERT_GE(row, 0) << field;
        ASSERT_TRUE(model->setData(model->index(row, 1), value, Qt::EditRole)) << field;
    }
    void EditExif(const char* field, const QString& value)
    {
        Edit(ExifOf(*window_)->StrGrid->Model(), field, value);
    }
    void EditIptc(const char* field, const QString& value)
    {
        Edit(IptcOf(*window_)->StrGrid->Model(), field, value);
    }

    QStringList Backup(const QString& name) const
    {
        QStringList lines;
        QString reason;
        TDataHelper().LoadBackup(Path(name), lines, reason);
        return lines;
    }

    // Presses the button captioned by the text of key on the next message box.
    void Answer(const char* key)
    {
        const QString caption = LangObj->Translate(QString::fromLatin1(key));
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, [this, poll, caption] {
            auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->deleteLater();
            poll->stop();
            ++questions_;
            recordAtQuestion_ = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);
            for (QPushButton* button : box->Buttons)
                if (button->text().remove('&') == caption)
                    button->click();
        });
        poll->start(5);
    }

    testsupport::TempDir dir_;
    fs::path photos_ = dir_ / "photos";
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TSaveMain> window_;
    int questions_ = 0;
    // The file of the current record when the last question came.
    QString recordAtQuestion_;
};

TEST_F(SaveTest, SingleSaveWritesBothPanelsKeepsTimesAndModeAndBacksUpOnce)
{
    Open({"a.jpg"});
    Select({"a.jpg"});
    // Read-only, and times the reads of the oracles below have not touched yet.
    SetStamp(File("a.jpg"), 0444);
    EditExif("Artist", QStringLiteral("New Artist"));
    EditIptc("ObjectName", QStringLiteral("New Name"));
    ActionOf(*window_, "ActSave")->trigger();

    ExpectStamp(File("a.jpg"), 0444);
    EXPECT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "New Artist");
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Iptc.Application2.ObjectName"), "New Name");
    EXPECT_EQ(Tag(File("a.jpg"), "[IFD0] Make"), "Canon");
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows() || IptcOf(*window_)->HasModifiedRows());

    // The backup is the file's state before the first save, found by the exact path's hash.
    const QString db = DM->GetCatalogPath();
    std::string row;
    testsupport::RunProgram(
        {"sqlite3", db.toStdString(), "SELECT PATHHASH || ' ' || hex(substr(BACKUP, 1, 2)) FROM IMAGES"},
        &row);
    EXPECT_EQ(row, (PathHash(Path("a.jpg")) + QStringLiteral(" FFFE\n")).toStdString());
    EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("Artist=old a.jpg")));
    EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("ObjectName=old a.jpg")));
    EXPECT_TRUE(ActionOf(*window_, "ActRestore")->isEnabled());

    // A second save keeps the first backup.
    EditExif("Artist", QStringLiteral("Third"));
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "Third");
    EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("Artist=old a.jpg")));
}

struct TFailingFile
{
    const char* Name;
    const char* File;
};

TEST_F(SaveTest, AFailedSingleSaveTellsReloadsAndPutsTheStampBack)
{
    fs::copy_file(dir_ / "Canon_40D.jpg", photos_ / "broken.jpg");
    BreakSegmentLength(photos_ / "broken.jpg");
    testsupport::WriteFileBytes(photos_ / "code.j2k", {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x00});
    OpenWindow(2);

    const TFailingFile cases[] = {
        {"JPEG with a broken segment length", "broken.jpg"},
        {"JPEG 2000 code stream", "code.j2k"},
    };
    for (const TFailingFile& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = photos_ / c.File;
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(file);
        window_->Errors.clear();
        Select({});
        Select({QString::fromLatin1(c.File)});
        SetStamp(file, 0440);
        EditExif("Artist", QStringLiteral("Never Written"));
        ActionOf(*window_, "ActSave")->trigger();

        ExpectStamp(file, 0440);
        ASSERT_EQ(window_->Errors.size(), 1);
        EXPECT_TRUE(window_->Errors.first().startsWith(Q(file)));
        EXPECT_EQ(testsupport::ReadFileBytes(file), before);
        // The file was read again: no marks, and not the text that did not reach it.
        EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows() || IptcOf(*window_)->HasModifiedRows());
        EXPECT_NE(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QStringLiteral("Never Written"));
        EXPECT_NE(DM->ImageMain.Params.EXIF_ARTIST, "Never Written");
    }
}

TEST_F(SaveTest, NoFileIsChangedWhoseBackupCouldNotBeStored)
{
    Open({"a.jpg", "b.jpg"});
    // The catalogue refuses every new backup.
    DM->Catalog().Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON IMAGES BEGIN SELECT RAISE(ABORT, 'full'); END");
    const std::vector<uint8_t> a = testsupport::ReadFileBytes(File("a.jpg"));
    const std::vector<uint8_t> b = testsupport::ReadFileBytes(File("b.jpg"));
    const QStringList cases[] = {{"a.jpg"}, {"a.jpg", "b.jpg"}};
    for (const QStringList& files : cases) {
        SCOPED_TRACE(files.join(' ').toStdString());
        window_->Errors.clear();
        Select({});
        Select(files);
        EditExif("Artist", QStringLiteral("Unbacked"));
        ActionOf(*window_, "ActSave")->trigger();
        ASSERT_EQ(window_->Errors.size(), files.size());
        // The catalogue's own reason reaches the box.
        for (const QString& error : window_->Errors)
            EXPECT_TRUE(error.contains(QStringLiteral("full"))) << error.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(File("a.jpg")), a);
        EXPECT_EQ(testsupport::ReadFileBytes(File("b.jpg")), b);
        ExifOf(*window_)->ClearModified();
    }
}

// A camera-raw file is patched in place: a text longer than the room the file has for it is cut, and
// the save, which is made, says so with the field and what was kept.
TEST_F(SaveTest, ASingleSaveThatCutATextSaysSo)
{
    if (testsupport::CopyCorpusFile("Arbitro.tiff", dir_.path()).empty())
        GTEST_SKIP() << "corpus not available";
    const fs::path raw = photos_ / "camera.dng";
    fs::copy_file(dir_ / "Arbitro.tiff", raw);
    ASSERT_EQ(testsupport::RunProgram(
                  {"exiftool", "-q", "-overwrite_original", "-IFD0:Artist=Somebody Else", raw.string()}),
              0);
    OpenWindow(1);
    Select({"camera.dng"});
    EditExif("Artist", QStringLiteral("A much longer artist name"));
    TSeenBox seen;
    AnswerNextBox(window_.get(), QString(), seen);
    ActionOf(*window_, "ActSave")->trigger();

    EXPECT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
    ASSERT_EQ(seen.Count, 1);
    EXPECT_TRUE(seen.Text.startsWith(LangObj->Translate(QStringLiteral("mess_text_cut"))))
        << seen.Text.toStdString();
    EXPECT_TRUE(
        seen.Text.contains(QStringLiteral("EXIF_ARTIST: cut to its stored length, \"A much longer\" kept")))
        << seen.Text.toStdString();
    EXPECT_EQ(Tag(raw, "[IFD0] Artist"), "A much longer");
}

TEST_F(SaveTest, ASingleSaveIsRefusedWhenAnotherProgramPutALinkInTheFilesPlace)
{
    Open({"a.jpg", "b.jpg"});
    Select({"b.jpg"});
    EditExif("Artist", QStringLiteral("Never Written"));
    const fs::path secret = dir_ / "private.jpg";
    fs::copy_file(dir_ / "Canon_40D.jpg", secret);
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(secret);
    fs::remove(File("b.jpg"));
    fs::create_symlink(secret, File("b.jpg"));
    ActionOf(*window_, "ActSave")->trigger();

    ASSERT_EQ(window_->Errors.size(), 1);
    EXPECT_TRUE(window_->Errors.first().startsWith(Path("b.jpg"))) << window_->Errors.first().toStdString();
    EXPECT_TRUE(window_->Errors.first().contains(QStringLiteral("was changed or replaced by another program")));
    EXPECT_EQ(testsupport::ReadFileBytes(secret), before);
    EXPECT_TRUE(fs::is_symlink(File("b.jpg")));
}

TEST_F(SaveTest, RestoreShowsTheBackupAndSaveWritesItBackRefreshDropsIt)
{
    Open({"a.jpg"});
    Select({"a.jpg"});
    EditExif("Artist", QStringLiteral("New Artist"));
    EditIptc("ObjectName", QStringLiteral("New Name"));
    ActionOf(*window_, "ActSave")->trigger();
    ASSERT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "New Artist");

    // Refresh reads the file again: restored values that were not saved go.
    ActionOf(*window_, "ActRestore")->trigger();
    EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QStringLiteral("old a.jpg"));
    EXPECT_TRUE(ActionOf(*window_, "ActSave")->isEnabled());
    ActionOf(*window_, "ActRefresh")->trigger();
    EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QStringLiteral("New Artist"));
    EXPECT_EQ(DM->ImageMain.Params.EXIF_ARTIST, "New Artist");
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "New Artist");

    ActionOf(*window_, "ActRestore")->trigger();
    EXPECT_TRUE(IptcOf(*window_)->HasModifiedRows());
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "old a.jpg");
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Iptc.Application2.ObjectName"), "old a.jpg");

    // The backup action replaces the stored state with what the panels show now.
    EditExif("Artist", QStringLiteral("Later"));
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("Artist=old a.jpg")));
    ActionOf(*window_, "ActBackUp")->trigger();
    EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("Artist=Later")));
}

// A backup goes back only into the photo it was made of: after the program's own saves (each a new
// file in the old one's place) and a put-back from the trash without a question; into a file another
// program put at that path, or a new file under a trashed photo's name, only when the user says so
// to the question that names the backup's date.
TEST_F(SaveTest, RestoreGoesOnlyIntoThePhotoTheBackupWasMadeOf)
{
    struct TCase
    {
        const char* Name;
        // What happens to the file between its save (which made the backup) and the restore.
        std::function<void(const fs::path& file)> Change;
        // The answer to the question, or nullptr when none may come.
        const char* Answer;
        bool Restored;
    };
    const auto otherProgram = [](const fs::path& file) {
        // exiftool writes a new file and renames it over the old one, as other programs do.
        ASSERT_EQ(testsupport::RunProgram(
                      {"exiftool", "-q", "-overwrite_original", "-Exif:Artist=Other", file.string()}),
                  0);
    };
    const auto newUnderTrashedName = [this](const fs::path& file) {
        std::string trashed, error;
        ASSERT_TRUE(platform::MoveToTrash(file.string(), &trashed, &error)) << error;
        fs::copy_file(dir_ / "Canon_40D.jpg", file);
    };
    const TCase cases[] = {
        {"saved again by the program",
         [this](const fs::path&) {
             EditExif("Artist", QStringLiteral("Second save"));
             ActionOf(*window_, "ActSave")->trigger();
         },
         nullptr, true},
        {"replaced by another program, kept", otherProgram, "cap_no", false},
        {"replaced by another program, restored when the user says so", otherProgram, "cap_yes", true},
        {"a new file under a trashed photo's name", newUnderTrashedName, "cap_no", false},
        {"put back from the trash",
         [](const fs::path& file) {
             std::string trashed, error;
             ASSERT_TRUE(platform::MoveToTrash(file.string(), &trashed, &error)) << error;
             fs::rename(trashed, file);
         },
         nullptr, true},
    };
    QStringList names;
    for (size_t i = 0; i < std::size(cases); ++i)
        names.append(QStringLiteral("c%1.jpg").arg(i));
    Open(names);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const QString name = names[qsizetype(i)];
        Select({name});
        // The first save stores the backup; the save writes a new file, whose inode differs.
        struct stat read
        {
        };
        ASSERT_EQ(::stat(File(name).c_str(), &read), 0);
        EditExif("Artist", QStringLiteral("New Artist"));
        ActionOf(*window_, "ActSave")->trigger();
        ASSERT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
        struct stat saved
        {
        };
        ASSERT_EQ(::stat(File(name).c_str(), &saved), 0);
        ASSERT_NE(saved.st_ino, read.st_ino) << "the save was to write a new file";
        c.Change(File(name));
        ASSERT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();

        // A fresh window reads the file at the path as it is now.
        window_.reset();
        OpenWindow(int(names.size()));
        Select({name});
        const QString shown = ExifOf(*window_)->RowValue(QStringLiteral("Artist"));
        TSeenBox seen;
        if (c.Answer)
            AnswerNextBox(window_.get(), LangObj->Translate(QString::fromLatin1(c.Answer)), seen);
        ActionOf(*window_, "ActRestore")->trigger();
        EXPECT_EQ(seen.Count, c.Answer ? 1 : 0);
        if (c.Answer) {
            // The question names the file and the date of the backup.
            QString reason;
            const std::optional<TBackupInfo> info = TDataHelper().BackupInfo(Path(name), reason);
            ASSERT_TRUE(info && info->Stored) << reason.toStdString();
            EXPECT_TRUE(seen.Text.contains(Path(name))) << seen.Text.toStdString();
            EXPECT_TRUE(
                seen.Text.contains(QLocale().toString(info->Stored->toLocalTime(), QLocale::ShortFormat)))
                << seen.Text.toStdString();
        }
        EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")),
                  c.Restored ? QStringLiteral("old ") + name : shown);
        EXPECT_EQ(ActionOf(*window_, "ActSave")->isEnabled(), c.Restored);
        // Restored values are not saved here: Refresh drops them.
        if (c.Restored)
            ActionOf(*window_, "ActRefresh")->trigger();
    }
}

TEST_F(SaveTest, BatchOfTwelveWithTheFifthGone)
{
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names.append(QStringLiteral("f%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    Open(names);
    for (const QString& name : names)
        SetStamp(File(name), 0644);
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    ASSERT_EQ(window_->GetSelectedFiles(), [&] {
        QStringList paths;
        for (const QString& name : names)
            paths.append(Path(name));
        return paths;
    }());
    EditExif("Artist", QStringLiteral("Batch Artist"));
    EditIptc("Headline", QStringLiteral("Batch Headline"));
    fs::remove(File(names[4]));
    ActionOf(*window_, "ActSave")->trigger();

    EXPECT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
    EXPECT_TRUE(window_->FormShownBeforeFirstStep);
    EXPECT_EQ(window_->Percentages, (QList<int>{0, 9, 18, 27, 36, 45, 55, 64, 73, 82, 91, 100}));
    // Only 100 is a multiple of 10.
    EXPECT_EQ(window_->ShownProgress, (QList<int>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 100}));
    EXPECT_EQ(Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->Progress(1), -1);
    QStringList captions;
    for (int i = 1; i <= 12; ++i)
        captions.append(QStringLiteral("Saving data\n%1 of 12").arg(i));
    EXPECT_EQ(window_->Captions, captions);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        if (name == names[4])
            continue;
        ExpectStamp(File(name), 0644);
        EXPECT_EQ(Exiv2Value(File(name), "Exif.Image.Artist"), "Batch Artist");
        EXPECT_EQ(Exiv2Value(File(name), "Iptc.Application2.Headline"), "Batch Headline");
        // Values not typed stay each file's own.
        EXPECT_EQ(Exiv2Value(File(name), "Iptc.Application2.ObjectName"), "old " + name.toStdString());
        const QStringList backup = Backup(name);
        EXPECT_TRUE(backup.contains(QStringLiteral("ObjectName=old ") + name));
        EXPECT_TRUE(backup.contains(QStringLiteral("Artist=old ") + name));
    }
    EXPECT_TRUE(Backup(names[4]).isEmpty());
    // The file gone before its turn is named in the batch's closing message, and only there.
    ASSERT_EQ(window_->Unchanged.size(), 1);
    ASSERT_EQ(window_->Unchanged.front().size(), 1);
    EXPECT_EQ(window_->Unchanged.front().front().Path, Path(names[4]));
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows() || IptcOf(*window_)->HasModifiedRows());
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
}

TEST_F(SaveTest, CancelAfterTheThirdOfTen)
{
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names.append(QStringLiteral("f%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    Open(names);
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    EditExif("Artist", QStringLiteral("Batch Artist"));
    window_->CancelAtStep = 3;
    ActionOf(*window_, "ActSave")->trigger();

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(Exiv2Value(File(names[i]), "Exif.Image.Artist"),
                  i < 3 ? std::string("Batch Artist") : "old " + names[i].toStdString());
    }
    EXPECT_TRUE(window_->Errors.isEmpty());
    // The empty multi-selection state, nothing pending.
    EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QString());
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->findChild<TfmGouge*>(); }, 5000));
}

TEST_F(SaveTest, AWaitFormFreedDuringTheSecondFileEndsTheBatchAsCancelDoes)
{
    const QStringList names{"f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg"};
    Open(names);
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    EditExif("Artist", QStringLiteral("Batch Artist"));
    window_->FreeFormAtStep = 2;
    ActionOf(*window_, "ActSave")->trigger();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(Exiv2Value(File(names[i]), "Exif.Image.Artist"),
                  i < 2 ? std::string("Batch Artist") : "old " + names[i].toStdString());
    }
    EXPECT_TRUE(window_->Errors.isEmpty());
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
}

TEST_F(SaveTest, ABatchReportsEachFailingFileAndGoesOn)
{
    Open({"a.jpg", "b.jpg", "c.jpg"});
    BreakSegmentLength(File("b.jpg"));
    testsupport::WriteFileBytes(File("empty.jpg"), {});
    window_.reset();
    OpenWindow(4);
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(File("b.jpg"));
    SetStamp(File("b.jpg"), 0444);
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    EditExif("Artist", QStringLiteral("Batch Artist"));
    ActionOf(*window_, "ActSave")->trigger();

    ExpectStamp(File("b.jpg"), 0444);
    ASSERT_EQ(window_->Errors.size(), 2) << window_->Errors.join('\n').toStdString();
    EXPECT_TRUE(window_->Errors[0].startsWith(Path("b.jpg")));
    EXPECT_TRUE(window_->Errors[1].startsWith(Path("empty.jpg")));
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "Batch Artist");
    EXPECT_EQ(Exiv2Value(File("c.jpg"), "Exif.Image.Artist"), "Batch Artist");
    EXPECT_EQ(testsupport::ReadFileBytes(File("b.jpg")), before);
    // Nothing was read from the empty file, so nothing stands as its old values.
    EXPECT_TRUE(Backup("empty.jpg").isEmpty());
}

TEST_F(SaveTest, YesWritesIntoTheFileShownEvenWhenTheClickAddsASecondFileNoOnlyClearsMarks)
{
    Open({"a.jpg", "b.jpg"});
    Select({"a.jpg"});
    EditExif("Artist", QStringLiteral("Yes Artist"));
    Answer("cap_yes");
    Select({"b.jpg"}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
    EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "Yes Artist");
    EXPECT_EQ(Exiv2Value(File("b.jpg"), "Exif.Image.Artist"), "old b.jpg");

    const std::vector<uint8_t> before = testsupport::ReadFileBytes(File("b.jpg"));
    Select({"b.jpg"});
    EditExif("Artist", QStringLiteral("No Artist"));
    Answer("cap_no");
    Select({"a.jpg"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 2; }, 5000));
    EXPECT_EQ(testsupport::ReadFileBytes(File("b.jpg")), before);
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
}

TEST_F(SaveTest, OpenImageFileAsksAboutPendingEditsBeforeTheChosenFileIsLoaded)
{
    Open({"a.jpg", "b.jpg"});
    const struct
    {
        const char* Answer;
        bool Saved;
    } cases[] = {{"cap_no", false}, {"cap_yes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        Select({});
        Select({"a.jpg"});
        const std::vector<uint8_t> a = testsupport::ReadFileBytes(File("a.jpg"));
        const std::vector<uint8_t> b = testsupport::ReadFileBytes(File("b.jpg"));
        const int asked = questions_;
        EditExif("Artist", QStringLiteral("Pending Artist"));
        Answer(c.Answer);
        window_->ChosenFile = Path("b.jpg");
        ActionOf(*window_, "ActOpenFile")->trigger();

        EXPECT_EQ(questions_, asked + 1);
        EXPECT_EQ(recordAtQuestion_, Path("a.jpg"));
        EXPECT_EQ(testsupport::ReadFileBytes(File("b.jpg")), b);
        EXPECT_EQ(DM->ImageMain.Params.FILENAME, Path("b.jpg").toStdU16String());
        EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
        if (c.Saved) {
            EXPECT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "Pending Artist");
            EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("Artist=old a.jpg")));
            EXPECT_TRUE(Backup("a.jpg").contains(QStringLiteral("ObjectName=old a.jpg")));
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(File("a.jpg")), a);
        }
        // Nothing was saved into b, so nothing of a's stands as b's old values.
        const QStringList backupOfB = Backup("b.jpg");
        EXPECT_TRUE(backupOfB.isEmpty() || backupOfB.contains(QStringLiteral("ObjectName=old b.jpg")));
        EXPECT_FALSE(backupOfB.contains(QStringLiteral("ObjectName=old a.jpg")));
    }
    EXPECT_TRUE(window_->Errors.isEmpty()) << window_->Errors.join('\n').toStdString();
}

TEST_F(SaveTest, OwnWritesReachNoFolderWatchNotice)
{
    Open({"a.jpg"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->Watch->Enabled(); }, 5000));
    Select({"a.jpg"});
    int notices = 0;
    QObject::connect(BrowserOf(*window_)->Watch.get(), &TDirWatch::OnNotify,
                     [&](QObject*, int, const QString&) { ++notices; });
    EditExif("Artist", QStringLiteral("Quiet"));
    ActionOf(*window_, "ActSave")->trigger();
    ASSERT_EQ(Exiv2Value(File("a.jpg"), "Exif.Image.Artist"), "Quiet");
    QTest::qWait(300);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(BrowserOf(*window_)->Watch->Enabled());
    // A change by another program is still seen.
    testsupport::WriteFileBytes(photos_ / "other.txt", {1, 2, 3});
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices > 0; }, 5000));
}

} // namespace
