/*
 * Checks the drive combo box. The fixture replaces its volume source and folder browser with
 * lambdas that read `volumes_` and `browsed_` and record each browse start in `starts_`, so the
 * entries and the browse results come from the test. `SetActive(true)` fills the entries: the
 * computer, all local fixed discs, the fixed drives, the removable ones, and a last entry for
 * browsing. `SetActive(false)` empties them again. `GetFolders` gives the root folders a search
 * over the current entry walks, and choosing the last entry opens the browser.
 */
#include "core/NvShellCombo.h"

#include "GuiTestApp.h"
#include "TestSupport.h"
#include "core/ParentForm.h"

#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

class NvShellComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The box is sized and shown so that the key clicks and the later grab act on a visible
        // widget.
        REQUIRE_GUI_APP();
        box_ = std::make_unique<TNvShellComboBox>();
        box_->VolumeSource = [this] { return volumes_; };
        box_->BrowseForFolder = [this](const QString& start) {
            starts_.append(start);
            return browsed_;
        };
        box_->resize(200, box_->sizeHint().height());
        box_->show();
    }

    // The entry text can differ between the closed box's edit part and the drop-down list, as the
    // browse entry shows once a folder has been chosen.
    QStringList Texts(bool inEditPart) const
    {
        QStringList texts;
        for (int i = 0; i < box_->count(); ++i)
            texts.append(box_->EntryText(i, inEditPart));
        return texts;
    }

    // The user picks the last entry with the keyboard, which opens the folder browser.
    void ChooseBrowse()
    {
        // Home first moves to entry 0, so End always changes the current index and opens the
        // browser, even when the last entry is already current.
        QTest::keyClick(box_.get(), Qt::Key_Home);
        QTest::keyClick(box_.get(), Qt::Key_End);
    }

    // Fixed drives "/", "/home" and "/data", the removable drive "STICK" listed between them.
    QList<platform::TVolume> volumes_{
        {"/", "", false}, {"/home", "", false}, {"/media/u/STICK", "STICK", true}, {"/data", "Data", false}};
    QString browsed_;
    QStringList starts_;
    std::unique_ptr<TNvShellComboBox> box_;
};

} // namespace

TEST_F(NvShellComboTest, EntriesAndTheirFolders)
{
    EXPECT_EQ(box_->count(), 0);
    box_->SetActive(true);
    // Fixed drives come before removable ones whatever order the source gives, and a labelled
    // drive reads "Label (path)".
    EXPECT_EQ(Texts(false),
              (QStringList{LangText("cap_computer"), "Local discs: (/;/home;/data)", "/", "/home",
                           "Data (/data)", "STICK (/media/u/STICK)", "Browse Folders..."}));
    EXPECT_EQ(box_->currentIndex(), 0);

    struct Row
    {
        int Entry;
        QStringList Folders;
        bool IsMyComputer;
    };
    // The computer entry covers removable drives too, while "Local discs" holds only fixed ones.
    // "/" alone counts as the computer because its tree holds everything.
    const Row rows[] = {
        {0, {"/", "/home", "/data", "/media/u/STICK"}, false},
        {1, {"/", "/home", "/data"}, false},
        {2, {"/"}, true},
        {3, {"/home"}, false},
        {4, {"/data"}, false},
        {5, {"/media/u/STICK"}, false},
        {6, {}, false}, // not browsed yet: a search over it has no roots
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Entry);
        box_->setCurrentIndex(row.Entry);
        EXPECT_EQ(box_->GetFolders(), row.Folders);
        EXPECT_EQ(box_->IsMyComputer(), row.IsMyComputer);
    }

    box_->SetActive(false);
    EXPECT_EQ(box_->count(), 0);
    EXPECT_TRUE(box_->GetFolders().isEmpty());
}

TEST_F(NvShellComboTest, CaptionsFollowTheTextsSetBeforeActivation)
{
    volumes_ = {{"/", "", false}};
    const struct
    {
        const char* browse;
        const char* last; // the last entry's caption
    } cases[] = {
        {"Durchsuchen", "Durchsuchen..."},
        // The language files' texts end in dots already: no six dots.
        {"Browse...", "Browse..."},
        {"Browse\u2026", "Browse\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browse);
        // Browse and LocalDiscs must be set before SetActive, which builds the captions. Three
        // dots are appended only when the text does not already end in dots or an ellipsis.
        box_->Browse = QString::fromUtf8(c.browse);
        box_->LocalDiscs = "Lokale Laufwerke";
        box_->SetActive(true);
        EXPECT_EQ(Texts(false), (QStringList{LangText("cap_computer"), "Lokale Laufwerke: (/)", "/",
                                             QString::fromUtf8(c.last)}));
        EXPECT_TRUE(box_->IsMyComputer()) << "the only drive holds the whole tree";
        box_->SetActive(false);
    }
}

TEST_F(NvShellComboTest, CancelledBrowseSelectsAllLocalDiscs)
{
    box_->SetActive(true);
    // browsed_ is empty here, which the box treats as a cancel.
    ChooseBrowse();
    EXPECT_EQ(starts_.size(), 1);
    EXPECT_EQ(box_->currentIndex(), 1);
    EXPECT_EQ(box_->GetFolders(), (QStringList{"/", "/home", "/data"}));
}

TEST_F(NvShellComboTest, BrowsedFolderShowsInTheClosedBoxAndBringsTheDrivesBelowIt)
{
    testsupport::TempDir temp;
    // The canonical path keeps the expected strings free of symlinks and relative parts.
    const fs::path dir = fs::canonical(temp.path());
    fs::create_directories(dir / "mnt" / "card");
    volumes_.append({Q(dir / "mnt" / "card"), "CARD", true});
    browsed_ = Q(dir / "mnt");
    box_->SetActive(true);
    ChooseBrowse();

    const int last = box_->count() - 1;
    EXPECT_EQ(box_->currentIndex(), last);
    EXPECT_EQ(box_->EntryText(last, true), browsed_);
    EXPECT_EQ(box_->EntryText(last, false), "Browse Folders...");
    // The card is a file system of its own: the search walks it from its own root.
    EXPECT_EQ(box_->GetFolders(), (QStringList{browsed_, Q(dir / "mnt" / "card")}));
    EXPECT_EQ(box_->EntryFolders(last), QStringList{browsed_});
    EXPECT_FALSE(box_->grab().isNull());

    // The next browse starts at the folder chosen before; one that is gone by then changes nothing.
    browsed_ = Q(dir / "gone");
    ChooseBrowse();
    EXPECT_EQ(starts_.last(), Q(dir / "mnt"));
    EXPECT_EQ(box_->EntryFolders(last), QStringList{Q(dir / "mnt")});
}

TEST(NvShellComboDrawing, TextIndent)
{
    struct Row
    {
        int Index;
        bool HasFolders;
        bool InEditPart;
        int Indent;
    };
    // Six entries: the computer, local discs, three drives, browse.
    const Row rows[] = {
        {0, true, false, 22}, {0, true, true, 22}, {1, true, false, 34}, {1, true, true, 22},
        {3, true, false, 34}, {5, true, false, 4}, {5, true, true, 4},   {1, false, false, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Index << " " << row.HasFolders << " " << row.InEditPart);
        EXPECT_EQ(TNvShellComboBox::TextIndent(row.Index, 6, row.HasFolders, row.InEditPart), row.Indent);
    }
}
