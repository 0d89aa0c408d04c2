// The main window following the browser's selection over a folder of mixed files: which file the
// panels show, the exact set of enabled actions, the panel icons, and whose edits a save is for.
#include "BoxAnswer.h"
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/MesssagDlg.h"
#include "core/ViewerIntf.h"
#include "core/qmDataHelper.h"
#include "tools/qmViewer.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "ui/qmFrTree.h"
#include "widgets/GlowButton.h"
#include "widgets/ImageView.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ThumbListView.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Stands in for the viewer: records what the main window asks of it and steps as its buttons do.
class TFakeViewer : public TViewerIntf
{
public:
    // The horizontal layout is created here because PlaceNavBar adds to layout(), which would be
    // null on a widget that had no layout set.
    TFakeViewer() { new QHBoxLayout(this); }
    // Reparenting is all docking does here; the viewer-mode tests then expect the window to have
    // passed its "plBrowserArea" widget.
    void DockInto(QWidget* window) override { setParent(window); }
    void PlaceNavBar(QWidget* navBar) override { layout()->addWidget(navBar); }
    // Each show is recorded as it happens: the current record's file, the size of the pixels the
    // record held at that moment (empty when the window left the decoding to the viewer), and
    // whether this was the first show after opening.
    void ShowCurrentImage(bool first) override
    {
        Current = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);
        Pictures.append(DM->ImageMain.Bitmap.size());
        Firsts.append(first);
    }
    void SetSlideShow(bool on) override { Running = on; }
    void StopSlideShow() override { Running = false; }
    bool SlideShowRunning() const override { return Running; }
    void SetSlideDelay(int milliseconds) override { DelayMs = milliseconds; }
    void SetUseTransitions(bool) override {}
    QString CurrentFile() const override { return Current; }
    QImage WholePicture() const override { return {}; }
    void btnCloseClick() override { emit OnClose(); }
    void btnPrevClick() override { Step(0); }
    void btnNextClick() override { Step(1); }
    void btnRotate90minusClick() override {}
    void btnRotateClick() override {}
    void ShowNavigator(bool on) override { Navigator = on; }
    void HideNavigator() override {}
    void RestoreNavigator() override {}
    bool NavigatorShown() const override { return Navigator; }

    // The window's OnStep handler sets moved when it made another file current; only then is that
    // file shown, with first false, so a successful step appends false to Firsts. Direction 0 is
    // what btnPrev sends and 1 is what btnNext sends.
    bool Step(int direction)
    {
        bool moved = false;
        emit OnStep(direction, &moved);
        if (moved)
            ShowCurrentImage(false);
        return moved;
    }

    // Filled only by ShowCurrentImage, one entry per show in Pictures and Firsts, so their lengths
    // count the shows.
    QString Current;
    QList<QSize> Pictures;
    QList<bool> Firsts;
    bool Running = false;
    bool Navigator = false;
    int DelayMs = 0;
};

// The actions whose enabling follows the selection.
const char* const FileActions[] = {"ActCut",          "ActCopy",         "ActCopyImageToClipboard",
                                   "ActExportGMaps",  "ActExportGEarth", "ActPrintImage",
                                   "ActExportToExel", "ActExportToWord", "ActExportToCSV",
                                   "ActKeywordTrans", "ActAutoKeywords", "ActImport",
                                   "ActPrintInfo",    "ActExport",       "ActBackUp",
                                   "ActRestore",      "ActDelete",       "ActSave",
                                   "ActRefresh"};

// Every test starts with a catalogue in a temporary folder, five files in "photos" and the window
// browsing that folder with all five rows listed; a missing catalogue or corpus skips the test
// rather than failing it.
class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null module means no catalogue could be opened, and the test is skipped.
        dm_ = OpenDataModule(dir_ / "data");
        if (!dm_)
            GTEST_SKIP() << "no catalogue";
        fs::create_directories(photos_);
        // An empty returned path means the corpus file was not found, and the test is skipped.
        if (testsupport::CopyCorpusFile("Canon_40D.jpg", photos_).empty() ||
            testsupport::CopyCorpusFile("Arbitro.tiff", photos_).empty())
            GTEST_SKIP() << "corpus not available";
        // The copies are renamed so the tests can refer to them by neutral names; exif.jpg is the
        // file expected to carry Exif data, and page.tif the TIFF expected to have none.
        fs::rename(photos_ / "Canon_40D.jpg", photos_ / "exif.jpg");
        fs::rename(photos_ / "Arbitro.tiff", photos_ / "page.tif");
        // A JPEG without any metadata segment, and files of formats the program only reads.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Path("bare.jpg"), "JPEG"));
        ASSERT_TRUE(image.save(Path("plain.png"), "PNG"));
        testsupport::WriteFileBytes(photos_ / "code.j2k", {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x00});

        // The window is created only after all five files exist, so its first listing of the
        // folder already holds them.
        window_.reset(MakeWindow<TRecordingMain>());
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(photos_)));
        // The folder list fills asynchronously, so the wait (up to ten seconds) is needed before
        // any test selects by row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Model().rowCount() == 5; }, 10000));
    }

    // The window is destroyed before the data module. The global DM is cleared before the module
    // it points at is freed, so it never points at a destroyed module.
    void TearDown() override
    {
        window_.reset();
        DM = nullptr;
        dm_.reset();
    }

    // Builds the same absolute path string that the browser model reports under PathRole, so the
    // two compare equal.
    QString Path(const char* name) const { return Q(photos_ / name); }
    // The entry of the language menu that switches to language.
    QAction* LanguageItem(const char* language) const
    {
        // The match is on the exact menu text; nullptr is returned when no entry has that text.
        for (QAction* item : Part<QMenu>(*window_, "pmLanguages")->actions())
            if (item->text() == QLatin1String(language))
                return item;
        return nullptr;
    }
    // This is always the folder list's model, whichever page is active.
    QAbstractItemModel& Model() const { return *BrowserOf(*window_)->LVEx->model(); }

    // Selects exactly these files of the active list, the first one becoming the current item.
    void Select(const QStringList& names, bool add = false)
    {
        // The result list VEEL is used when the window is in browser mode 1, and the folder list
        // LVEx otherwise. Rows are found by comparing PathRole with the full path, and a name that
        // is not listed is simply skipped. The helper then lets events run and waits until the
        // window has finished loading.
        TThumbListView* list =
            window_->GetBrowserMode() == 1 ? BrowserOf(*window_)->VEEL : BrowserOf(*window_)->LVEx;
        QItemSelectionModel* selection = list->selectionModel();
        QAbstractItemModel& model = *list->model();
        // Without add, the selection is cleared first, so Select({}) leaves nothing selected.
        if (!add)
            selection->clearSelection();
        for (const QString& name : names) {
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row, 0);
                if (index.data(TBrowserModel::PathRole).toString() != Q(photos_ / name.toStdString()))
                    continue;
                // Only the first name of a fresh selection becomes the current item. With add, no
                // file becomes current, so Select({"bare.jpg"}, true) adds bare.jpg while exif.jpg
                // stays the file shown.
                const bool current = name == names.first() && !add;
                const auto flags = current ? QItemSelectionModel::SelectCurrent : QItemSelectionModel::Select;
                if (current)
                    selection->setCurrentIndex(index, flags);
                else
                    selection->select(index, flags);
            }
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(WaitLoaded(*window_));
    }

    // Lists, in the order of FileActions, the names whose actions are enabled; every name is
    // expected to exist as a child action of the window.
    QStringList EnabledActions() const
    {
        QStringList names;
        for (const char* name : FileActions)
            if (window_->findChild<QAction*>(QString::fromLatin1(name))->isEnabled())
                names.append(QString::fromLatin1(name));
        return names;
    }

    // The icon index of each information panel, in this fixed order: main information, Exif, IPTC,
    // maker notes.
    QList<int> Icons() const
    {
        return {window_->PanelIcon(Part<TAdvNavBarPanel>(*window_, "nbPanelMainInfo")),
                window_->PanelIcon(Part<TAdvNavBarPanel>(*window_, "nbPanelExifInfo")),
                window_->PanelIcon(Part<TAdvNavBarPanel>(*window_, "nbPanelIPTCInfo")),
                window_->PanelIcon(Part<TAdvNavBarPanel>(*window_, "nbPanelMakerNotes"))};
    }

    // This is the data module's current record, which can differ from what a viewer shows.
    QString Current() const { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME); }

    // Edits one Exif value as the user would; a text of its own each time, as a "Yes" before saved the
    // last one.
    void EditExif()
    {
        // The edit goes through the grid model's setData on column 1 of the "Artist" row, as a
        // cell edit would. edits_ is incremented after the test, so the first call writes
        // "Someone", the second "Someone 2" and the third "Someone 3".
        TMetaGridModel* model = ExifOf(*window_)->StrGrid->Model();
        const int row = model->FindRow(QStringLiteral("Artist"));
        ASSERT_GE(row, 0);
        const QString text =
            edits_++ == 0 ? QStringLiteral("Someone") : QStringLiteral("Someone %1").arg(edits_);
        ASSERT_TRUE(model->setData(model->index(row, 1), text, Qt::EditRole));
        ASSERT_TRUE(ExifOf(*window_)->HasModifiedRows());
    }

    // Presses the button captioned by the text of key on the next message box, counting the boxes.
    void Answer(const char* key)
    {
        // The timer is owned by the window and polls every 5 ms, and it also fires while a modal
        // box runs its own event loop. On the first TfmDlg it finds, it stops and deletes itself,
        // so it answers exactly one box. It records the selection and the shown file before
        // clicking, which is while the box is still up. The '&' is removed from button texts
        // because it marks a keyboard mnemonic and is not part of the translated caption.
        const QString caption = LangObj->Translate(QString::fromLatin1(key));
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, [this, poll, caption] {
            auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll->deleteLater();
            poll->stop();
            ++questions_;
            selectedAtQuestion_ = BrowserOf(*window_)->SelectedPaths();
            shownAtQuestion_ = Current();
            for (QPushButton* button : box->Buttons)
                if (button->text().remove('&') == caption)
                    button->click();
        });
        poll->start(5);
    }

    testsupport::TempDir dir_;
    // This depends on dir_ being declared first, since members are initialized in declaration
    // order.
    fs::path photos_ = dir_ / "photos";
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TRecordingMain> window_;
    // Counts the boxes handled by Answer; tests that answer more than once reset it themselves.
    int questions_ = 0;
    int edits_ = 0;
    // What was selected and shown while the last question was up.
    QStringList selectedAtQuestion_;
    QString shownAtQuestion_;
};

// One row of the table test. Enabled is the exact set of FileActions names expected to be on, and
// Icons follows the order returned by Icons().
struct TSelectionCase
{
    const char* Name;
    QStringList Files;
    bool Backup; // a backup of the first file is stored
    QStringList Enabled;
    QList<int> Icons;
    const char* Shown; // the current record's file, "" when it stays as it was
    uint8_t Mode = 0;  // the list selected in: 0 the folder list, 1 the result list
};

TEST_F(SelectionTest, EnabledActionsAndPanelIconsFollowTheSelection)
{
    // The expected sets are built up in steps. one is what a single file gets, and writable adds
    // ActBackUp on top of it. Single files with Exif also get ActDelete, and ActRestore when a
    // backup exists. Several files get cutCopy + many + ActDelete, without ActPrintInfo or
    // ActExport. No row expects ActSave or ActRefresh to be on.
    const QStringList cutCopy{"ActCut", "ActCopy"};
    const QStringList many{"ActCopyImageToClipboard", "ActExportGMaps",  "ActExportGEarth", "ActPrintImage",
                           "ActExportToExel",         "ActExportToWord", "ActExportToCSV",  "ActKeywordTrans",
                           "ActAutoKeywords",         "ActImport"};
    const QStringList one = cutCopy + many + QStringList{"ActPrintInfo", "ActExport"};
    const QStringList writable = one + QStringList{"ActBackUp"};
    // These are the icon indices expected when nothing is selected;
    // AFolderChangeAsksAndClearsThePanels expects the same list.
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
        // Unreadable: nothing of it to back up, nothing to restore into.
        {"JPEG 2000 code stream", {"code.j2k"}, false, one, {0, 5, 6, 7}, "code.j2k"},
        {"JPEG 2000 code stream, backup", {"code.j2k"}, true, one, {0, 5, 6, 7}, "code.j2k"},
        {"three files",
         {"exif.jpg", "bare.jpg", "plain.png"},
         true,
         cutCopy + many + QStringList{"ActDelete"},
         {0, 1, 2, 3},
         ""},
        {"nothing", {}, false, {}, emptyLook, ""},
        {"result list, Exif JPEG, backup",
         {"exif.jpg"},
         true,
         writable + QStringList{"ActRestore", "ActDelete"},
         {0, 1, 6, 7},
         "exif.jpg",
         1},
        {"result list, three files",
         {"exif.jpg", "bare.jpg", "plain.png"},
         true,
         cutCopy + many + QStringList{"ActDelete"},
         {0, 1, 2, 3},
         "",
         1},
        {"result list, nothing", {}, false, {}, emptyLook, "", 1},
    };
    // The result list is filled once, before the loop, so the rows with Mode 1 find their files in
    // VEEL.
    BrowserOf(*window_)->SetResultFiles(
        {Path("exif.jpg"), Path("bare.jpg"), Path("plain.png"), Path("page.tif"), Path("code.j2k")});
    for (const TSelectionCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // A row asking for a backup stores one for three files at once. Nothing in the loop
        // removes them, so later rows also run with those backups present.
        if (row.Backup) {
            TDataHelper helper;
            QString reason;
            ASSERT_TRUE(helper.StoreBackup(Path("exif.jpg"), {QStringLiteral("Artist=x")}, reason));
            ASSERT_TRUE(helper.StoreBackup(Path("plain.png"), {QStringLiteral("Artist=x")}, reason));
            ASSERT_TRUE(helper.StoreBackup(Path("code.j2k"), {QStringLiteral("Artist=x")}, reason));
        }
        // Tab index 0 is the folder page and 1 the result page. Select then picks its list from
        // the window's browser mode.
        Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(row.Mode);
        // Each row starts from nothing selected, so icons and caption do not carry over.
        Select({});
        Select(row.Files);
        QStringList enabled = EnabledActions();
        QStringList expected = row.Enabled;
        // Both lists are sorted so that only membership counts, and they are compared as joined
        // strings so a failure prints both sets readably.
        enabled.sort();
        expected.sort();
        EXPECT_EQ(enabled.join(' ').toStdString(), expected.join(' ').toStdString());
        EXPECT_EQ(Icons(), row.Icons);
        // A non-empty Shown means that exactly one file was selected and must be the current
        // record; its first character is tested because "" marks that no file is expected.
        if (*row.Shown) {
            EXPECT_EQ(Current(), Path(row.Shown));
            EXPECT_FALSE(InfoOf(*window_)->StrGrid->isHidden());
            // The code stream ends after two markers: it cannot be read, and the headline says so
            // instead of summing it up.
            const QString caption = Part<TAdvToolBarPager>(*window_, "tbPager")->Caption();
            EXPECT_FALSE(caption.isEmpty());
            // The headline must equal the "unreadable" text for code.j2k and must be any other
            // non-empty text for every other single file.
            EXPECT_EQ(caption == LangObj->Translate(QStringLiteral("mess_file_unreadable")),
                      QLatin1String(row.Shown) == "code.j2k");
        } else if (row.Files.size() > 1) {
            EXPECT_TRUE(InfoOf(*window_)->StrGrid->isHidden());
            EXPECT_TRUE(Part<TFrMakerNotes>(*window_, "MakerNotesPanel")->StrGrid->isHidden())
                << "one file's maker notes";
            EXPECT_EQ(Part<TAdvNavBar>(*window_, "AdvNavBar")->ActiveTabIndex(), 2);
            EXPECT_TRUE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().isEmpty());
        } else {
            // The remaining case is nothing selected, where the Exif grid must be hidden.
            EXPECT_TRUE(ExifOf(*window_)->StrGrid->isHidden());
        }
    }
}

TEST_F(SelectionTest, DeleteFollowsTheWholeSelectionWhicheverFileCameFirst)
{
    // Across these cases, Delete is expected on whenever exif.jpg is somewhere in the selection,
    // whether it was clicked first or added later, and off when only files without metadata are
    // selected.
    const struct
    {
        const char* name;
        QStringList first; // clicked first
        QStringList added; // then added to the selection
        bool enabled;
    } cases[] = {
        {"TIFF without metadata first, then an Exif JPEG", {"page.tif"}, {"exif.jpg"}, true},
        {"Exif JPEG first, then the TIFF", {"exif.jpg"}, {"page.tif"}, true},
        {"Exif JPEG first, then files without metadata", {"exif.jpg"}, {"bare.jpg", "page.tif"}, true},
        {"files without metadata only", {"bare.jpg"}, {"page.tif", "plain.png"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select({});
        Select(c.first);
        // Adding keeps the first file as the current one, so these cases check that Delete looks
        // past the current file.
        if (!c.added.isEmpty())
            Select(c.added, true);
        EXPECT_EQ(ActionOf(*window_, "ActDelete")->isEnabled(), c.enabled);
    }

    // The search page with nothing on it: nothing to delete, whatever the folder list shows.
    Select({"exif.jpg"});
    ASSERT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled());
    // An emptied result list disables Delete as soon as its page becomes active, even though the
    // folder list still has exif.jpg selected.
    BrowserOf(*window_)->SetResultFiles({});
    Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(1);
    EXPECT_FALSE(ActionOf(*window_, "ActDelete")->isEnabled());
    // The folder page is restored at the end.
    Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(0);
}

TEST_F(SelectionTest, DeleteIsWorkedOutAgainAfterASave)
{
    // The test needs exiftool to write metadata into the file behind the window's back.
    if (!testsupport::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    Select({"page.tif"});
    // page.tif starts with no metadata, so Delete is off.
    ASSERT_FALSE(ActionOf(*window_, "ActDelete")->isEnabled());
    // As a save leaves it: the file holds an Artist now and the window has read it again.
    ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original", "-Artist=Someone",
                                       (photos_ / "page.tif").string()}),
              0);
    // exiftool's -overwrite_original makes it rewrite the file in place, and LoadFile then rereads
    // it as a save would.
    ASSERT_TRUE(window_->LoadFile(Path("page.tif")));
    // No edit was made through the panels, so Save is enabled directly before it is triggered;
    // triggering it must work out Delete again from the reloaded file.
    ActionOf(*window_, "ActSave")->setEnabled(true);
    ActionOf(*window_, "ActSave")->trigger();
    EXPECT_TRUE(ActionOf(*window_, "ActDelete")->isEnabled());
}

TEST_F(SelectionTest, ALanguageSwitchRewordsTheHeadlineStatusBarAndRibbonAtOnce)
{
    // The English headline and status counts for exif.jpg are kept so that, after German and back,
    // they can be matched exactly.
    Select({"exif.jpg"});
    const auto languageItem = [&](const char* name) { return LanguageItem(name); };
    ASSERT_TRUE(languageItem("English") && languageItem("German"));
    languageItem("English")->trigger();
    const QString headline = Part<TAdvToolBarPager>(*window_, "tbPager")->Caption();
    const QString counts = Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2);
    ASSERT_FALSE(headline.isEmpty());

    // Each visible text against the language file's own text for the language shown.
    const auto expectTexts = [&](const char* language) {
        SCOPED_TRACE(language);
        // The headline must equal the data module's status text worded in the current language.
        EXPECT_EQ(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption(), DM->GetStatusText());
        EXPECT_EQ(Part<TAdvToolBar>(*window_, "AdvToolBar12")->Caption(),
                  LangObj->Translate("cap_notes_bar"));
        const QString template_ = LangObj->Translate("cap_obj_selected");
        // Only the fixed text before the first '%' placeholder is compared, since the counts fill
        // the rest. If a template has no '%', indexOf returns -1 and left(-1) returns the whole
        // template.
        const QString head = template_.left(template_.indexOf('%'));
        EXPECT_TRUE(Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2).startsWith(head))
            << Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2).toStdString() << " / "
            << template_.toStdString();
    };
    expectTexts("English");
    languageItem("German")->trigger();
    ASSERT_EQ(LangObj->Language, "German");
    expectTexts("German");
    // Besides matching the language file, both texts must actually change between English and
    // German, and return exactly to what they were.
    EXPECT_NE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption(), headline);
    EXPECT_NE(Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2), counts);
    languageItem("English")->trigger();
    expectTexts("English");
    EXPECT_EQ(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption(), headline);
    EXPECT_EQ(Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2), counts);
}

// The panels word their captions and values when drawn or shown: after a switch every grid is told to
// draw again and the information panel's values are worded anew, as after a restart.
TEST_F(SelectionTest, ALanguageSwitchRewordsThePanelsAtOnce)
{
    // The English switch comes before the spies are attached, so each spy counts only the redraws
    // caused by the later switches.
    Select({"exif.jpg"});
    ASSERT_TRUE(LanguageItem("English") && LanguageItem("German"));
    LanguageItem("English")->trigger();
    const TMetaGridModel* grids[] = {ExifOf(*window_)->StrGrid->Model(), IptcOf(*window_)->StrGrid->Model(),
                                     Part<TFrMakerNotes>(*window_, "MakerNotesPanel")->StrGrid->Model()};
    std::vector<std::unique_ptr<QSignalSpy>> redrawn;
    for (const TMetaGridModel* grid : grids)
        redrawn.push_back(std::make_unique<QSignalSpy>(grid, &QAbstractItemModel::dataChanged));
    QTableWidget* info = InfoOf(*window_)->StrGrid;
    // Rows are found by the key stored under UserRole in column 0, not by their caption. "(no
    // row)" is returned for a missing row so it can never match an expected text.
    const auto infoValue = [&](const char* name) {
        for (int row = 0; row < info->rowCount(); ++row)
            if (info->item(row, 0) && info->item(row, 0)->data(Qt::UserRole) == QLatin1String(name))
                return info->item(row, 1) ? info->item(row, 1)->text() : QString();
        return QStringLiteral("(no row)");
    };
    const TMetaGridModel& exif = *grids[0];
    const auto exifShown = [&](const char* name) {
        return exif.data(exif.index(exif.FindRow(QLatin1String(name)), 1)).toString();
    };
    const auto word = [](const char* key) { return LangObj->Translate(QLatin1String(key)); };

    const auto expectTexts = [&](const char* language) {
        SCOPED_TRACE(language);
        ASSERT_EQ(LangObj->Language, language);
        for (size_t i = 0; i < redrawn.size(); ++i) {
            // Each spy is cleared after the check, so the next switch must emit dataChanged again
            // for the check to pass.
            EXPECT_FALSE(redrawn[i]->isEmpty()) << "grid " << i << " not told to draw again";
            redrawn[i]->clear();
        }
        // Every caption of the Exif and IPTC grids: headings from the interface texts, fields from
        // the field-name texts.
        for (const TMetaGridModel* grid : {grids[0], grids[1]})
            for (int row = 0; row < grid->Count(); ++row) {
                const TMetaGridRow& r = grid->Row(row);
                // Heading rows are worded from the interface texts (LangObj) and field rows from
                // the field-name texts (DicObj).
                EXPECT_EQ(grid->data(grid->index(row, 0)).toString(),
                          r.Heading ? LangObj->Translate(r.Name) : DicObj->Translate(r.Name))
                    << r.Name.toStdString();
            }
        const TIOParamsVals& p = DM->ImageMain.Params;
        // Units and enumerated values are checked through the same translation keys, so the test
        // holds for either language.
        EXPECT_EQ(infoValue("Width"), QString::number(p.WIDTH) + u' ' + word("cap_pixels"));
        EXPECT_EQ(infoValue("Dpi"), QString::number(p.DPIX) + u' ' + word("cap_pixels"));
        EXPECT_EQ(infoValue("JPEG_Progressive"), word("cap_no"));
        EXPECT_EQ(infoValue("JPEG_DCTMethod"), word("cap_dct_slow"));
        EXPECT_TRUE(infoValue("JPEG_Quality").endsWith(u' ' + word("cap_percent")));
        EXPECT_TRUE(exifShown("ExposureTime").endsWith(u' ' + word("cap_sec")))
            << exifShown("ExposureTime").toStdString();
        EXPECT_TRUE(exifShown("ExifImageWidth").endsWith(u' ' + word("cap_pixels")));
        EXPECT_EQ(exifShown("Orientation"), word("val_Orientation_1"));
        EXPECT_EQ(exifShown("ExposureProgram"), word("val_ExposureProgram_1"));
    };
    LanguageItem("German")->trigger();
    expectTexts("German");
    // Literal texts for each language show that the wording really changed, not merely that both
    // sides came from the same lookup.
    EXPECT_EQ(infoValue("JPEG_Progressive"), QStringLiteral("Nein"));
    EXPECT_EQ(exifShown("Orientation"), QStringLiteral("oben links"));
    LanguageItem("English")->trigger();
    expectTexts("English");
    EXPECT_EQ(infoValue("JPEG_Progressive"), QStringLiteral("No"));
    EXPECT_EQ(exifShown("Orientation"), QStringLiteral("top left side"));
}

TEST_F(SelectionTest, StatusBarCountsItemsAndSelection)
{
    // Five objects are listed in the folder and two are selected.
    Select({"exif.jpg", "bare.jpg"});
    EXPECT_EQ(Part<TAdvOfficeStatusBar>(*window_, "StatusBar")->PanelText(2),
              QStringLiteral("Objects: 5, selected: 2"));
}

TEST_F(SelectionTest, ClickingTheShownFileAgainReloadsNothing)
{
    Select({"exif.jpg"});
    // The record is changed in memory only, so a reload from disk would overwrite this value.
    DM->ImageMain.Params.EXIF_ARTIST = "changed in memory";
    // Passing the path already shown must keep the current record untouched.
    window_->SelectionChanged(Path("exif.jpg"));
    EXPECT_EQ(DM->ImageMain.Params.EXIF_ARTIST, "changed in memory");
}

TEST_F(SelectionTest, YesSavesIntoTheFileShownEvenWhenTheClickAddsASecondFile)
{
    Select({"exif.jpg"});
    EditExif();
    // The answer is armed before the click, because the box comes up inside the selection change.
    Answer("cap_yes");
    // Ctrl+click on a second file: the selection now holds both, but the edits were made for one.
    Select({"bare.jpg"}, true);
    // The question may still be pending when Select returns, so the test waits for it up to five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
    // Saving also clears the edit marks.
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
}

// F2 in the folder list, a name typed, Enter: the Enter only ends the rename (no viewer), a refused
// name is reported once and changes nothing, and pending edits are asked about once.
TEST_F(SelectionTest, EnterEndingARenameInTheListOnlyRenames)
{
    // The free-name case must stay last, because it renames exif.jpg and each case first asserts
    // that exif.jpg still exists and is selected.
    const struct
    {
        const char* Name;
        const char* Typed;
        bool Edited;
        bool Renamed;
    } cases[] = {
        {"an existing name", "bare.jpg", false, false},
        {"no name", "", false, false},
        {"an existing name with pending edits", "bare.jpg", true, false},
        {"a free name with pending edits", "renamed.jpg", true, true},
    };
    // The name's editor takes the keys only in the active window.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    TThumbListView* list = BrowserOf(*window_)->LVEx;
    // Selected once: a refused rename leaves the file selected, with its edits pending.
    Select({"exif.jpg"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(fs::exists(photos_ / "exif.jpg"));
        ASSERT_EQ(BrowserOf(*window_)->FirstSelectedPath(), Path("exif.jpg"));
        const auto before = testsupport::ReadFileBytes(photos_ / "exif.jpg");
        if (c.Edited)
            EditExif();
        // Every box is answered: a question with Yes (the edits are saved), an error with its one
        // button.
        QStringList boxes;
        const QString yes = LangObj->Translate(QStringLiteral("cap_yes"));
        // This timer answers every box: Yes when the box has it, and otherwise its first button. A
        // box is marked answered through a dynamic property so that it is not counted again while
        // it closes. Buttons.value(0) gives nullptr for a box with no buttons, and then nothing is
        // pressed.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            boxes.append(box->Label1->text());
            QPushButton* press = box->Buttons.value(0);
            for (QPushButton* button : box->Buttons)
                if (button->text().remove(u'&') == yes)
                    press = button;
            if (press)
                press->click();
        });
        answer.start(5);
        list->setFocus();
        // F2 opens the inline name editor, and processing events lets it appear in the viewport.
        QTest::keyClick(list, Qt::Key_F2);
        QCoreApplication::processEvents();
        // The QPointer turns null when the editor is deleted, so the wait below sees the rename
        // end and at least one box appear.
        QPointer<QLineEdit> editor = list->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->setText(QString::fromLatin1(c.Typed));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor && !boxes.isEmpty(); }, 10000));
        // The short wait gives a second box the chance to appear, so the count of exactly one is
        // meaningful.
        QTest::qWait(50);
        answer.stop();
        EXPECT_FALSE(window_->GetViewerMode());
        EXPECT_EQ(boxes.size(), 1) << boxes.join(" / ").toStdString();
        EXPECT_EQ(Model().rowCount(), 5);
        EXPECT_EQ(fs::exists(photos_ / "renamed.jpg"), c.Renamed);
        EXPECT_EQ(fs::exists(photos_ / "exif.jpg"), !c.Renamed);
        // bare.jpg must not be emptied, even when the rename to its name was refused.
        EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "bare.jpg").empty(), false);
        if (!c.Edited) {
            // Without edits, a refused rename must leave exif.jpg byte for byte as it was.
            EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "exif.jpg"), before);
        }
        if (c.Renamed) {
            EXPECT_EQ(BrowserOf(*window_)->FirstSelectedPath(), Path("renamed.jpg"));
        }
    }
}

TEST_F(SelectionTest, ClicksAskBeforeTheSelectionChanges)
{
    const struct
    {
        const char* Name;
        uint8_t Mode; // the list clicked in
        Qt::KeyboardModifiers Modifiers;
        QStringList SelectedAfter;
    } cases[] = {
        {"click on a second file", 0, Qt::NoModifier, {Path("bare.jpg")}},
        {"Ctrl+click adding a file", 0, Qt::ControlModifier, {Path("bare.jpg"), Path("exif.jpg")}},
        {"click in the result list", 1, Qt::NoModifier, {Path("bare.jpg")}},
    };
    // The result list holds exif.jpg and bare.jpg, so the same click can be tried in both lists.
    BrowserOf(*window_)->SetResultFiles({Path("exif.jpg"), Path("bare.jpg")});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(row.Mode);
        TThumbListView* list = row.Mode == 0 ? BrowserOf(*window_)->LVEx : BrowserOf(*window_)->VEEL;
        const auto indexOf = [&](const char* name) {
            for (int r = 0; r < list->model()->rowCount(); ++r)
                if (list->model()->index(r, 0).data(TBrowserModel::PathRole).toString() == Path(name))
                    return list->model()->index(r, 0);
            return QModelIndex();
        };
        // The selection is set directly, without the Select helper, and events are processed so
        // that exif.jpg becomes the shown record.
        list->selectionModel()->setCurrentIndex(indexOf("exif.jpg"), QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        ASSERT_EQ(Current(), Path("exif.jpg"));
        EditExif();
        // Saved and questions_ are reset on each case, so the checks below count only this click.
        window_->Saved.clear();
        questions_ = 0;
        Answer("cap_yes");
        const QModelIndex target = indexOf("bare.jpg");
        // The wait lasts until the row has been laid out, so the click lands on bare.jpg itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->visualRect(target).isValid(); }, 5000));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, row.Modifiers, list->visualRect(target).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
        // Asked while the old selection and the edited file were still in place.
        EXPECT_EQ(selectedAtQuestion_, QStringList{Path("exif.jpg")});
        EXPECT_EQ(shownAtQuestion_, Path("exif.jpg"));
        ASSERT_EQ(window_->Saved.size(), 1);
        EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
        QCoreApplication::processEvents();
        QStringList selected = BrowserOf(*window_)->SelectedPaths();
        selected.sort();
        // SelectedAfter is listed in sorted order; the sorted paths put bare.jpg before exif.jpg.
        EXPECT_EQ(selected, row.SelectedAfter);
        // After a Ctrl+click, which file is current is not checked; only a plain click must show
        // bare.jpg.
        if (row.SelectedAfter.size() == 1) {
            EXPECT_EQ(Current(), Path("bare.jpg"));
        }
        EXPECT_EQ(questions_, 1);
    }
}

TEST_F(SelectionTest, EditsOfAMultiSelectionGoToTheFilesSelectedWhenShown)
{
    Select({"exif.jpg", "bare.jpg"});
    EditExif();
    Answer("cap_yes");
    Select({"plain.png"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return questions_ == 1; }, 5000));
    ASSERT_EQ(window_->Saved.size(), 1);
    // Both files that were selected when the edit was made receive it, even though the question is
    // asked only when plain.png is clicked.
    EXPECT_EQ(window_->Saved.first(), (QStringList{Path("bare.jpg"), Path("exif.jpg")}));
    // After the save, the new selection is loaded as usual.
    EXPECT_EQ(Current(), Path("plain.png"));
}

TEST_F(SelectionTest, NoDropsOnlyTheMarks)
{
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_no");
    // The question is raised directly, without any change of selection.
    window_->ConfirmPendingEdits();
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(window_->Saved.isEmpty());
    EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
    // After No, the marks are gone but the grid keeps the typed value, "Someone" from the first
    // EditExif.
    EXPECT_EQ(ExifOf(*window_)->RowValue(QStringLiteral("Artist")), QStringLiteral("Someone"));
    // Nothing is left for Save to write.
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
}

TEST_F(SelectionTest, AFolderChangeAsksAndClearsThePanels)
{
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_no");
    // The signal is emitted with the tree's own VET.
    emit TreeOf(*window_)->OnFolderChanged(TreeOf(*window_)->VET);
    EXPECT_EQ(questions_, 1);
    EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
    EXPECT_TRUE(ExifOf(*window_)->StrGrid->isHidden());
    // The icons return to the same indices as when nothing is selected.
    EXPECT_EQ(Icons(), (QList<int>{4, 5, 6, 7}));
    EXPECT_TRUE(Part<TAdvToolBarPager>(*window_, "tbPager")->Caption().isEmpty());
}

TEST_F(SelectionTest, SelectAllShowsTheSelectionOnce)
{
    BrowserOf(*window_)->SelectAll();
    QCoreApplication::processEvents();
    // All five files count as selected, and the navigation bar shows tab index 2, as it does for
    // the multi-file rows.
    EXPECT_EQ(window_->GetSelectedFiles().size(), 5);
    EXPECT_EQ(Part<TAdvNavBar>(*window_, "AdvNavBar")->ActiveTabIndex(), 2);
}

TEST_F(SelectionTest, TheInformationPanelTakesTheListsThumbnail)
{
    // A stored thumbnail of a size no thumbnail made from the file has shows where it came from.
    QImage stored(37, 23, QImage::Format_RGB32);
    stored.fill(Qt::green);
    QByteArray stream;
    QBuffer buffer(&stream);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "PNG"));
    BrowserOf(*window_)->SetResultFiles({Path("exif.jpg"), Path("bare.jpg")});
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "folder list" : "result list");
        Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(mode);
        // The wait lasts until the list has no thumbnails left to make, and only then is the
        // stream of bare.jpg replaced.
        ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->ThumbnailsIdle(); }, 10000));
        TThumbListView* list = mode == 0 ? BrowserOf(*window_)->LVEx : BrowserOf(*window_)->VEEL;
        auto* model = static_cast<TBrowserModel*>(list->model());
        const int row = model->RowOf(Path("bare.jpg"));
        ASSERT_GE(row, 0);
        // The item is marked Ready so that the model treats the stored stream as a finished
        // thumbnail.
        model->Item(row).Thumb = TBrowserItem::TThumb::Ready;
        model->SetStream(row, stream);
        list->selectionModel()->setCurrentIndex(model->index(row), QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
        ASSERT_EQ(Current(), Path("bare.jpg"));
        EXPECT_EQ(InfoOf(*window_)->Thumbnail.size(), QSize(37, 23));
        // The selection is cleared so that the next mode starts with nothing selected.
        list->selectionModel()->clearSelection();
        QCoreApplication::processEvents();
    }
}

TEST_F(SelectionTest, HistoryButtonsGoBackAndForthThroughTheFolders)
{
    for (const char* name : {"a", "b", "c", "d"})
        fs::create_directories(photos_ / name);
    const auto shown = [&] { return TreeOf(*window_)->SelectedPath(); };
    // aboutToShow is emitted so the menu rebuilds its entries from the history. Only file names
    // are kept, so entries compare with folder names.
    const auto menu = [&](QMenu* pm) {
        emit pm->aboutToShow();
        QStringList folders;
        for (QAction* item : pm->actions())
            folders.append(QFileInfo(item->text()).fileName());
        return folders;
    };
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Path(name)));
    EXPECT_TRUE(Part<TAdvGlowButton>(*window_, "btnPrev")->isEnabled());
    EXPECT_FALSE(Part<TAdvGlowButton>(*window_, "btnNext")->isEnabled());
    // Behind "photos" lies the folder the window started in.
    EXPECT_EQ(menu(Part<QMenu>(*window_, "pmPrev")).mid(0, 3), (QStringList{"b", "a", "photos"}));

    Part<TAdvGlowButton>(*window_, "btnPrev")->click();
    EXPECT_EQ(shown(), Path("b"));
    EXPECT_TRUE(Part<TAdvGlowButton>(*window_, "btnPrev")->isEnabled());
    EXPECT_TRUE(Part<TAdvGlowButton>(*window_, "btnNext")->isEnabled());
    EXPECT_EQ(menu(Part<QMenu>(*window_, "pmNext")), QStringList{"c"});

    // A folder picked from the menu, two steps back.
    menu(Part<QMenu>(*window_, "pmPrev"));
    // Entry 1 is "photos", which is two steps back from b.
    Part<QMenu>(*window_, "pmPrev")->actions().at(1)->trigger();
    EXPECT_EQ(shown(), Q(photos_));
    EXPECT_EQ(menu(Part<QMenu>(*window_, "pmNext")), (QStringList{"a", "b", "c"}));

    Part<TAdvGlowButton>(*window_, "btnNext")->click();
    EXPECT_EQ(shown(), Path("a"));
    // Going somewhere new drops the folders ahead.
    ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Path("d")));
    EXPECT_FALSE(Part<TAdvGlowButton>(*window_, "btnNext")->isEnabled());
    // Browsing to d drops b and c from the forward history, so only a and photos remain behind it.
    EXPECT_EQ(menu(Part<QMenu>(*window_, "pmPrev")).mid(0, 2), (QStringList{"a", "photos"}));
}

TEST_F(SelectionTest, GoingBackAsksAboutPendingEditsFirst)
{
    fs::create_directories(photos_ / "a");
    ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Path("a")));
    ASSERT_TRUE(TreeOf(*window_)->BrowseTo(Q(photos_)));
    // The subfolder "a" now lists as a sixth row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Model().rowCount() == 6; }, 10000));
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_yes");
    Part<TAdvGlowButton>(*window_, "btnPrev")->click();
    // No wait is needed, because the question comes up during the click itself.
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(shownAtQuestion_, Path("exif.jpg"));
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
    // After the save, the step back still goes ahead, to "a".
    EXPECT_EQ(TreeOf(*window_)->SelectedPath(), Path("a"));
}

// Viewer mode with a stand-in viewer.
class ViewerModeTest : public SelectionTest
{
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so the check is
    // repeated here before the viewer is set.
    void SetUp() override
    {
        SelectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        viewer_ = new TFakeViewer;
        window_->SetViewer(viewer_);
    }

    // Selects name and opens it as a double click does.
    void Open(const char* name)
    {
        // The OnOpen signal is what the browser sends on a double click.
        Select({name});
        emit BrowserOf(*window_)->OnOpen(Path(name));
        EXPECT_TRUE(WaitLoaded(*window_));
    }

    bool BrowserShown() const
    {
        // Leaving viewer mode must also move the navigation bar back into the "SpRigth" splitter,
        // which PlaceNavBar took it out of.
        return !BrowserOf(*window_)->isHidden() && viewer_->isHidden() &&
               Part<TAdvNavBar>(*window_, "AdvNavBar")->parentWidget() ==
                   Part<QSplitter>(*window_, "SpRigth");
    }

    TFakeViewer* viewer_ = nullptr;
};

TEST_F(SelectionTest, OpeningAFileShowsItInTheWindowsOwnViewer)
{
    // This test uses the window's own viewer rather than the fake one, so it runs on the base
    // fixture.
    auto* viewer = qobject_cast<TfmViewer*>(window_->GetViewer());
    ASSERT_NE(viewer, nullptr);
    QSignalSpy shown(viewer, &TfmViewer::ImageShown);
    QSignalSpy whole(viewer, &TfmViewer::FullImageShown);
    Select({"exif.jpg"});
    emit BrowserOf(*window_)->OnOpen(Path("exif.jpg"));
    EXPECT_TRUE(window_->GetViewerMode());
    EXPECT_TRUE(BrowserOf(*window_)->isHidden());
    // Checking isEmpty first covers a signal that was emitted before the wait began.
    ASSERT_TRUE(!shown.isEmpty() || shown.wait(10000));
    EXPECT_EQ(viewer->CurrentFile(), Path("exif.jpg"));
    EXPECT_FALSE(viewer->ImageView->Picture().isNull());
    // The whole picture is the viewer's own (the window prints it); the current record keeps what
    // loading the file gave it.
    ASSERT_TRUE(!whole.isEmpty() || whole.wait(10000));
    EXPECT_EQ(viewer->WholePicture().size(), viewer->ImageView->Picture().size());
    // The JPEG's pixels are decoded only by the viewer, so the current record's bitmap stays null.
    EXPECT_TRUE(DM->ImageMain.Bitmap.isNull());
    viewer->btnCloseClick();
    EXPECT_FALSE(window_->GetViewerMode());
    EXPECT_FALSE(BrowserOf(*window_)->isHidden());
}

TEST_F(ViewerModeTest, OpeningDocksTheViewerWithTheWholeImage)
{
    Open("exif.jpg");
    ASSERT_TRUE(window_->GetViewerMode());
    EXPECT_TRUE(BrowserOf(*window_)->isHidden());
    EXPECT_FALSE(viewer_->isHidden());
    // DockInto received the browser area as the parent, and the navigation bar is placed inside
    // the viewer.
    EXPECT_EQ(viewer_->parentWidget(), Part<QWidget>(*window_, "plBrowserArea"));
    EXPECT_TRUE(Part<TAdvNavBar>(*window_, "AdvNavBar")->parentWidget() == viewer_);
    ASSERT_EQ(viewer_->Firsts, QList<bool>{true});
    EXPECT_EQ(viewer_->Current, Path("exif.jpg"));
    // The viewer decodes a JPEG's pixels itself, off the window thread.
    EXPECT_TRUE(viewer_->Pictures.first().isEmpty());
    // The slide delay handed to the viewer comes from the window's viewer settings.
    EXPECT_EQ(viewer_->DelayMs, window_->GetViewerSettings().SlideDelayMs);
}

TEST_F(ViewerModeTest, AJpegOpenedAfterATiffLeavesNoStalePixelsForTheViewer)
{
    Open("page.tif");
    ASSERT_TRUE(window_->GetViewerMode());
    // The TIFF is read whole for its panels; the viewer takes those pixels as they are.
    EXPECT_FALSE(viewer_->Pictures.last().isEmpty());
    // The path is set and the file selected before SelectionChanged is called with an empty path,
    // which must load exif.jpg as the record.
    window_->SetCurrentPath(Path("exif.jpg"));
    Select({"exif.jpg"});
    window_->SelectionChanged(QString());
    EXPECT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), Path("exif.jpg"));
    // No pixels from the TIFF remain on the record for the viewer.
    EXPECT_TRUE(DM->ImageMain.Bitmap.isNull());
}

// Print image prints the viewer's whole picture: until that has arrived it says so, and prints nothing.
TEST_F(ViewerModeTest, PrintImageSaysThePictureIsStillLoading)
{
    // The fake viewer's WholePicture is always empty, so from the window's side the picture never
    // arrives.
    Open("exif.jpg");
    ASSERT_TRUE(window_->GetViewerMode());
    TSeenBox seen;
    AnswerNextBox(window_.get(), QString(), seen);
    EXPECT_FALSE(window_->PrintImageFile(Path("exif.jpg")));
    // Exactly one box is shown, and it must contain the "picture loading" text.
    EXPECT_EQ(seen.Count, 1);
    EXPECT_TRUE(seen.Text.contains(LangObj->Translate("mess_picture_loading"))) << seen.Text.toStdString();
}

TEST_F(ViewerModeTest, ShowNavigatorTogglesTheViewersNavigator)
{
    Open("exif.jpg");
    // The action reaches the viewer through ShowNavigator, which sets Navigator.
    ActionOf(*window_, "ActShowNavigator")->trigger();
    EXPECT_TRUE(viewer_->Navigator);
    // The viewer's own navigator button runs the same action.
    emit viewer_->OnNavigatorClick();
    EXPECT_FALSE(viewer_->Navigator);
}

TEST_F(ViewerModeTest, EveryWayOutGivesTheBrowserBack)
{
    const struct
    {
        const char* Name;
        std::function<void(TfmMain&, TFakeViewer&)> Leave;
    } cases[] = {
        {"close button", [](TfmMain&, TFakeViewer& viewer) { viewer.btnCloseClick(); }},
        {"folder change",
         [](TfmMain& window, TFakeViewer&) { emit TreeOf(window)->OnFolderChanged(nullptr); }},
        {"page switch",
         [](TfmMain& window, TFakeViewer&) { Part<QTabWidget>(window, "opMain")->setCurrentIndex(1); }},
        {"search-frame action", [](TfmMain& window, TFakeViewer&) { window.LeaveViewerMode(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        // Each case returns to the folder page and reopens the file, since the page-switch case
        // leaves the result page active.
        Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(0);
        Open("exif.jpg");
        ASSERT_TRUE(window_->GetViewerMode());
        // The slide show is marked running by hand, so each way out must stop it through
        // StopSlideShow or SetSlideShow(false).
        viewer_->Running = true;
        row.Leave(*window_, *viewer_);
        EXPECT_FALSE(window_->GetViewerMode());
        EXPECT_FALSE(viewer_->Running);
        EXPECT_TRUE(BrowserShown());
    }
}

TEST_F(ViewerModeTest, StepMakesTheNextImageCurrentAndReportsTheMove)
{
    Open("bare.jpg");
    // Sorted by type: the step goes to another image of the folder.
    ASSERT_TRUE(viewer_->Step(1));
    // The step must also select the new file and make it the current record, so viewer, browser
    // and record agree.
    EXPECT_NE(viewer_->Current, Path("bare.jpg"));
    EXPECT_EQ(viewer_->Current, BrowserOf(*window_)->FirstSelectedPath());
    EXPECT_EQ(Current(), viewer_->Current);
    EXPECT_EQ(viewer_->Firsts, (QList<bool>{true, false}));
}

TEST_F(ViewerModeTest, PendingEditsAreAskedAboutBeforeTheViewerReloadsThePanels)
{
    // The edit is made in the browser before opening, so the open is what must raise the question.
    Select({"exif.jpg"});
    EditExif();
    Answer("cap_yes");
    emit BrowserOf(*window_)->OnOpen(Path("exif.jpg"));
    // The question is settled during the emit itself, so no wait is needed.
    EXPECT_EQ(questions_, 1);
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
    EXPECT_TRUE(window_->GetViewerMode());
}

TEST_F(ViewerModeTest, PageSwitchWithACellInItsEditorAsksThenCloses)
{
    Open("exif.jpg");
    TMetaGrid* grid = ExifOf(*window_)->StrGrid;
    // Tab index 2 of the navigation bar is made active before the Artist row's editor is opened.
    Part<TAdvNavBar>(*window_, "AdvNavBar")->SetActiveTabIndex(2);
    const int row = grid->Model()->FindRow(QStringLiteral("Artist"));
    ASSERT_GE(row, 0);
    // The viewer's slide show asks the window the same question before each step.
    const auto viewerHears = [this] {
        bool pending = false;
        emit viewer_->OnAskPendingEdits(&pending);
        return pending;
    };
    EXPECT_FALSE(viewerHears());
    grid->OpenEditor(row);
    ASSERT_TRUE(grid->IsEditing());
    auto* editor = qobject_cast<QLineEdit*>(grid->Delegate()->OpenEditor());
    ASSERT_TRUE(editor);
    // The text is only typed into the open editor and not committed, yet it must already count as
    // a pending edit.
    editor->setText(QStringLiteral("Typed"));
    EXPECT_TRUE(window_->HasPendingEdits());
    EXPECT_TRUE(viewerHears());
    Answer("cap_yes");
    // Switching the page asks once, saves the typed text into exif.jpg and leaves viewer mode.
    Part<QTabWidget>(*window_, "opMain")->setCurrentIndex(1);
    EXPECT_EQ(questions_, 1);
    ASSERT_EQ(window_->Saved.size(), 1);
    EXPECT_EQ(window_->Saved.first(), QStringList{Path("exif.jpg")});
    EXPECT_FALSE(window_->GetViewerMode());
}

} // namespace
