// The folder list after the folder watch rested (a save batch, the Delete question, the CSV dialog):
// what others changed on the disk meanwhile is taken in once the watch is back. And the photo shown
// alone, replaced on the disk by another photo, is shown anew, its pending edits asked about first.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "core/MesssagDlg.h"
#include "tools/qmCSVexport.h"
#include "ui/BrowserModel.h"
#include "ui/qmFrExif.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// The photo-folder fixture builds its window through a public default constructor and a public
// AfterConstruction, which this class gives TfmMain.
class TPausedMain : public TfmMain
{
public:
    TPausedMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

using TEntries = std::map<QString, int64_t>; // name and size

class PausedWatchTest : public TPhotoFolderTest<TPausedMain>
{
protected:
    void SetUp() override
    {
        // A fixture skipped for lack of a catalogue stops here, before any corpus is copied.
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        // The corpus lives beside photos_, not in it, so Fill's remove_all of the photo folder
        // leaves the source photos in place.
        fs::create_directories(corpus_);
        if (!CopyCorpus({"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg"}, corpus_))
            GTEST_SKIP() << "corpus not available";
    }

    // The folder shown holds Photos copies of one photo, p0.jpg to p7.jpg.
    void Fill()
    {
        // Removing and recreating the folder gives each case exactly Photos files, whatever the
        // previous case's ChangeDisk left behind.
        fs::remove_all(photos_);
        fs::create_directories(photos_);
        for (int i = 0; i < Photos; ++i)
            fs::copy_file(corpus_ / "Canon_40D.jpg", photos_ / Name(i));
    }

    static std::string Name(int i) { return "p" + std::to_string(i) + ".jpg"; }

    // Another program, while the watch rests: three photos removed, two added, one replaced by
    // another photo (renamed over it, as programs that save safely do).
    void ChangeDisk()
    {
        // After these steps the folder holds p3 to p7 and n0, n1, seven files, with p3 now a copy
        // of the other photo.
        for (int i : {0, 1, 2})
            fs::remove(photos_ / Name(i));
        for (const char* added : {"n0.jpg", "n1.jpg"})
            fs::copy_file(corpus_ / "Nikon_COOLPIX_P1.jpg", photos_ / added);
        // The copy is made outside the watched folder and then renamed in, so the replacement
        // reaches photos_ as a single rename and never as a partly written file.
        fs::copy_file(corpus_ / "Nikon_COOLPIX_P1.jpg", dir_ / "other.jpg");
        fs::rename(dir_ / "other.jpg", photos_ / Name(3));
    }

    // Keys are file names and values are sizes, so a replaced file differs from the list only
    // through its size. The map's order makes the comparison with Listed independent of listing
    // order.
    TEntries OnDisk() const
    {
        TEntries entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(photos_))
            entries[Q(entry.path().filename())] = int64_t(entry.file_size());
        return entries;
    }

    TEntries Listed() const
    {
        TEntries entries;
        // This assumes the thumbnail list's model is a TBrowserModel, as the fixture's Select does
        // through its PathRole.
        for (const TBrowserItem& item : static_cast<const TBrowserModel*>(List().model())->Items())
            entries[item.Name] = item.Size;
        return entries;
    }

    static constexpr int Photos = 8;
    fs::path corpus_ = dir_ / "corpus";
};

// Prints "name:size " for each entry in name order, for the failure message when the list and the
// disk never agree.
std::string Show(const TEntries& entries)
{
    std::string text;
    for (const auto& [name, size] : entries)
        text += name.toStdString() + ":" + std::to_string(size) + " ";
    return text;
}

TEST_F(PausedWatchTest, TheListFollowsTheDiskOnceTheWatchIsBack)
{
    struct Case
    {
        const char* Name;
        // Pauses the watch with the selection made and calls change while it rests.
        std::function<void(const std::function<void()>& change)> Pause;
    };
    const Case cases[] = {
        {"save batch",
         [this](const std::function<void()>& change) {
             SelectAll();
             ASSERT_EQ(window_->GetSelectedFiles().size(), Photos);
             TypeExif(QStringLiteral("Artist"), QStringLiteral("Someone"));
             // The change runs from inside the batch, on its Stepping signal. The connection is
             // dropped once trigger returns, so no later step of this window calls it.
             const QMetaObject::Connection once = QObject::connect(
                 &window_->BatchProgress(), &TBatchProgress::Stepping, change);
             // The closing message names the files that went.
             TEveryBox boxes;
             ActionOf(*window_, "ActSave")->trigger();
             QObject::disconnect(once);
         }},
        {"Delete question cancelled",
         [this](const std::function<void()>& change) {
             Select(List(), {Path("p4.jpg")});
             // Delete is enabled only once the selection has reached the window, so triggering
             // earlier could show no question at all.
             ASSERT_TRUE(QTest::qWaitFor([&] { return ActionOf(*window_, "ActDelete")->isEnabled(); }, 5000));
             TEveryBox boxes(nullptr, [](const TfmDlg& box) {
                 return ButtonCaptioned(box, LangObj->Translate(QStringLiteral("cap_cancel")).remove(u'&'));
             });
             // The disk changes while the question is still open, and the answer is Cancel, so
             // nothing is deleted.
             boxes.Seen = change;
             ActionOf(*window_, "ActDelete")->trigger();
             EXPECT_EQ(boxes.Texts, QStringList{LangObj->Translate(QStringLiteral("mess_delete_data"))});
         }},
        {"CSV dialog",
         [this](const std::function<void()>& change) {
             Select(List(), {Path("p4.jpg")});
             // Polling every 5 ms catches the modal export dialog while trigger is blocked in it.
             QTimer poll;
             int dialogs = 0;
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 auto* dialog = qobject_cast<TfmExportToCSV*>(QApplication::activeModalWidget());
                 // The dialogs counter lets the change and the Cancel happen once, even though the
                 // timer keeps firing until the dialog is gone.
                 if (!dialog || !dialog->isVisible() || dialogs > 0)
                     return;
                 ++dialogs;
                 change();
                 // The click is queued so it runs from the dialog's event loop after this timeout
                 // handler has returned.
                 QMetaObject::invokeMethod(dialog->gbtnCancel, &QPushButton::click, Qt::QueuedConnection);
             });
             poll.start(5);
             ActionOf(*window_, "ActExportToCSV")->trigger();
             EXPECT_EQ(dialogs, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill();
        OpenWindow(Photos);
        bool changed = false;
        // std::exchange lets ChangeDisk run only on the first call, although a save batch emits
        // Stepping once per file.
        c.Pause([&] {
            if (!std::exchange(changed, true))
                ChangeDisk();
        });
        // This proves the pause hook really fired, so a matching list below comes from taking in
        // changes made while the watch rested.
        ASSERT_TRUE(changed);
        // For example, after ChangeDisk both sides must read n0, n1, p3 at the new size, and p4 to
        // p7, all within ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed() == OnDisk(); }, 10000))
            << "listed " << Show(Listed()) << "\non disk " << Show(OnDisk());
    }
}

TEST_F(PausedWatchTest, APhotoShownAloneAndReplacedOnDiskIsShownAnew)
{
    struct Case
    {
        const char* Name;
        bool Edited;
    };
    const Case cases[] = {{"no edits: read again", false}, {"edits: asked about, then read again", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill();
        OpenWindow(Photos);
        const QString shown = Path("p4.jpg");
        Select(List(), {shown});
        // The Exif grid shows only when a single photo is displayed, so this waits for p4 to be
        // shown alone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Current() == shown && !ExifOf(*window_)->StrGrid->isHidden(); },
                                    5000));
        // The shown record must not yet name the other camera, so the wait below can only succeed
        // after p4 has been read again.
        ASSERT_EQ(DM->ImageMain.Params.EXIF_MODEL.find("COOLPIX"), std::string::npos);
        // Only the edited case leaves pending edits, which makes the window ask before rereading.
        if (c.Edited)
            TypeExif(QStringLiteral("Artist"), QStringLiteral("Someone"));
        // The edits are dropped: No.
        TEveryBox boxes(nullptr, [](const TfmDlg& box) { return box.Buttons.value(1); });
        fs::copy_file(corpus_ / "Nikon_COOLPIX_P1.jpg", dir_ / "other.jpg");
        fs::rename(dir_ / "other.jpg", photos_ / "p4.jpg");

        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return DM->ImageMain.Params.EXIF_MODEL.find("COOLPIX") != std::string::npos; }, 10000));
        // The photo stays the current record through the reread, and its edits are gone, so Save
        // is disabled.
        EXPECT_EQ(Current(), shown);
        EXPECT_FALSE(ExifOf(*window_)->HasModifiedRows());
        EXPECT_FALSE(ActionOf(*window_, "ActSave")->isEnabled());
        if (c.Edited) {
            // Exactly one question comes, and it names the replaced photo's path.
            ASSERT_EQ(boxes.Texts.size(), 1);
            EXPECT_TRUE(boxes.Texts.first().contains(shown)) << boxes.Texts.first().toStdString();
        } else {
            EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'\n').toStdString();
        }
        // A matching size shows the No answer wrote nothing into the new file.
        EXPECT_EQ(fs::file_size(photos_ / "p4.jpg"), fs::file_size(corpus_ / "Nikon_COOLPIX_P1.jpg"))
            << "the edits dropped were written";
    }
}

} // namespace
