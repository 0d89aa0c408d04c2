// The main window following the browser's selection over a folder of mixed files: which file the
// panels show, the exact set of enabled actions, the panel icons, and whose edits a save is for.
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/MesssagDlg.h"
#include "core/qmDataHelper.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ThumbListView.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Saves into a list instead of a file, so the test sees which files a "Yes" is for.
class TRecordingMain : public TfmMain
{
public:
    static TRecordingMain* Make()
    {
        if (!LoadLanguages(ShippedLanguages()))
            return nullptr;
        auto* window = new TRecordingMain;
        window->AfterConstruction();
        return window;
    }
    QList<QStringList> Saved;
    bool SaveResult = true;

protected:
    TRecordingMain() : TfmMain(nullptr) {}
    bool SaveChanges(const QStringList& targets) override
    {
        Saved.append(targets);
        return SaveResult;
    }
};

// The actions whose enabling follows the selection.
const char* const FileActions[] = {"ActCut",          "ActCopy",         "ActCopyImageToClipboard",
                                   "ActExportGMaps",  "ActExportGEarth", "ActPrintImage",
                                   "ActExportToExel", "ActExportToWord", "ActExportToCSV",
                                   "ActKeywordTrans", "ActAutoKeywords", "ActImport",
                                   "ActPrintInfo",    "ActExport",       "ActBackUp",
                                   "ActRestore",      "ActDelete",       "ActSave",
                                   "ActRefresh"};

class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dm_ = OpenDataModule(dir_ / "data");
        if (!dm_)
            GTEST_SKIP() << "no catalogue";
        fs::create_directories(photos_);
        if (testsupport::CopyCorpusFile("Canon_40D.jpg", photos_).empty() ||
            testsupport::CopyCorpusFile("Arbitro.tiff", photos_).empty())
            GTEST_SKIP() << "corpus not available";
        fs::rename(photos_ / "Canon_40D.jpg", photos_ / "exif.jpg");
        fs::rename(photos_ / "Arbitro.tiff", photos_ / "page.tif");
        // A JPEG without any metadata segment, and files of formats the program only reads.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Path("bare.jpg"), "JPEG"));
        ASSERT_TRUE(image.save(Path("plain.png"), "PNG"));
        testsupport::WriteFileBytes(photos_ / "code.j2k", {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x00});

        window_.reset(TRecordingMain::Make());
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(window_->FolderTree->BrowseTo(Q(photos_)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Model().rowCount() == 5; }, 10000));
    }

    void TearDown() override
    {
        window_.reset();
        DM = nullptr;
        dm_.reset();
    }

    QString Path(const char* name) const { return Q(photos_ / name); }
    QAbstractItemModel& Model() const { return *window_->Browser->LVEx->model(); }

    // Selects exactly these files of the folder list, the first one becoming the current item.
    void Select(const QStringList& names, bool add = false)
    {
        QItemSelectionModel* selection = window_->Browser->LVEx->selectionModel();
        if (!add)
            selection->clearSelection();
        for (const QString& name : names) {
            for (int row = 0; row < Model().rowCount(); ++row) {
                const QModelIndex index = Model().index(row, 0);
                if (index.data(TBrowserModel::PathRole).toString() != Q(photos_ / name.toStdString()))
                    continue;
                const bool current = name == names.first() && !add;
                const auto flags = current ? QItemSelectionModel::SelectCurrent : QItemSelectionModel::Select;
                if (current)
                    selection->setCurrentIndex(index, flags);
                else
                    selection->select(index, flags);
            }
        }
        QCoreApplication::processEvents();
    }

    QStringList EnabledActions() const
    {
        QStringList names;
        for (const char* name : FileActions)
            if (window_->findChild<QAction*>(QString::fromLatin1(name))->isEnabled())
                names.append(QString::fromLatin1(name));
        return names;
    }

    QList<int> Icons() const
    {
        return {window_->PanelIcon(window_->nbPanelMainInfo), window_->PanelIcon(window_->nbPanelExifInfo),
                window_->PanelIcon(window_->nbPanelIPTCInfo), window_->PanelIcon(window_->nbPanelMakerNotes)};
    }

    QString Current() const { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME); }

    // Edits one Exif value as the user would.
    void EditExif()
    {
        TMetaGridModel* model = window_->ExifPanel->StrGrid->Model();
        const int row = model->FindRow(QStringLiteral("Artist"));
        ASSERT_GE(row, 0);
        ASSERT_TRUE(model->setData(model->index(row, 1), QStringLiteral("Someone"), Qt::EditRole));
        ASSERT_TRUE(window_->ExifPanel->HasModifiedRows());
    }

    // Presses the button captioned by the text of key on the next message box, counting the boxes.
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
            for (QPushButton* button : box->Buttons)
                if (button->text().remove('&') == caption)
                    button->click();
        });
        poll->start(5);
    }

    testsupport::TempDir dir_;
    fs::path photos_ = dir_ / "photos";
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TRecordingMain> window_;
    int questions_ = 0;
};

struct TSelectionCase
{
    const char* Name;
    QStringList Files;
    bool Backup; // a backup of the first file is stored
    QStringList Enabled;
    QList<int> Icons;
    const char* Shown; // the current record's file, "" when it stays as it was
};

TEST_F(SelectionTest, EnabledActionsAndPanelIconsFollowTheSelection)
{
    const QStringList cutCopy{"ActCut", "ActCopy"};
    const QStringList many{"ActCopyImageToClipboard", "ActExportGMaps",  "ActExportGEarth", "ActPrintImage",
                           "ActExportToExel",         "ActExportToWord", "ActExportToCSV",  "ActKeywordTrans",
                           "ActAutoKeywords",         "ActImport"};
    const QStringList one = cutCopy + many + QStringList{"ActPrintInfo", "ActExport"};
    const QStringList writable = one + QStringList{"ActBackUp"};
    const QList<int> emptyLook{4, 5, 6, 7};
    const TSelectionCase cases[] = {
        {"Exif JPEG, no backup",
         {"exif.jpg"},
         false,
         writable + QStringList{"ActDelete"},
         {0, 1, 6, 7},
         "exif.jpg"},
        {"Exif JPEG, backup",
         {"exif.jpg"},
         true,
         writable + QStringList{"ActRestore", "ActDelete"},
         {0, 1, 6, 7},
         "exif.jpg"},
        {"bare JPEG", {"bare.jpg"}, false, writable, {0, 5, 6, 7}, "bare.jpg"},
        {"TIFF", {"page.tif"}, false, writable, {0, 5, 6, 7}, "page.tif"},
        {"PNG", {"plain.png"}, true, one, {0, 5, 6, 7}, "plain.png"},
        {"JPEG 2000 code stream", {"code.j2k"}, false, writable, {0, 5, 6, 7}, "code.j2k"},
        {"three files", {"exif.jpg", "bare.jpg", "plain.png"}, true, cutCopy + many, {0, 1, 2, 3}, ""},
        {"nothing", {}, false, {}, emptyLook, ""},
    };
    for (const TSelectionCase& row : cases) {
        SCOPED_TRACE(row.Name);
        if (row.Backup) {
            TDataHelper helper;
            ASSERT_TRUE(helper.StoreBackup(Path("exif.jpg"), {QStringLiteral("Artist=x")}));
            ASSERT_TRUE(helper.StoreBackup(Path("plain.png"), {QStringLiteral("Artist=x")}));
        }
        // Each row starts from nothing selected, so icons and caption do not carry over.
        Select({});
        Select(row.Files);
        QStringList enabled = EnabledActions();
        QStringList expected = row.Enabled;
        enabled.sort();
        expected.sort();
        EXPECT_EQ(enabled.join(' ').toStdString(), expected.join(' ').toStdString());
        EXPECT_EQ(Icons(), row.Icons);
        if (*row.Shown) {
            EXPECT_EQ(Current(), Path(row.Shown));
            EXPECT_FALSE(window_->InfoPanel->StrGrid->isHidden());
            EXPECT_FALSE(window_->tbPager->Caption().isEmpty());
        } else if (row.Files.size() > 1) {
            EXPECT_TRUE(window_->InfoPanel->StrGrid->isHidden());
            EXPECT_EQ(window_->AdvNavBar->ActiveTabIndex(), 2);
            EXPECT_TRUE(window_->tbPager->Caption().isEmpty());
        } else {
            EXPECT_TRUE(window_->ExifPanel->StrGrid->isHidden());
        }
    }
}

TEST_F(SelectionTest, StatusBarCountsItemsAndSelection)
{
    Select({"exif.jpg", "bare.jpg"});
    EXPECT_EQ(window_->StatusBar->PanelText(2), QStringLiteral("Objects: 5, selected: 2"));
}

TEST_F(SelectionTest, ClickingTheShownFileAgainReloadsNothing)
{
    Select({"exif.jpg"});
    DM->ImageMain.Params.EXIF_ARTIST = "changed in memory";
    window_->SelectionChanged(Path("exif.jpg"));
    EXPECT_EQ(DM->ImageMain.Params.EXIF_ARTIST, "changed in memory");
}

TEST_F(SelectionTest, YesSavesIntoTheFileShownEvenWhenTheClickAddsASecondFile)
{
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_yes");
    // Ctrl+click on a second file: the selection now holds both, but the edits were made for one.
    Select({"bare.jpg"}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
    EXPECT_FALSE(window_->ExifPanel->HasModifiedRows());
}

TEST_F(SelectionTest, EditsOfAMultiSelectionGoToTheFilesSelectedWhenShown)
{
    Select({"exif.jpg", "bare.jpg"});
    EditExif();
    Answer("cap_yes");
    Select({"plain.png"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), (QStringList{Path("bare.jpg"), Path("exif.jpg")}));
    EXPECT_EQ(Current(), Path("plain.png"));
}

TEST_F(SelectionTest, NoDropsOnlyTheMarks)
{
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_no");
    window_->ConfirmPendingEdits();
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(window_->Saved.isEmpty());
    EXPECT_FALSE(window_->ExifPanel->HasModifiedRows());
    EXPECT_EQ(window_->ExifPanel->RowValue(QStringLiteral("Artist")), QStringLiteral("Someone"));
}

TEST_F(SelectionTest, AFolderChangeAsksAndClearsThePanels)
{
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_no");
    emit window_->FolderTree->OnFolderChanged(window_->FolderTree->VET);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(window_->ExifPanel->StrGrid->isHidden());
    EXPECT_EQ(Icons(), (QList<int>{4, 5, 6, 7}));
    EXPECT_TRUE(window_->tbPager->Caption().isEmpty());
}

TEST_F(SelectionTest, SelectAllShowsTheSelectionOnce)
{
    window_->Browser->SelectAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->GetSelectedFiles().size(), 5);
    EXPECT_EQ(window_->AdvNavBar->ActiveTabIndex(), 2);
}

} // namespace
