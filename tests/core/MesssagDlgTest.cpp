/*
 * Drives the message box from MesssagDlg through its modal show functions and inspects the open
 * dialog: icon, caption, button captions and their order, results, layout and the check box. The
 * fixture writes a temporary language file in which every caption is its key in brackets and
 * points the global LangObj at it, so each text on a button shows where it came from. The fixture
 * also creates the global ThreadSync, whose FormList must be empty once a box is gone. WithBox
 * runs a show call, which blocks in the box's own event loop, while a timer finds the open box and
 * hands it to a callback that must close it.
 */
#include "core/MesssagDlg.h"

#include "GuiTestApp.h"
#include "base/MultiLang.h"
#include "TestSupport.h"
#include "core/ThreadSyncObj.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Every key the test language file is written with; a caption outside this list would not show a
// bracketed key.
const char* const AllKeys[] = {"cap_warning", "cap_error",    "cap_information", "cap_confirm",
                               "cap_yes",     "cap_no",       "cap_ok",          "cap_cancel",
                               "cap_abort",   "cap_retry",    "cap_ignore",      "cap_all",
                               "cap_notoall", "cap_yestoall", "cap_help",        "cap_not_sho_again"};

// Every caption is its key in brackets, so a test sees that the text came from the language file.
QString Caption(const char* key)
{
    // For example, Caption("cap_ok") gives "[cap_ok]".
    return QStringLiteral("[%1]").arg(QLatin1String(key));
}

// Runs show, which opens a modal box, and calls act on the box once it is up. act must close it; a
// watchdog closes a box that is left open with a result no button gives.
int WithBox(const std::function<int()>& show, const std::function<void(TfmDlg*)>& act)
{
    bool acted = false;
    // show() does not return until the box closes, so the test reaches the box only from timers
    // running inside its nested event loop.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
        // Polls every 5 ms until a TfmDlg is the active modal widget; acted makes act run once,
        // even if the timer fires again before stop takes effect.
        if (!dlg || acted)
            return;
        acted = true;
        poll.stop();
        act(dlg);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dlg->done(-99);
    });
    poll.start();
    // The watchdog allows the box ten seconds.
    watchdog.start(10000);
    const int result = show();
    // If acted is still false here, show returned without any box having come up.
    EXPECT_TRUE(acted) << "no box came up";
    return result;
}

void PressEsc(TfmDlg* dlg)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the focused child when there is one, as a real key press would, so the box's
    // own Escape handling is what answers.
    QApplication::sendEvent(dlg->focusWidget() ? dlg->focusWidget() : dlg, &esc);
}

QStringList Texts(const QList<QPushButton*>& buttons)
{
    QStringList texts;
    for (QPushButton* b : buttons)
        texts.append(b->text());
    return texts;
}

class MesssagDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips the test when a plain QCoreApplication already exists, because no widget can be
        // made then.
        REQUIRE_GUI_APP();
        UseCaptions({});
        ThreadSync = new TThreadSync;
    }
    void TearDown() override
    {
        delete ThreadSync;
        ThreadSync = nullptr;
        // The global is cleared before lang_ frees the object it points to, so no later code finds
        // a dangling LangObj.
        LangObj = nullptr;
        lang_.reset();
    }

    // A language of bracketed keys, with some captions replaced.
    void UseCaptions(const QHash<QString, QString>& replaced)
    {
        // Each call makes a fresh folder, and reassigning folder_ destroys the TempDir of the
        // previous call.
        folder_ = std::make_unique<testsupport::TempDir>();
        QString text = "language=Test\n";
        for (const char* key : AllKeys)
            text += QString("%1=%2\n").arg(key, replaced.value(key, Caption(key)));
        QFile file(QString::fromStdString((*folder_ / "Test.lng").string()));
        // An ASSERT inside a helper returns only from the helper, but the failure still fails the
        // test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        lang_ = std::make_unique<TMultiLangObj>();
        lang_->ScanFolder(QString::fromStdString(folder_->path().string()) + "/");
        lang_->SelectLanguage("Test");
        ASSERT_EQ(lang_->Language, "Test");
        // From here on, ShowMsgDlg takes its captions from this file.
        LangObj = lang_.get();
    }

private:
    std::unique_ptr<testsupport::TempDir> folder_;
    std::unique_ptr<TMultiLangObj> lang_;
};

} // namespace

TEST_F(MesssagDlgTest, KindAndButtonSetGiveIconCaptionButtonOrderAndResults)
{
    struct Row
    {
        int Kind;
        TMsgDlgButtons Buttons;
        const char* Icon;       // none: hidden
        const char* CaptionKey; // none: the caption stays the application's name
        QStringList Captions;
        QList<int> Results;
    } rows[] = {
        {MsgKindConfirmation,
         MsgBtnYes | MsgBtnNo,
         "UNKNOWN48",
         "cap_confirm",
         {Caption("cap_yes"), Caption("cap_no")},
         {MsgResultYes, MsgResultNo}},
        {MsgKindError, MsgBtnOk, "ERROR48", "cap_error", {Caption("cap_ok")}, {MsgResultOk}},
        {MsgKindWarning,
         MsgBtnOk | MsgBtnCancel,
         "WARNING48",
         "cap_warning",
         {Caption("cap_ok"), Caption("cap_cancel")},
         {MsgResultOk, MsgResultCancel}},
        {MsgKindInformation,
         MsgBtnOk,
         "INFORMATION48",
         "cap_information",
         {Caption("cap_ok")},
         {MsgResultOk}},
        {MsgKindNone, MsgBtnOk, nullptr, nullptr, {Caption("cap_ok")}, {MsgResultOk}},
        {MsgKindConfirmation,
         0x7FF,
         "UNKNOWN48",
         "cap_confirm",
         {Caption("cap_yes"), Caption("cap_no"), Caption("cap_ok"), Caption("cap_cancel"),
          Caption("cap_abort"), Caption("cap_retry"), Caption("cap_ignore"), Caption("cap_all"),
          Caption("cap_notoall"), Caption("cap_yestoall"), Caption("cap_help")},
         {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 1}},
    };
    // The last row asks for eleven buttons in one box; its expected results show Help answering 1,
    // the same result as OK.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.Kind << ", set " << row.Buttons);
        // Each button of a row gets a box of its own: press indexes the button to click, and its
        // result must equal Results at the same index.
        for (qsizetype press = 0; press < row.Captions.size(); ++press) {
            const int result = WithBox(
                [&] { return ShowMsgDlg("Text", row.Kind, row.Buttons); },
                [&](TfmDlg* dlg) {
                    EXPECT_EQ(dlg->Label1->text(), "Text");
                    EXPECT_EQ(dlg->windowTitle(), row.CaptionKey ? Caption(row.CaptionKey)
                                                                 : QApplication::applicationDisplayName());
                    // The icon button shows only for kinds that have an icon, and the image it
                    // shows must equal the 48×48 resource of the same name.
                    EXPECT_EQ(dlg->AdvGlowButton1->isVisible(), row.Icon != nullptr);
                    if (row.Icon) {
                        const QImage icon = dlg->AdvGlowButton1->pixmap().toImage();
                        EXPECT_EQ(icon.size(), QSize(48, 48));
                        // Both sides go through a pixmap: its premultiplied-alpha rounding depends on the
                        // CPU's vector path, so a plain QImage of the resource may differ by one step.
                        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32),
                                  QPixmap(QString(":/icons/") + row.Icon)
                                      .toImage()
                                      .convertToFormat(QImage::Format_ARGB32));
                    }
                    EXPECT_FALSE(dlg->plCheck->isVisible());
                    EXPECT_EQ(Texts(dlg->Buttons), row.Captions);
                    // The buttons must stand left to right in the order of Captions.
                    for (qsizetype i = 1; i < dlg->Buttons.size(); ++i)
                        EXPECT_LT(dlg->Buttons[i - 1]->x(), dlg->Buttons[i]->x());
                    dlg->Buttons.value(press)->click();
                });
            EXPECT_EQ(result, row.Results[press]) << row.Captions[press].toStdString();
        }
        // Each box must leave ThreadSync's FormList once it has been answered.
        EXPECT_TRUE(ThreadSync->FormList.isEmpty()) << "the box is freed after use";
    }
}

TEST_F(MesssagDlgTest, EscGivesCancelForEverySet)
{
    // Even an empty button set, TMsgDlgButtons(0), must answer Cancel to Escape.
    for (TMsgDlgButtons set :
         {TMsgDlgButtons(MsgBtnYes | MsgBtnNo), TMsgDlgButtons(MsgBtnOk),
          TMsgDlgButtons(MsgBtnOk | MsgBtnCancel), TMsgDlgButtons(0x7FF), TMsgDlgButtons(0)}) {
        SCOPED_TRACE(set);
        EXPECT_EQ(WithBox([&] { return ShowMsgDlg("Text", MsgKindConfirmation, set); }, PressEsc),
                  MsgResultCancel);
        // The window's close button answers the same.
        EXPECT_EQ(WithBox([&] { return ShowMsgDlg("Text", MsgKindConfirmation, set); },
                          [](TfmDlg* dlg) { dlg->close(); }),
                  MsgResultCancel);
    }
}

TEST_F(MesssagDlgTest, ButtonsStandInARowTenPixelsApartAndAboveTheBottom)
{
    for (TMsgDlgButtons set : {TMsgDlgButtons(MsgBtnOk), TMsgDlgButtons(MsgBtnOk | MsgBtnCancel)}) {
        SCOPED_TRACE(set);
        WithBox([&] { return ShowMsgDlg("Text", MsgKindError, set); },
                [&](TfmDlg* dlg) {
                    // The design width, unless this machine's font makes the captions wider.
                    int row = 10;
                    for (QPushButton* b : dlg->Buttons)
                        row += std::max(100, b->sizeHint().width()) + 10;
                    EXPECT_EQ(dlg->width(), std::max(402, row));
                    const QRect last = dlg->Buttons.last()->geometry();
                    // QRect::right is inclusive, hence the +1: the last button ends 10 pixels from
                    // the box's right edge.
                    EXPECT_EQ(last.right() + 1, dlg->width() - 10);
                    for (qsizetype i = 0; i < dlg->Buttons.size(); ++i) {
                        const QRect r = dlg->Buttons[i]->geometry();
                        EXPECT_GE(r.width(), 100);
                        // Every button's bottom edge stands 8 pixels above plMain's bottom edge.
                        EXPECT_EQ(r.bottom() + 1, dlg->plMain->height() - 8);
                        if (i > 0) {
                            EXPECT_EQ(r.left(), dlg->Buttons[i - 1]->geometry().right() + 1 + 10);
                        }
                    }
                    dlg->Buttons.first()->click();
                });
    }
}

TEST_F(MesssagDlgTest, WideCaptionsWidenTheBox)
{
    const QString wide = "A caption far wider than any button of the design";
    // Captions this long must make the row wider than 402 pixels, so the box grows to fit the row
    // instead of cutting the captions.
    UseCaptions({{"cap_ok", wide}, {"cap_cancel", wide + " too"}});
    WithBox([] { return ShowMsgDlg("Text", MsgKindWarning, MsgBtnOk | MsgBtnCancel); },
            [&](TfmDlg* dlg) {
                int row = 0;
                for (QPushButton* b : dlg->Buttons) {
                    EXPECT_GE(b->width(), b->sizeHint().width()) << "caption cut";
                    row += b->width() + 10;
                }
                EXPECT_GT(row, 402);
                // row already holds a 10-pixel gap after each button, so adding the 10-pixel left
                // margin gives the box width: two 300-pixel buttons make row 620 and a width of
                // 630.
                EXPECT_EQ(dlg->width(), row + 10);
                EXPECT_EQ(dlg->Buttons.first()->x(), 10);
                EXPECT_EQ(dlg->Buttons.last()->geometry().right() + 1, dlg->width() - 10);
                dlg->Buttons.first()->click();
            });
}

TEST_F(MesssagDlgTest, CheckBoxStateIsReportedAlsoAfterEsc)
{
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        // ticked starts as the opposite of tick, so the final check shows that ShowMsgDlgCheck
        // wrote the state back.
        bool ticked = !tick;
        const int result = WithBox(
            [&] { return ShowMsgDlgCheck("Delete?", MsgKindConfirmation, MsgBtnOk | MsgBtnCancel, ticked); },
            [&](TfmDlg* dlg) {
                EXPECT_TRUE(dlg->plCheck->isVisible());
                EXPECT_EQ(dlg->cbDlg->text(), Caption("cap_not_sho_again"));
                // The check-box panel adds its own height to the fixed client height
                // MsgDlgClientHeight.
                EXPECT_EQ(dlg->height(), MsgDlgClientHeight + dlg->plCheck->height());
                // The buttons stand on plMain, above the check box.
                EXPECT_LE(dlg->Buttons.first()->geometry().bottom(), dlg->plCheck->y());
                dlg->cbDlg->setChecked(tick);
                PressEsc(dlg);
            });
        // Escape still answers Cancel, and the box reports the tick state whichever way it was
        // closed.
        EXPECT_EQ(result, MsgResultCancel);
        EXPECT_EQ(ticked, tick);
    }
}

TEST_F(MesssagDlgTest, LongTextIsShownWholeAboveTheButtons)
{
    QString text;
    for (int i = 0; i < 6; ++i)
        text += "Every word of this message matters to the user. ";
    WithBox([&] { return ShowMsgDlg(text, MsgKindInformation, MsgBtnOk); },
            [&](TfmDlg* dlg) {
                QLabel* label = dlg->Label1;
                // The label must grow beyond 57 pixels and be at least as tall as its text needs
                // at its width, so no line is cut, and it must end above the buttons.
                EXPECT_GT(label->height(), 57);
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                EXPECT_LT(label->geometry().bottom(), dlg->Buttons.first()->y());
                dlg->Buttons.first()->click();
            });
}

// Texts name files, and a name may hold markup: it is shown as typed, never obeyed (here its line
// breaks would make five lines of one).
TEST_F(MesssagDlgTest, MarkupInATextIsShownAsTyped)
{
    const QString text = QStringLiteral("a<br>b<br>c<br>d<br>e.jpg");
    WithBox([&] { return ShowMsgDlg(text, MsgKindError, MsgBtnOk); },
            [&](TfmDlg* dlg) {
                QLabel* label = dlg->Label1;
                // Shown as typed, the text fits in fewer than two lines; if the <br> tags were
                // obeyed it would need five.
                EXPECT_LT(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing());
                dlg->Buttons.first()->click();
            });
}

TEST_F(MesssagDlgTest, HugeTextKeepsTheBoxOnTheScreen)
{
    QString text;
    // 400 sentences are far more than any screen can show, so the box must stay within the
    // screen's available height and still keep the label above the buttons.
    for (int i = 0; i < 400; ++i)
        text += "Every word of this message matters to the user. ";
    WithBox([&] { return ShowMsgDlg(text, MsgKindInformation, MsgBtnOk); },
            [&](TfmDlg* dlg) {
                EXPECT_LE(dlg->height(), dlg->screen()->availableGeometry().height());
                EXPECT_LT(dlg->Label1->geometry().bottom(), dlg->Buttons.first()->y());
                dlg->Buttons.first()->click();
            });
}
