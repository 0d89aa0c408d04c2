// The keys the main window looks at before the focused control: what each does to the viewer, in
// and out of viewer mode, with and without pending edits, and which keys the control still gets; a
// dialog gets all of its keys itself.
#include "MainFormFixture.h"
#include "TestSupport.h"
#include "core/ViewerIntf.h"
#include "tools/qmTwain.h"
#include "ui/qmFrExif.h"
#include "widgets/GlowButton.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace mainform_test;

namespace {

// Records the buttons the keys press.
class TFakeViewer : public TViewerIntf
{
public:
    QStringList Clicks;
    bool Running = false;

    void DockInto(QWidget* window) override { setParent(window); }
    void PlaceNavBar(QWidget*) override {}
    void ShowCurrentImage(bool) override {}
    void SetSlideShow(bool on) override
    {
        Running = on;
        Clicks.append(on ? "slide on" : "slide off");
    }
    void StopSlideShow() override { Running = false; }
    bool SlideShowRunning() const override { return Running; }
    void SetSlideDelay(int) override {}
    void SetUseTransitions(bool) override {}
    QString CurrentFile() const override { return {}; }
    QImage WholePicture() const override { return {}; }
    void btnCloseClick() override
    {
        Clicks.append("close");
        emit OnClose();
    }
    void btnPrevClick() override { Clicks.append("prev"); }
    void btnNextClick() override { Clicks.append("next"); }
    void btnRotate90minusClick() override { Clicks.append("rotate left"); }
    void btnRotateClick() override { Clicks.append("rotate right"); }
    void ShowNavigator(bool) override {}
    void HideNavigator() override {}
    void RestoreNavigator() override {}
    bool NavigatorShown() const override { return false; }
};

// The focused control: the keys that reach it.
class TKeySink : public QWidget
{
public:
    explicit TKeySink(QWidget* parent) : QWidget(parent) {}
    QList<int> Keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { Keys.append(event->key()); }
};

class KeyPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearSettings();
        window_.reset(TfmMain::Create(nullptr, ShippedLanguages()));
        ASSERT_TRUE(window_);
        viewer_ = new TFakeViewer;
        window_->SetViewer(viewer_);
        window_->show();
    }

    std::unique_ptr<TfmMain> window_;
    TFakeViewer* viewer_ = nullptr; // owned by the window
};

struct TKeyRow
{
    int Key;
    bool Viewer;       // viewer mode on
    bool Pending;      // a modified row in the Exif panel
    const char* Click; // the viewer button pressed, "" none
    bool Reaches;      // the focused control gets the key
};

} // namespace

TEST_F(KeyPreview, KeyTable)
{
    TKeySink& sink = *new TKeySink(window_.get());
    sink.show();

    const TKeyRow rows[] = {
        {Qt::Key_Escape, true, false, "close", true},
        {Qt::Key_Escape, true, true, "close", true},
        // Closing stores the slide delay even outside viewer mode.
        {Qt::Key_Escape, false, false, "close", true},
        {Qt::Key_Space, true, false, "slide on", true},
        {Qt::Key_Space, true, true, "", true},
        {Qt::Key_Space, false, false, "", true},
        {Qt::Key_Left, true, false, "prev", false},
        {Qt::Key_Left, true, true, "", true},
        {Qt::Key_Left, false, false, "", true},
        {Qt::Key_Right, true, false, "next", false},
        {Qt::Key_Right, true, true, "", true},
        {Qt::Key_Right, false, false, "", true},
        {Qt::Key_L, true, false, "rotate left", true},
        {Qt::Key_L, true, true, "", true},
        {Qt::Key_L, false, false, "", true},
        {Qt::Key_R, true, false, "rotate right", true},
        {Qt::Key_R, true, true, "", true},
        {Qt::Key_R, false, false, "", true},
    };
    TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
    const int artist = exif->FindRow(QStringLiteral("Artist"));
    for (const TKeyRow& row : rows) {
        SCOPED_TRACE(QKeySequence(row.Key).toString().toStdString() + (row.Viewer ? " viewer" : "") +
                     (row.Pending ? " pending" : ""));
        window_->SetViewerMode(row.Viewer);
        ASSERT_EQ(window_->GetViewerMode(), row.Viewer);
        exif->SetModified(artist, row.Pending);
        viewer_->Clicks.clear();
        viewer_->Running = false;
        sink.Keys.clear();
        QTest::keyClick(&sink, Qt::Key(row.Key));
        EXPECT_EQ(viewer_->Clicks, row.Click[0] ? QStringList{row.Click} : QStringList{});
        EXPECT_EQ(sink.Keys, row.Reaches ? QList<int>{row.Key} : QList<int>{});
        exif->SetModified(artist, false);
    }
}

TEST_F(KeyPreview, EscInACellEditorOnlyClosesTheEditor)
{
    TMetaGrid* grid = ExifOf(*window_)->StrGrid;
    grid->edit(grid->Model()->index(grid->Model()->FindRow(QStringLiteral("Artist")), 1));
    ASSERT_TRUE(grid->IsEditing());
    // The editor lies on the grid's viewport, whether or not the window has the focus.
    QWidget* editor = grid->viewport()->findChild<QWidget*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(viewer_->Clicks.isEmpty());
    EXPECT_FALSE(grid->IsEditing());
}

// The scan dialog's name box over the viewer: the arrows move the cursor, Space and the letters are
// typed, Esc closes the dialog; the viewer behind it does nothing.
TEST_F(KeyPreview, ADialogGetsItsOwnKeys)
{
    window_->SetViewerMode(true);
    ASSERT_TRUE(window_->GetViewerMode());
    const struct
    {
        int Key;
        int Cursor; // before the key, in "abc"
        const char* Text;
        int CursorAfter;
    } rows[] = {
        {Qt::Key_Left, 3, "abc", 2}, {Qt::Key_Right, 1, "abc", 2}, {Qt::Key_Space, 3, "abc ", 4},
        {Qt::Key_L, 3, "abcl", 4},   {Qt::Key_R, 3, "abcr", 4},
    };
    bool done = false;
    bool closed = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TFmTwain*>(QApplication::activeModalWidget());
        // The name box takes keys once the scanners are listed.
        if (!dialog || done || !dialog->GbtnAcquire->isEnabled())
            return;
        done = true;
        QLineEdit* name = dialog->edFileName;
        for (const auto& row : rows) {
            SCOPED_TRACE(QKeySequence(row.Key).toString().toStdString());
            name->setText(QStringLiteral("abc"));
            name->setCursorPosition(row.Cursor);
            QTest::keyClick(name, Qt::Key(row.Key));
            EXPECT_EQ(name->text(), QString::fromLatin1(row.Text));
            EXPECT_EQ(name->cursorPosition(), row.CursorAfter);
            EXPECT_EQ(viewer_->Clicks, QStringList{});
        }
        QTest::keyClick(name, Qt::Key_Escape);
        closed = !dialog->isVisible();
        // A dialog that did not close on Esc would hold the test: it goes here all the same.
        dialog->done(0);
    });
    drive.start(10);
    ActionOf(*window_, "ActTwain")->trigger();
    drive.stop();
    EXPECT_TRUE(done);
    EXPECT_TRUE(closed);
    EXPECT_EQ(viewer_->Clicks, QStringList{});
    EXPECT_TRUE(window_->GetViewerMode());
}
