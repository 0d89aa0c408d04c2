// A batch save through the real window while another program removes, renames away and replaces
// files of the selection: the listing catches up between the files, yet nothing is asked and no save
// starts inside the batch, its one progress window goes, one message names every file left
// unchanged, every other file is edited exactly, and the window's selection and panels are sound
// afterwards.
#include "BoxAnswer.h"
#include "MainFormFixture.h"
#include "PhotoFolderFixture.h"
#include "TestSupport.h"
#include "core/MesssagDlg.h"
#include "core/qmGougeForm.h"
#include "imaging/ImageIO.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TBatchMain : public TfmMain
{
public:
    TBatchMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

// Every tag exiftool reads, by group and name, but the file's own and those that move with a longer
// block (offsets and lengths).
std::map<std::string, std::string> TagsOf(const fs::path& file)
{
    std::map<std::string, std::string> tags = testsupport::ExiftoolTags(file);
    std::erase_if(tags, [](const auto& tag) {
        const std::string& key = tag.first;
        for (const char* group : {"[System]", "[ExifTool]", "[File]", "[Composite]"})
            if (key.starts_with(group))
                return true;
        for (const char* movable : {"Offset", "Offsets", "Length", "ByteCount", "ByteCounts"})
            if (key.ends_with(movable))
                return true;
        return false;
    });
    return tags;
}

std::string ArtistOf(const fs::path& file)
{
    TImageIO io;
    return io.ReadParamsFromFile(Q(file)) ? io.Params.EXIF_ARTIST : std::string("<unreadable>");
}

class BatchDiskChangesTest : public TPhotoFolderTest<TBatchMain>
{
protected:
    // Answers every message box of ours: the question about unsaved edits with No (so that a fault
    // cannot start a second save), any other with its first button. Keeps what each said.
    void AnswerEveryBox()
    {
        boxes_ = new TEveryBox(window_.get(), [](const TfmDlg& box) {
            const bool question =
                box.Label1->text() == LangObj->Translate(QStringLiteral("mess_save_changes"));
            return box.Buttons.value(question && box.Buttons.size() > 1 ? 1 : 0);
        });
    }

    const QStringList& Boxes() const { return boxes_->Texts; }

    TEveryBox* boxes_ = nullptr;
};

TEST_F(BatchDiskChangesTest, FilesGoneDuringASaveAreNamedOnceAndTheWindowStaysSound)
{
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const fs::path source = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path());
    if (source.empty())
        GTEST_SKIP() << "corpus not available";
    constexpr int Total = 199;
    std::vector<fs::path> files;
    for (int i = 0; i < Total; ++i) {
        files.push_back(photos_ / QStringLiteral("p%1.jpg").arg(i, 3, 10, QChar(u'0')).toStdString());
        fs::copy_file(source, files.back());
    }
    // Taken away after the 30th file: 20 removed, 4 renamed out of the folder, 1 replaced by a folder.
    const std::set<int> removed = [] {
        std::set<int> r;
        for (int i = 150; i < 170; ++i)
            r.insert(i);
        return r;
    }();
    const std::set<int> renamed = {170, 171, 172, 173};
    const int folder = 174;
    const auto gone = [&](int i) { return removed.count(i) || renamed.count(i) || i == folder; };
    const std::map<std::string, std::string> before = TagsOf(files[0]);
    ASSERT_EQ(before.count("[IFD0] Artist"), 0u);

    OpenWindow(Total);
    AnswerEveryBox();
    SelectAll();
    ASSERT_EQ(BrowserOf(*window_)->SelectedCount(), Total);
    TypeExif(QStringLiteral("Artist"), QStringLiteral("New Artist"));

    TBatchProgress& progress = window_->BatchProgress();
    int forms = 0;
    QObject::connect(&progress, &TBatchProgress::Started, [&] { ++forms; });
    QList<TBatchFile> reported;
    int reports = 0;
    QObject::connect(&progress, &TBatchProgress::UnchangedFiles, [&](const QList<TBatchFile>& unchanged) {
        reported = unchanged;
        ++reports;
    });
    int selectionNotices = 0;
    QObject::connect(BrowserOf(*window_), &TFrBrowser::OnSelect, [&] { ++selectionNotices; });
    const fs::path away = dir_ / "away";
    fs::create_directories(away);
    int steps = 0;
    bool relisted = false;
    QObject::connect(&progress, &TBatchProgress::Stepping, [&] {
        if (++steps != 30)
            return;
        for (int i : removed)
            fs::remove(files[size_t(i)]);
        for (int i : renamed)
            fs::rename(files[size_t(i)], away / files[size_t(i)].filename());
        fs::remove(files[size_t(folder)]);
        fs::create_directory(files[size_t(folder)]);
        // As the folder watch's notices would: the list is read again between the files.
        BrowserOf(*window_)->Refresh();
        relisted = QTest::qWaitFor([&] { return List().model()->rowCount() == Total - 24; }, 10000);
        // What could start another batch from an event handled meanwhile starts none, and asks nothing.
        ActionOf(*window_, "ActSave")->trigger();
        window_->DeleteMetadata();
    });
    ActionOf(*window_, "ActSave")->trigger();
    // The selection held back during the batch is followed now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    ASSERT_TRUE(relisted);
    EXPECT_GT(selectionNotices, 0) << "the relist did not change the selection during the batch";
    EXPECT_EQ(forms, 1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfmGouge*>(widget) && widget->isVisible()) << "a progress window stayed";
    // Nothing was asked; the one box is the closing message, naming the 25.
    ASSERT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(reports, 1);
    QStringList expected;
    for (int i = 0; i < Total; ++i)
        if (gone(i))
            expected << Q(files[size_t(i)]);
    QStringList named;
    for (const TBatchFile& file : reported) {
        named << file.Path;
        EXPECT_FALSE(file.Reason.isEmpty()) << file.Path.toStdString();
        EXPECT_TRUE(
            Boxes().front().contains(QString::fromStdString(fs::path(file.Path.toStdString()).filename())))
            << file.Path.toStdString();
    }
    EXPECT_EQ(named, expected);

    // Every other photo took the Artist, and nothing else changed.
    for (int i = 0; i < Total; ++i) {
        if (!gone(i)) {
            EXPECT_EQ(ArtistOf(files[size_t(i)]), "New Artist") << i;
        }
    }
    for (int i : renamed)
        EXPECT_EQ(ArtistOf(away / files[size_t(i)].filename()), "") << i;
    for (int i : {0, 100, 198}) {
        std::map<std::string, std::string> after = TagsOf(files[size_t(i)]);
        EXPECT_EQ(after["[IFD0] Artist"], "New Artist");
        after.erase("[IFD0] Artist");
        EXPECT_EQ(after, before) << i;
    }

    // The panels show the selection as it is, not the typed value as if every file held it.
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
    EXPECT_NE(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QStringLiteral("New Artist"));
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    ActionOf(*window_, "ActSelectAll")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(BrowserOf(*window_)->SelectedCount(), List().model()->rowCount());
    EXPECT_EQ(Boxes().size(), 1);
}

// The folder shown renamed away in the middle of a save: while the save runs, the tree and the list
// stay on it; once it has ended, the batch's closing message, then the tree goes to the parent and a
// box says the folder went; nothing asks about the edits just saved, and no second save starts. A
// folder back under its name before the end is shown on, and nothing is said of it.
TEST_F(BatchDiskChangesTest, TheShownFolderGoneDuringASaveIsSaidOnceTheSaveHasSettled)
{
    const fs::path source = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path());
    if (source.empty())
        GTEST_SKIP() << "corpus not available";
    const struct
    {
        const char* Name;
        bool Back;
    } cases[] = {{"gone for good", false}, {"made again before the end", true}};
    const fs::path moved = dir_ / "moved";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(moved);
        fs::remove_all(photos_);
        fs::create_directories(photos_);
        constexpr int Total = 200;
        for (int i = 0; i < Total; ++i)
            fs::copy_file(source,
                          photos_ / QStringLiteral("p%1.jpg").arg(i, 3, 10, QChar(u'0')).toStdString());
        OpenWindow(Total);
        AnswerEveryBox();
        SelectAll();
        ASSERT_EQ(window_->GetSelectedFiles().size(), Total);
        TypeExif(QStringLiteral("Artist"), QStringLiteral("New Artist"));
        const QString folderGone = LangObj->Translate(QStringLiteral("mess_folder_gone")).section(u'%', 0, 0);

        TBatchProgress& progress = window_->BatchProgress();
        int forms = 0;
        QObject::connect(&progress, &TBatchProgress::Started, [&] { ++forms; });
        bool ended = false;
        QObject::connect(&progress, &TBatchProgress::Ended, [&] { ended = true; });
        TFrTree* tree = TreeOf(*window_);
        int steps = 0;
        bool noticed = false;
        QString treeInside;
        QString listInside;
        QObject::connect(&progress, &TBatchProgress::Stepping, [&] {
            if (++steps != 41)
                return;
            fs::rename(photos_, moved);
            // The tree's view has let go of the row gone; what it does about it has had its turn.
            noticed = QTest::qWaitFor([&] { return tree->SelectedPath() != Q(photos_); }, 10000);
            QCoreApplication::processEvents();
            treeInside = tree->ShownPath();
            listInside = BrowserOf(*window_)->Folder();
            if (c.Back)
                fs::rename(moved, photos_);
        });
        ActionOf(*window_, "ActSave")->trigger();
        ASSERT_TRUE(noticed);
        EXPECT_EQ(treeInside.toStdString(), photos_.string());
        EXPECT_EQ(listInside.toStdString(), photos_.string());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
        if (!c.Back) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().filter(folderGone).isEmpty(); }, 10000))
                << Boxes().join(u'\n').toStdString();
        }
        QCoreApplication::processEvents();

        EXPECT_EQ(forms, 1);
        const std::string shown = (c.Back ? photos_ : dir_.path()).string();
        EXPECT_EQ(tree->ShownPath().toStdString(), shown);
        EXPECT_EQ(tree->SelectedPath().toStdString(), shown);
        EXPECT_EQ(BrowserOf(*window_)->Folder().toStdString(), shown);
        // A write under way as the folder went may fail and say so at once, and the batch then names
        // what it left; apart from that, the folder's box after the batch's message, and no question.
        QStringList boxes = Boxes();
        boxes.removeIf([](const QString& text) {
            return text.startsWith(LangObj->Translate(QStringLiteral("mess_error")));
        });
        if (c.Back) {
            EXPECT_TRUE(boxes.filter(folderGone).isEmpty()) << Boxes().join(u'\n').toStdString();
            EXPECT_LE(boxes.size(), 1) << Boxes().join(u'\n').toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 2) << Boxes().join(u'\n').toStdString();
            EXPECT_TRUE(boxes[0].startsWith(LangObj->Translate(QStringLiteral("mess_files_unchanged"))));
            EXPECT_TRUE(boxes[1].startsWith(folderGone) && boxes[1].contains(Q(photos_)))
                << boxes[1].toStdString();
        }
        const fs::path now = c.Back ? photos_ : moved;
        EXPECT_EQ(ArtistOf(now / "p000.jpg"), "New Artist");
        EXPECT_EQ(ArtistOf(now / "p199.jpg"), c.Back ? "New Artist" : "");
        EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
        EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    }
}

} // namespace

namespace {

// A file that fails in a batch keeps its old values: the panels must not go on showing the typed ones
// as if every file of the selection held them.
TEST_F(BatchDiskChangesTest, AfterABatchThePanelsShowTheSelectionNotTheTypedValues)
{
    const fs::path source = testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path());
    if (source.empty())
        GTEST_SKIP() << "corpus not available";
    fs::copy_file(source, photos_ / "a.jpg");
    testsupport::WriteFileBytes(photos_ / "b.jpg", {'n', 'o', 't'});
    fs::copy_file(source, photos_ / "c.jpg");
    OpenWindow(3);
    AnswerEveryBox();
    SelectAll();
    ASSERT_EQ(window_->GetSelectedFiles().size(), 3);
    TypeExif(QStringLiteral("Artist"), QStringLiteral("New Artist"));
    ActionOf(*window_, "ActSave")->trigger();

    EXPECT_EQ(ArtistOf(photos_ / "a.jpg"), "New Artist");
    EXPECT_EQ(ArtistOf(photos_ / "c.jpg"), "New Artist");
    // The error box as b.jpg failed, then the closing message naming it.
    ASSERT_EQ(Boxes().size(), 2) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(Boxes()[0].startsWith(LangObj->Translate(QStringLiteral("mess_error"))));
    EXPECT_TRUE(Boxes()[1].startsWith(LangObj->Translate(QStringLiteral("mess_files_unchanged"))));
    EXPECT_TRUE(Boxes()[1].contains(QStringLiteral("b.jpg")));
    EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QString());
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
}

} // namespace
