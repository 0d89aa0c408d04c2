// A paste through the real window that replaces the file whose edit is pending: the edit is asked
// about before the file goes, and never reaches the file that takes its place.
#include "PhotoFolderFixture.h"
#include "core/MesssagDlg.h"
#include "ui/FileActions.h"
#include "ui/qmFrExif.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Answers the clash box with Replace and our own boxes (the question about the pending edit) with
// the button captioned answer, keeping their texts. The press is queued: the box runs its own loop.
class TAnswers
{
public:
    explicit TAnswers(const QString& answer) : answer_(answer)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* clash = qobject_cast<QMessageBox*>(modal)) {
                for (QAbstractButton* button : clash->buttons())
                    if (button->text() == LangObj->Translate(QStringLiteral("cap_replace")))
                        Press(clash, button, Clashes);
            } else if (auto* box = qobject_cast<TfmDlg*>(modal)) {
                for (QPushButton* button : box->Buttons)
                    if (button->text().remove(u'&') == answer_)
                        Press(box, button, Questions, box->Label1->text());
            }
        });
        timer_.start(5);
    }
    QStringList Clashes;
    QStringList Questions;

private:
    void Press(QWidget* box, QAbstractButton* button, QStringList& seen, const QString& text = {})
    {
        // Once per box: the poll sees it again until the queued press has closed it.
        if (pressed_.contains(box))
            return;
        pressed_.append(box);
        seen.append(text);
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    QString answer_;
    QTimer timer_;
    QList<QWidget*> pressed_;
};

class TransferEditsTest : public TPhotoFolderTest<TRecordingMain>
{
};

} // namespace

// Artist typed (not saved) on photos/p.jpg; a copy of other/p.jpg pasted into photos with Replace.
// Whether the edit is saved or dropped, it is asked about before the file goes, and the file that
// takes its place keeps its own bytes, also when Save is pressed afterwards.
TEST_F(TransferEditsTest, APendingEditOfAReplacedFileIsAskedAboutAndNeverWrittenIntoTheNewFile)
{
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    if (!CopyCorpus({"Canon_40D.jpg"}, photos_) || !CopyCorpus({"Nikon_COOLPIX_P1.jpg"}, other))
        GTEST_SKIP() << "no corpus";
    fs::rename(other / "Nikon_COOLPIX_P1.jpg", other / "p.jpg");
    const std::vector<uint8_t> incoming = testsupport::ReadFileBytes(other / "p.jpg");
    const QString target = Q(photos_ / "p.jpg");

    for (const char* answer : {"cap_no", "cap_yes"}) {
        SCOPED_TRACE(answer);
        fs::remove(photos_ / "p.jpg");
        fs::copy_file(photos_ / "Canon_40D.jpg", photos_ / "p.jpg");
        OpenWindow(2);
        Select(List(), {target});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == target; }, 5000));
        TMetaGridModel* exif = ExifOf(*window_)->StrGrid->Model();
        const int artist = exif->FindRow(QStringLiteral("Artist"));
        ASSERT_GE(artist, 0);
        ASSERT_TRUE(exif->setData(exif->index(artist, 1), QStringLiteral("Pending Artist"), Qt::EditRole));
        ASSERT_TRUE(window_->HasPendingEdits());

        TAnswers answers(LangObj->Translate(QString::fromLatin1(answer)));
        const TTransferOutcome outcome = BrowserOf(*window_)->FileActions()->Transfer(
            {Q(other / "p.jpg")}, Q(photos_), TTransferKind::Copy);
        EXPECT_TRUE(outcome.Failures.isEmpty()) << outcome.Failures.join(" / ").toStdString();
        EXPECT_EQ(answers.Clashes.size(), 1);
        EXPECT_EQ(answers.Questions, QStringList{LangObj->Translate(QStringLiteral("mess_save_changes"))});
        // "Yes" saved the edit into the file it was made for, before that file went.
        EXPECT_EQ(window_->Saved,
                  answer == std::string("cap_yes") ? QList<QStringList>{{target}} : QList<QStringList>{});
        EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "p.jpg"), incoming);
        EXPECT_FALSE(window_->HasPendingEdits());
        // The panels show the file now on disk: neither the edit dropped nor the file replaced.
        QApplication::processEvents();
        exif = ExifOf(*window_)->StrGrid->Model();
        const auto shown = [&](const char* field) {
            return exif->data(exif->index(exif->FindRow(QString::fromLatin1(field)), 1)).toString();
        };
        EXPECT_TRUE(shown("Make").contains(QStringLiteral("NIKON"), Qt::CaseInsensitive)) << shown("Make").toStdString();
        EXPECT_NE(shown("Artist"), QStringLiteral("Pending Artist"));

        // Nothing is left to save into the new file.
        QApplication::processEvents();
        QAction* save = ActionOf(*window_, "ActSave");
        if (save->isEnabled())
            save->trigger();
        QApplication::processEvents();
        EXPECT_EQ(testsupport::ReadFileBytes(photos_ / "p.jpg"), incoming);
        EXPECT_EQ(answers.Questions.size(), 1);
        window_->Saved.clear();
    }
}
