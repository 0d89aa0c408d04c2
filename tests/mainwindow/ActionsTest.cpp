// The main window's smaller commands: clipboard, links, about box, opening, selecting and printing.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "imaging/DecoderClient.h"
#include "ui/qmAbout.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "widgets/GlowButton.h"
#include "widgets/MetaGrid.h"
#include "widgets/MetaGridModel.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <fstream>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Stands in for the desktop's opener: a first "xdg-open" in PATH that writes down what it was given.
class TFakeOpener
{
public:
    // Puts a shell script named xdg-open in a private bin folder and prepends that folder to PATH,
    // so any lookup of the opener finds the script before the real one. The old PATH is kept so
    // the destructor can put it back.
    explicit TFakeOpener(const fs::path& dir)
        : bin_(dir / "bin"), log_(dir / "opened.txt"), path_(qgetenv("PATH"))
    {
        fs::create_directories(bin_);
        // Each run appends its first argument as one line to the log. Separate runs therefore add
        // separate lines rather than overwriting one another.
        std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
        // Without the execute bit the shell lookup would pass over the script and could start the
        // desktop's real opener.
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        // The ':' joins the fake folder in front of the old search path, so it is searched first.
        qputenv("PATH", QByteArray::fromStdString(bin_.string()) + ':' + path_);
    }
    // Restores PATH to the value captured at construction. Two openers alive at once must
    // therefore end in the reverse order of their creation.
    ~TFakeOpener() { qputenv("PATH", path_); }

    // What was opened, sorted: each opener runs on its own, in no set order.
    QStringList Opened(int expected) const
    {
        // Polls the log for up to 5000 ms until it holds at least the expected number of lines. A
        // log not yet written counts as empty. On a timeout the lines found so far are returned,
        // and the caller's comparison shows what is short.
        QStringList lines;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(Q(log_));
                lines = file.open(QIODevice::ReadOnly)
                            ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                            : QStringList();
                return lines.size() >= expected;
            },
            5000);
        // Sorting makes the result independent of which opener finished first: for example the
        // site sorts before site + "/userguide.html".
        lines.sort();
        return lines;
    }

private:
    fs::path bin_;
    fs::path log_;
    // PATH as it was before the fake folder was added.
    QByteArray path_;
};

// The file dialogs and the print preview answer with what the test set, and say what they got.
class TActionsMain : public TfmMain
{
public:
    TActionsMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
    // Returned by the file dialog override; an empty string plays a cancelled dialog.
    QString ImageFile;
    // Returned by the folder dialog override; empty stands for Cancel, which the OpenFileAndFolder
    // test relies on.
    QString Folder;
    QImage Printed;
    // Set by the print preview override instead of showing a dialog. Tests wait for it to become
    // non-empty, and clear it to detect that nothing was printed.
    QString PrintTitle;

protected:
    QString ChooseImageFile() override { return ImageFile; }
    QString ChooseFolder() override { return Folder; }
    void ShowPrintPreview(const QImage& image, const QString& title) override
    {
        Printed = image;
        PrintTitle = title;
    }
};

class ActionsTest : public TPhotoFolderTest<TActionsMain>
{
protected:
    void SetUp() override
    {
        TPhotoFolderTest::SetUp();
        // Nothing else is prepared once the base fixture has skipped.
        if (IsSkipped())
            return;
        fs::create_directories(other_);
        // The Canon photo goes into the folder the window shows. The Nikon photo goes into a
        // sibling folder that serves as the source for pasting and opening.
        if (!CopyCorpus({"Canon_40D.jpg"}, photos_) || !CopyCorpus({"Nikon_COOLPIX_P1.jpg"}, other_))
            GTEST_SKIP() << "corpus not available";
        // A 24 x 16 plain red picture, whose size and colour the clipboard and print tests check
        // after a full load.
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Q(photos_ / "red.png"), "PNG"));
        // The shown folder now holds two files: the Canon photo and red.png.
        OpenWindow(2);
    }

    void TearDown() override
    {
        // Clearing here keeps one test's clipboard data from enabling Paste or satisfying a wait
        // in the next test.
        QGuiApplication::clipboard()->clear();
        TPhotoFolderTest::TearDown();
    }

    void Select(TThumbListView& list, const QString& path) { TPhotoFolderTest::Select(list, {path}); }

    // A folder beside the shown one, never listed by the window.
    fs::path other_ = dir_ / "other";
};

} // namespace

TEST_F(ActionsTest, LinksGoToTheProductSite)
{
    const TFakeOpener opener(dir_.path());
    // Both the Help action and the home-page button each hand one link to the opener, so two lines
    // are awaited.
    ActionOf(*window_, "ActHelp")->trigger();
    Part<TAdvGlowButton>(*window_, "gbtnHomePage")->click();
    const QString site = QString::fromLatin1(ProductWebSite);
    EXPECT_EQ(opener.Opened(2), (QStringList{site, site + "/userguide.html"}));
}

TEST_F(ActionsTest, AboutBoxIsHeldWhileShown)
{
    TfmAbout* shown = nullptr;
    QString label;
    // The click returns only once the box has closed. A zero timer therefore runs inside the box's
    // own event loop: it waits for the box to show, records the global pointer and label, then
    // closes the box with OK.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return AboutBox && AboutBox->isVisible(); }, 5000);
        shown = AboutBox;
        label = AboutBox ? AboutBox->Label1->text() : QString();
        if (AboutBox)
            AboutBox->BtnOk->click();
    });
    Part<TAdvGlowButton>(*window_, "gbtnAbout")->click();
    EXPECT_NE(shown, nullptr);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Quillon Rozo "))) << label.toStdString();
    // After the box closes, the global pointer must be cleared again.
    EXPECT_EQ(AboutBox, nullptr);
}

TEST_F(ActionsTest, PasteIsOfferedExactlyWhileTheClipboardHoldsFiles)
{
    struct Row
    {
        const char* Name;
        std::function<QMimeData*()> Data;
        bool Paste;
    };
    const QString file = Q(other_ / "Nikon_COOLPIX_P1.jpg");
    const Row rows[] = {
        {"Files",
         [&] {
             // Each row makes fresh data because the clipboard takes ownership of what it is
             // given.
             auto* data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(file)});
             return data;
         },
         true},
        {"Text",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("a text"));
             return data;
         },
         false},
        {"WebLink",
         [] {
             auto* data = new QMimeData;
             data->setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
             return data;
         },
         false},
        {"Cleared", [] { return nullptr; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A row that yields null plays an empty clipboard.
        if (QMimeData* data = row.Data())
            QGuiApplication::clipboard()->setMimeData(data);
        else
            QGuiApplication::clipboard()->clear();
        // Lets the window handle the clipboard's change notice before the action's state is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ActionOf(*window_, "ActPaste")->isEnabled(), row.Paste);
    }
    // Pasting copies the file into the folder shown.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file)});
    QGuiApplication::clipboard()->setMimeData(data);
    ActionOf(*window_, "ActPaste")->trigger();
    // Paste copies rather than moves: the file must then exist in both folders.
    EXPECT_TRUE(fs::exists(photos_ / "Nikon_COOLPIX_P1.jpg"));
    EXPECT_TRUE(fs::exists(other_ / "Nikon_COOLPIX_P1.jpg"));
}

TEST_F(ActionsTest, CopyAndCutTakeTheActiveList)
{
    const QString found = Q(other_ / "Nikon_COOLPIX_P1.jpg");
    struct Row
    {
        const char* Name;
        uint8_t Mode;
        const char* Action;
        QString Path;
        QByteArray Kind;
    };
    const Row rows[] = {
        {"CopyFolderList", 0, "ActCopy", Q(photos_ / "Canon_40D.jpg"), "copy"},
        {"CutFolderList", 0, "ActCut", Q(photos_ / "Canon_40D.jpg"), "cut"},
        {"CutResultList", 1, "ActCut", found, "cut"},
        {"CopyResultList", 1, "ActCopy", found, "copy"},
    };
    // The result list holds only the Nikon photo from the other folder.
    BrowserOf(*window_)->SetResultFiles({found});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QGuiApplication::clipboard()->clear();
        // Mode 0 shows the folder list and mode 1 the result list. The row's path must be selected
        // in the list that matches its mode.
        window_->SetBrowserMode(row.Mode);
        Select(row.Mode == 0 ? List() : *BrowserOf(*window_)->VEEL, row.Path);
        ASSERT_TRUE(ActionOf(*window_, row.Action)->isEnabled());
        ActionOf(*window_, row.Action)->trigger();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(row.Path)});
        // The clipboard format that file managers read begins with the word "copy" or "cut",
        // matching the action used.
        EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith(row.Kind));
    }
}

TEST_F(ActionsTest, ImageToClipboardAndPrintPreviewTakeTheWholeImage)
{
    const QString red = Q(photos_ / "red.png");
    Select(List(), red);
    ASSERT_TRUE(ActionOf(*window_, "ActCopyImageToClipboard")->isEnabled());
    ActionOf(*window_, "ActCopyImageToClipboard")->trigger();
    // The picture is loaded off the window thread and copied once it is there.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ClipboardPicture().isNull(); }, 10000));
    const QImage copied = ClipboardPicture();
    EXPECT_EQ(copied.size(), QSize(24, 16));
    EXPECT_EQ(copied.pixelColor(3, 3), QColor(Qt::red));

    ASSERT_TRUE(ActionOf(*window_, "ActPrintImage")->isEnabled());
    ActionOf(*window_, "ActPrintImage")->trigger();
    // Printing also loads in the background; the title appears only once the preview has been
    // handed the image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->PrintTitle.isEmpty(); }, 10000));
    EXPECT_EQ(window_->PrintTitle, red);
    EXPECT_EQ(window_->Printed.size(), QSize(24, 16));
}

// Copy image hands the clipboard the picture already encoded as PNG, so that another program's
// paste is served the bytes as they are and the window encodes nothing when asked. The newest copy
// wins.
TEST_F(ActionsTest, ImageToClipboardIsEncodedBeforeItIsOffered)
{
    // Every pixel differs from its neighbours, so PNG encoding of this 4096 x 4096 picture takes
    // long enough that the first copy is still running when the second one is asked for.
    QImage picture(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x ^ y) >> 4 & 255);
    }
    const QString large = Q(photos_ / "large.png");
    ASSERT_TRUE(picture.save(large, "PNG"));
    const auto copied = [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && !data->formats().isEmpty();
    };

    // The copy asked for first never arrives once another was asked for.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(window_->CopyImageToClipboard(large));
    ASSERT_TRUE(window_->CopyImageToClipboard(Q(photos_ / "red.png")));
    ASSERT_TRUE(QTest::qWaitFor(copied, 30000));
    EXPECT_EQ(ClipboardPicture().size(), QSize(24, 16));

    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(window_->CopyImageToClipboard(large));
    ASSERT_TRUE(QTest::qWaitFor(copied, 30000));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Bytes only: no picture that a request could have encoded on the window thread.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("image/png")});
    EXPECT_FALSE(data->hasImage());
    const QImage pasted = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(pasted.size(), QSize(4096, 4096));
    // PNG is lossless, so the pasted picture must equal the source pixel for pixel.
    EXPECT_TRUE(pasted.convertToFormat(QImage::Format_RGB32) == picture);
}

// The keys the clipboard buttons' hints name do what the buttons do while the browser has the
// focus; a text field elsewhere keeps them for its text.
TEST_F(ActionsTest, TheClipboardKeysActOnTheBrowsersFiles)
{
    // Key shortcuts reach the window only once it is active.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const QString canon = Q(photos_ / "Canon_40D.jpg");
    Select(List(), canon);
    ASSERT_TRUE(ActionOf(*window_, "ActCopy")->isEnabled());
    const struct
    {
        Qt::Key Key;
        QByteArray Kind;
    } rows[] = {{Qt::Key_C, "copy"}, {Qt::Key_X, "cut"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Kind.toStdString());
        QGuiApplication::clipboard()->clear();
        List().setFocus();
        // The key press goes to the focused list, where Ctrl+C must act like the Copy button.
        QTest::keyClick(&List(), row.Key, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(canon)});
        EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith(row.Kind));
    }
    // Paste copies the file on the clipboard into the folder shown.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(Q(other_ / "Nikon_COOLPIX_P1.jpg"))});
    QGuiApplication::clipboard()->setMimeData(files);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ActionOf(*window_, "ActPaste")->isEnabled());
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(photos_ / "Nikon_COOLPIX_P1.jpg"));

    // A cell editor of the Exif panel copies its own text.
    TMetaGrid* grid = ExifOf(*window_)->StrGrid;
    // Opens the editor on the value column, column 1, of the Artist row.
    grid->edit(grid->Model()->index(grid->Model()->FindRow(QStringLiteral("Artist")), 1));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("typed"));
    editor->setFocus();
    editor->selectAll();
    QGuiApplication::clipboard()->clear();
    // With the editor focused, Ctrl+C must copy the typed text, not the selected files.
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* text = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("typed"));
    EXPECT_TRUE(text->urls().isEmpty());
}

// Copy image and Print image say why they cannot act, and copy or print nothing.
TEST_F(ActionsTest, ImageToClipboardAndPrintSayWhyTheyCannotAct)
{
    {
        // The PNG signature makes the file look like a picture, but the rest fails to decode. The
        // inner scope closes the stream before the file is read.
        std::ofstream broken(photos_ / "broken.png", std::ios::binary);
        broken << "\x89PNG\r\n\x1a\n not a picture";
    }
    const auto copy = [&](const QString& path) { return window_->CopyImageToClipboard(path); };
    const auto print = [&](const QString& path) { return window_->PrintImageFile(path); };
    const struct
    {
        const char* Name;
        std::function<bool(const QString&)> Act;
        const char* File;
        // A missing file fails at once and returns false. An unreadable file starts loading, and
        // its box comes only after the load fails.
        bool Started; // the load starts: the box comes once it failed
        QString Said;
    } cases[] = {
        {"copy, gone", copy, "gone.jpg", false, LangTextOr("mess_file_no_longer_exists", "")},
        {"print, gone", print, "gone.jpg", false, LangTextOr("mess_file_no_longer_exists", "")},
        {"copy, unreadable", copy, "broken.png", true, LangTextOr("mess_file_unreadable", "")},
        {"print, unreadable", print, "broken.png", true, LangTextOr("mess_file_unreadable", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QGuiApplication::clipboard()->clear();
        window_->PrintTitle.clear();
        TSeenBox seen;
        // Arms an answer for the next message box and records what it said in seen.
        AnswerNextBox(window_.get(), QString(), seen);
        EXPECT_EQ(c.Act(Q(photos_ / c.File)), c.Started);
        // Exactly one box is expected per case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 10000));
        EXPECT_TRUE(seen.Text.contains(c.Said)) << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains(Q(photos_ / c.File))) << seen.Text.toStdString();
        EXPECT_TRUE(window_->PrintTitle.isEmpty());
        EXPECT_TRUE(ClipboardPicture().isNull());
    }
}

// A picture that a limit of the decoder stopped is not said to be damaged: the box heads the limit
// it names with a text of its own.
TEST_F(ActionsTest, APictureStoppedByALimitIsNotCalledDamaged)
{
    if (!testsupport::HaveProgram("convert"))
        GTEST_SKIP() << "convert missing";
    // A 64 x 48 picture holds 3072 pixels, over the limit of 1000 set below.
    ASSERT_EQ(
        testsupport::RunProgram({"convert", "-size", "64x48", "xc:gray", (photos_ / "wide.pcx").string()}),
        0);
    TDecoderSettings settings;
    settings.MaxPixels = 1000;
    SetDecoderSettings(settings);
    // Restores the default settings even when an ASSERT below leaves the test early.
    const auto restore = qScopeGuard([] { SetDecoderSettings(TDecoderSettings{}); });
    const QString file = Q(photos_ / "wide.pcx");
    const struct
    {
        const char* Name;
        std::function<bool(const QString&)> Act;
    } cases[] = {
        {"copy", [&](const QString& path) { return window_->CopyImageToClipboard(path); }},
        {"print", [&](const QString& path) { return window_->PrintImageFile(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeenBox seen;
        AnswerNextBox(window_.get(), QString(), seen);
        // The load starts, so the action returns true; the limit is met only while decoding.
        ASSERT_TRUE(c.Act(file));
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Count == 1; }, 10000));
        EXPECT_TRUE(seen.Text.contains(LangTextOr("mess_picture_not_decoded", "<no text>")))
            << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains(QStringLiteral("limit of 1000 pixels"))) << seen.Text.toStdString();
        EXPECT_FALSE(seen.Text.contains(LangTextOr("mess_file_unreadable", "<no text>")))
            << seen.Text.toStdString();
        EXPECT_TRUE(ClipboardPicture().isNull());
        EXPECT_TRUE(window_->PrintTitle.isEmpty());
    }
}

TEST_F(ActionsTest, OpenFileAndFolder)
{
    const QString file = Q(other_ / "Nikon_COOLPIX_P1.jpg");
    window_->ImageFile = file;
    ASSERT_TRUE(ActionOf(*window_, "ActOpenFile")->isEnabled());
    ActionOf(*window_, "ActOpenFile")->trigger();
    // Opening a file shows its path as the title, loads it as the main image and moves the tree to
    // its folder.
    EXPECT_EQ(window_->windowTitle(), file);
    EXPECT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), file);
    EXPECT_EQ(TreeOf(*window_)->SelectedPath(), Q(other_));

    struct Row
    {
        const char* Name;
        QString Chosen;
        QString Shown;
    };
    // The rows run in order: Cancelled expects the folder that the Chosen row just showed to stay.
    const Row rows[] = {
        {"Chosen", Q(photos_), Q(photos_)},
        {"Cancelled", QString(), Q(photos_)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        window_->Folder = row.Chosen;
        ActionOf(*window_, "ActOpenFolder")->trigger();
        EXPECT_EQ(TreeOf(*window_)->SelectedPath(), row.Shown);
    }
}

TEST_F(ActionsTest, SelectionCommandsOutsideViewerModeOnly)
{
    struct Row
    {
        const char* Name;
        bool Viewer;
        const char* Action;
        int Selected;
    };
    const Row rows[] = {
        {"All", false, "ActSelectAll", 2},
        {"Invert", false, "ActSelectInvert", 1},
        {"Clear", false, "ActSelectClear", 0},
        {"AllInViewer", true, "ActSelectAll", 1},
        {"ClearInViewer", true, "ActSelectClear", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row starts from red.png alone selected, so a command that does nothing leaves the
        // count at 1.
        Select(List(), Q(photos_ / "red.png"));
        window_->SetViewerMode(row.Viewer);
        ActionOf(*window_, row.Action)->trigger();
        // Viewer mode is left before counting, so the count reads the browser's selection. With
        // two files, Invert turns 1 selected into 1.
        window_->SetViewerMode(false);
        EXPECT_EQ(BrowserOf(*window_)->SelectedCount(), row.Selected);
    }
}
