// The preferences dialog: its settings, the field-visibility tree with its check logic, and the file
// associations it writes (read back by gio, a reader of the lists that is not ours).
#include "../core/XdgFolders.h"
#include "FakeMainWindow.h"
#include "TestSupport.h"
#include "base/qmIniRegistry.h"
#include "core/FileExtAssociate.h"
#include "core/qmConst.h"
#include "core/qmExifFields.h"
#include "core/qmIptcFields.h"
#include "platform/SettingsStore.h"
#include "tools/qmPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps the error box out of the tests: what it would have said is collected.
class TTestPreferences : public TfmPreferences
{
public:
    using TfmPreferences::TfmPreferences;
    // Each text the dialog would have put in its association error box, one entry per call in call
    // order; a clean save leaves this empty, and an unwritable list leaves one entry that starts
    // with the extension.
    QStringList Errors;

protected:
    // With this hook overridden, a failing save never opens a modal box that would stop the test;
    // the text is only stored.
    void ShowAssociationErrors(const QString& text) override { Errors.append(text); }
};

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a
// before-and-after comparison also notices a file that appeared or vanished in between.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Record names of a node's direct children in tree order, to compare against a field table.
QStringList ChildNames(const QTreeWidgetItem* node)
{
    QStringList names;
    for (int i = 0; i < node->childCount(); ++i)
        names.append(TfmPreferences::NodeData(node->child(i)).Name);
    return names;
}

// The Name column of a field table in table order, which is the order the visibility tree must
// list its fields in.
template <std::size_t N> QStringList TableNames(const std::array<TTagStructG, N>& table)
{
    QStringList names;
    for (const TTagStructG& row : table)
        names.append(QString::fromLatin1(row.Name));
    return names;
}

// The node whose record names name (an extension for the association tree, else the field name).
QTreeWidgetItem* Find(QTreeWidget* tree, const QString& key)
{
    // The iterator visits every node of the tree, groups and their children alike, and the first
    // match wins, so a key that names two nodes yields the earlier one.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const TfmPreferences::TNodeData data = TfmPreferences::NodeData(*it);
        // Second is compared only when it is set, so nodes without a second name can match by Name
        // alone.
        if (data.Name == key || (!data.Second.isEmpty() && data.Second == key))
            return *it;
    }
    return nullptr;
}

// Changes a box as the user does: the current row and the space bar.
void Toggle(QTreeWidget* tree, QTreeWidgetItem* node)
{
    // Making the node current directs the space key to it, so the box changes through the tree's
    // own key handling and the dialog reacts as it would to the user.
    tree->setCurrentItem(node, 0);
    QTest::keyClick(tree, Qt::Key_Space);
}

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the settings file gone each test starts from default settings; CancelAppliesNothing
        // relies on this when it expects a stored histogram style of 0.
        QFile::remove(platform::SettingsFilePath());
        // The dialog reaches the main window through this global, so the fake is installed for
        // each test and the previous pointer is put back in TearDown.
        saved_ = MainWindow;
        MainWindow = &main_;
    }
    void TearDown() override
    {
        // The dialog is destroyed while the fake window is still installed, and only then is the
        // global restored.
        dialog_.reset();
        MainWindow = saved_;
    }
    TTestPreferences& Open()
    {
        // Each call replaces the previous dialog, and the new one is built from the settings and
        // hidden fields as they are now, so a test can reopen it to see what the last save left
        // behind.
        dialog_.reset(TfmParent::Create<TTestPreferences>());
        return *dialog_;
    }
    // Groups under the EXIF heading, the first top-level node: 0 is the image group, 1 the camera
    // group and 2 the GPS group.
    QTreeWidgetItem* ExifGroup(int index) const { return dialog_->VSTExifVis->topLevelItem(0)->child(index); }
    // The second top-level node is the IPTC group itself, with the IPTC fields directly beneath
    // it.
    QTreeWidgetItem* IptcGroup() const { return dialog_->VSTExifVis->topLevelItem(1); }

    // Hidden, HiddenFieldsApplied and ListEvents on this fake record what the dialog asked of the
    // main window.
    testsupport::TFakeMainWindow main_;
    std::unique_ptr<TTestPreferences> dialog_;

private:
    TMainWindowIntf* saved_ = nullptr;
};

} // namespace

TEST_F(PreferencesTest, VisibilityTreeHoldsTheFieldTablesAndShowsHiddenFieldsUnchecked)
{
    const QStringList gps = TableNames(ExifGpsFields);
    const struct
    {
        const char* name;
        QStringList hidden;
        // Expected box states of the image, camera, GPS and IPTC groups: Unchecked when every
        // field is hidden, PartiallyChecked when only some are.
        Qt::CheckState image, camera, gps, iptc;
    } cases[] = {
        {"nothing hidden", {}, Qt::Checked, Qt::Checked, Qt::Checked, Qt::Checked},
        {"one field, in another letter case",
         {"MAKE"},
         Qt::PartiallyChecked,
         Qt::Checked,
         Qt::Checked,
         Qt::Checked},
        {"a whole group and an IPTC field", gps + QStringList{"Keywords"}, Qt::Checked, Qt::Checked,
         Qt::Unchecked, Qt::PartiallyChecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main_.Hidden = c.hidden;
        // The tree is filled when the dialog opens, so the hidden list must be set before this
        // call.
        Open();
        ASSERT_EQ(dialog_->VSTExifVis->topLevelItemCount(), 2);
        QTreeWidgetItem* exif = dialog_->VSTExifVis->topLevelItem(0);
        EXPECT_EQ(TfmPreferences::NodeData(exif).Kind, TfmPreferences::NodeHeading);
        // The EXIF heading has no box of its own; only the groups and fields beneath it do.
        EXPECT_FALSE(exif->flags() & Qt::ItemIsUserCheckable);
        EXPECT_TRUE(exif->isExpanded());
        ASSERT_EQ(exif->childCount(), 3);
        EXPECT_EQ(ChildNames(ExifGroup(0)), TableNames(ExifImageFields));
        EXPECT_EQ(ChildNames(ExifGroup(1)), TableNames(ExifCameraFields));
        EXPECT_EQ(ChildNames(ExifGroup(2)), gps);
        EXPECT_EQ(ExifGroup(0)->checkState(0), c.image);
        EXPECT_EQ(ExifGroup(1)->checkState(0), c.camera);
        EXPECT_EQ(ExifGroup(2)->checkState(0), c.gps);
        ASSERT_EQ(IptcGroup()->childCount(), IptcFieldCount);
        EXPECT_EQ(TfmPreferences::NodeData(IptcGroup()->child(0)).Name,
                  QString::fromLatin1(IptcFields[0].Name));
        EXPECT_EQ(IptcGroup()->checkState(0), c.iptc);
        // Every field node must be unchecked exactly when its name is in the hidden list ignoring
        // letter case, so "MAKE" unchecks the Make field; headings and groups are skipped.
        for (QTreeWidgetItemIterator it(dialog_->VSTExifVis); *it; ++it) {
            const TfmPreferences::TNodeData data = TfmPreferences::NodeData(*it);
            if (data.Kind == TfmPreferences::NodeField) {
                EXPECT_EQ((*it)->checkState(0) == Qt::Unchecked,
                          c.hidden.contains(data.Name, Qt::CaseInsensitive))
                    << data.Name.toStdString();
            }
        }
        // Filling the tree is no change of the user's.
        EXPECT_FALSE(dialog_->VisibilityChanged);
        EXPECT_FALSE(dialog_->AssocChanged);
    }
}

TEST_F(PreferencesTest, ChecksPropagateBetweenGroupsAndFields)
{
    // With Make hidden the image group opens mixed, which the first step needs.
    main_.Hidden = {"Make"};
    Open();
    QTreeWidget* tree = dialog_->VSTExifVis;
    QTreeWidgetItem* image = ExifGroup(0);
    QTreeWidgetItem* camera = ExifGroup(1);
    const struct
    {
        const char* name;
        QTreeWidgetItem* node;
        Qt::CheckState group;    // the state of the node's group afterwards
        Qt::CheckState children; // every child of the group; PartiallyChecked: not all alike
    } steps[] = {
        {"a mixed group clicked becomes checked with all its fields", image, Qt::Checked, Qt::Checked},
        {"a checked group clicked unchecks all its fields", camera, Qt::Unchecked, Qt::Unchecked},
        {"one field checked makes its group mixed", camera->child(3), Qt::PartiallyChecked,
         Qt::PartiallyChecked},
        {"the field unchecked again makes the group unchecked", camera->child(3), Qt::Unchecked,
         Qt::Unchecked},
    };
    // Steps run in order on the same dialog, each from the state the last one left: the camera
    // group unchecked by step two has one field checked in step three, making it mixed, and that
    // field unchecked in step four brings the group back to unchecked.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        Toggle(tree, s.node);
        // A node with children is a group and is checked itself; for a field the state that
        // matters is its parent's.
        QTreeWidgetItem* group = s.node->childCount() ? s.node : s.node->parent();
        EXPECT_EQ(group->checkState(0), s.group);
        EXPECT_TRUE(group->isExpanded());
        int checked = 0;
        for (int i = 0; i < group->childCount(); ++i)
            checked += group->child(i)->checkState(0) == Qt::Checked;
        // Counts the checked children: all of them for Checked, none for Unchecked, and for
        // PartiallyChecked at least one but not every one.
        if (s.children == Qt::Checked)
            EXPECT_EQ(checked, group->childCount());
        else if (s.children == Qt::Unchecked)
            EXPECT_EQ(checked, 0);
        else
            EXPECT_TRUE(checked > 0 && checked < group->childCount());
    }
    EXPECT_TRUE(dialog_->VisibilityChanged);
    EXPECT_FALSE(dialog_->AssocChanged);

    // Save hides exactly the camera fields; the image field hidden before shows again.
    dialog_->gBtnSave->click();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    // After the steps the image group is fully checked and the camera group fully unchecked, so
    // the saved list is exactly the camera table in table order and no longer holds Make.
    EXPECT_EQ(main_.Hidden, TableNames(ExifCameraFields));
    // The main window is told once to apply the new hidden fields.
    EXPECT_EQ(main_.HiddenFieldsApplied, 1);
    EXPECT_TRUE(main_.ListEvents.isEmpty()) << "no association was touched";
}

TEST_F(PreferencesTest, CancelAppliesNothing)
{
    main_.Hidden = {"Make"};
    Open();
    // Both a tree change and a setting change are made so that Cancel has something of each kind
    // to discard.
    Toggle(dialog_->VSTExifVis, ExifGroup(1));
    dialog_->cbHistStyle->setCurrentIndex(1);
    dialog_->gBtnCancel->click();
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(main_.Hidden, QStringList{"Make"});
    EXPECT_EQ(main_.HiddenFieldsApplied, 0);
    // Still 0, the default left by removing the settings file in SetUp, not the index 1 chosen
    // above.
    EXPECT_EQ(TRegestrySettings().ReadHistStyle(), 0);
}

TEST_F(PreferencesTest, ControlsShowTheStoredSettingsAndSaveWritesThem)
{
    const struct
    {
        const char* name;
        int histStyle, codePage, slideDelay;
        int shownStyle, shownCodePage, shownSlide;
        int savedStyle, savedCodePage, savedSlide;
    } cases[] = {
        {"values in range", 1, 1, 7, 1, 1, 7, 1, 1, 7},
        // Only the low byte of the code page counts; a style beyond the list selects nothing and is
        // saved as -1; the slider keeps a delay within its range.
        {"values out of range", 5, 0x100, 30, -1, 0, 20, -1, 0, 20},
        {"the shortest delay", 0, 0, 1, 0, 0, 2, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRegestrySettings settings;
        settings.WriteHistStyle(c.histStyle);
        // Written past the typed operation, which takes one byte only.
        platform::TSettingsStore().WriteInt("Settings/IptcCodePage", c.codePage);
        settings.WriteSlideDelay(c.slideDelay);
        settings.WriteUseTransitition(true);
        settings.WriteHistShowBar(false);
        settings.WriteAutoShowEditor(false);
        Open();
        // The third case shows how the slider's range bounds the delay: a stored 1 shows as 2, and
        // that 2 is what is saved back.
        EXPECT_EQ(dialog_->cbHistStyle->currentIndex(), c.shownStyle);
        EXPECT_EQ(dialog_->cbIptcCodePAge->currentIndex(), c.shownCodePage);
        EXPECT_EQ(dialog_->trackSlide->value(), c.shownSlide);
        EXPECT_TRUE(dialog_->chkTransitition->isChecked());
        EXPECT_FALSE(dialog_->chkGradientBar->isChecked());

        // Two boxes are changed before saving while the other controls stay as shown, so every
        // saved value equals the shown one except these two.
        dialog_->cbAtoShowEditor->setChecked(true);
        dialog_->chkTransitition->setChecked(false);
        dialog_->gBtnSave->click();
        EXPECT_EQ(settings.ReadHistStyle(), c.savedStyle);
        EXPECT_EQ(settings.ReadIptcCodePage(), c.savedCodePage);
        EXPECT_EQ(settings.ReadSlideDelay(), c.savedSlide);
        EXPECT_FALSE(settings.ReadUseTransitition());
        EXPECT_TRUE(settings.ReadAutoShowEditor());
    }
}

namespace {

// The dialog over XDG folders of its own, where the user's list names another program for PNG and
// JPEG files.
class PreferencesAssocTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        // Without gio the defaults cannot be read back, so every association test is skipped.
        if (!testsupport::HaveProgram("gio"))
            GTEST_SKIP() << "gio is not installed";
        // The caller's LC_ALL is kept and restored in TearDown; GioDefault relies on the English
        // wording of gio's output.
        localeAll_ = qgetenv("LC_ALL");
        qputenv("LC_ALL", "C"); // gio's messages in English
        // The folders exist before the base SetUp runs, so that setup and the dialog already use
        // them.
        xdg_ = std::make_unique<XdgFolders>();
        PreferencesTest::SetUp();
        // A stub program for the desktop entry below, named there by its full path.
        xdg_->Write("bin/other", "#!/bin/sh\n", true);
        xdg_->Write("data/applications/other.desktop",
                    "[Desktop Entry]\nType=Application\nName=Other\nExec=\"" +
                        xdg_->Path("bin/other").toUtf8() + "\" %f\n");
        // The user's own list makes the other program the default for PNG and JPEG; the tests
        // check that PNG keeps it and that JPEG gets it back.
        xdg_->Write("config/mimeapps.list", "[Default Applications]\nimage/png=other.desktop;\n"
                                            "image/jpeg=other.desktop;\n");
    }
    void TearDown() override
    {
        PreferencesTest::TearDown();
        xdg_.reset();
        qputenv("LC_ALL", localeAll_);
    }
    QString ListPath() const { return xdg_->Path("config/mimeapps.list"); }
    static QString GioDefault(const char* mimeType)
    {
        std::string out;
        testsupport::RunProgram({"gio", "mime", mimeType}, &out);
        // Keeps the text after ": " on the first output line, so a first line ending in ":
        // other.desktop" yields "other.desktop".
        return QString::fromUtf8(out).section('\n', 0, 0).section(": ", 1);
    }

    std::unique_ptr<XdgFolders> xdg_;

private:
    QByteArray localeAll_;
};

} // namespace

TEST_F(PreferencesAssocTest, TreeHoldsEveryFileKind)
{
    Open();
    QTreeWidget* tree = dialog_->VSTAssoc;
    // One top-level node per file kind, in the order of FileKinds, so rows are found by their kind
    // index.
    ASSERT_EQ(tree->topLevelItemCount(), int(FileKinds.size()));
    const struct
    {
        int kind;
        const char* column0;
        const char* column1;
        QStringList children; // extensions
    } rows[] = {
        {0, "Jpeg", "", {".jpg", ".jp2", ".j2k"}},
        {1, "Tiff", "", {".tiff", ".tif"}},
        {2, ".bmp", "Windows Bitmap", {}},
        {12, ".nef", "Nikon NEF", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.column0);
        // A kind with several extensions shows its name in column 0 and the extensions as
        // children; a single-extension kind shows the extension itself in column 0 and its
        // description in column 1, with no children.
        QTreeWidgetItem* top = tree->topLevelItem(r.kind);
        EXPECT_EQ(top->text(0), r.column0);
        EXPECT_EQ(top->text(1), r.column1);
        EXPECT_EQ(TfmPreferences::NodeData(top).Group, !r.children.isEmpty());
        QStringList extensions;
        for (int i = 0; i < top->childCount(); ++i)
            extensions.append(top->child(i)->text(0));
        EXPECT_EQ(extensions, r.children);
        if (!r.children.isEmpty()) {
            EXPECT_TRUE(top->isExpanded());
            // Nothing is ours yet: the group follows its unchecked extensions.
            EXPECT_EQ(top->checkState(0), Qt::Unchecked);
        }
    }
    // Extension rows carry their description in column 1.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(1), "Jpeg bitmap");
}

TEST_F(PreferencesAssocTest, SavingWithoutTouchingTheTreesChangesNoFile)
{
    // An association of ours and a hidden field exist already, and every setting is stored.
    TFileExtAssociate().Associate(".png", "Quillon Rozo", "", QCoreApplication::applicationFilePath());
    // The association is made directly, outside the dialog, so the tree must find it when it
    // opens.
    ASSERT_TRUE(TFileExtAssociate::IsAssociated(".png", QCoreApplication::applicationFilePath()));
    main_.Hidden = {"Make"};
    // The first save stores every setting and the list, giving a baseline for the second save to
    // be compared with.
    Open().gBtnSave->click();
    const QByteArray settings = ReadBytes(platform::SettingsFilePath());
    const QByteArray list = ReadBytes(ListPath());

    Open();
    EXPECT_EQ(Find(dialog_->VSTAssoc, ".png")->checkState(0), Qt::Checked);
    dialog_->gBtnSave->click();
    EXPECT_EQ(ReadBytes(platform::SettingsFilePath()), settings);
    EXPECT_EQ(ReadBytes(ListPath()), list);
    EXPECT_EQ(main_.Hidden, QStringList{"Make"});
    // 0 across both saves, since neither touched the visibility tree.
    EXPECT_EQ(main_.HiddenFieldsApplied, 0);
    EXPECT_TRUE(main_.ListEvents.isEmpty());
}

TEST_F(PreferencesAssocTest, JpgStandsForItsSiblingsAndOtherProgramsKeepTheirTypes)
{
    const QByteArray pngLine = "image/png=other.desktop;";
    // Checked: the JPEG type becomes ours, for all three extensions.
    Open();
    // Only .jpg is checked, so its group turns mixed, yet the save below associates .jpeg and .jpe
    // as well, which are not rows in this tree.
    Toggle(dialog_->VSTAssoc, Find(dialog_->VSTAssoc, ".jpg"));
    EXPECT_EQ(dialog_->VSTAssoc->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(dialog_->AssocChanged);
    EXPECT_FALSE(dialog_->VisibilityChanged);
    dialog_->gBtnSave->click();
    // The fake records the two list notices the save sends, in this order.
    EXPECT_EQ(main_.ListEvents, (QStringList{"deactivate", "activate"}));
    EXPECT_EQ(GioDefault("image/jpeg"), "quillon.desktop");
    for (const char* extension : {".jpg", ".jpeg", ".jpe"})
        EXPECT_TRUE(TFileExtAssociate::IsAssociated(extension, QCoreApplication::applicationFilePath()))
            << extension;
    // The PNG line of the other program stays in the list untouched.
    EXPECT_TRUE(ReadBytes(ListPath()).contains(pngLine));
    EXPECT_EQ(GioDefault("image/png"), "other.desktop");
    EXPECT_TRUE(dialog_->Errors.isEmpty()) << dialog_->Errors.join('\n').toStdString();

    // Opened again, the tree shows it; unchecked, the former default comes back.
    Open();
    // The reopened tree reads the association back from the system, not from the last dialog.
    QTreeWidgetItem* jpg = Find(dialog_->VSTAssoc, ".jpg");
    EXPECT_EQ(jpg->checkState(0), Qt::Checked);
    Toggle(dialog_->VSTAssoc, jpg);
    dialog_->gBtnSave->click();
    EXPECT_EQ(GioDefault("image/jpeg"), "other.desktop");
    EXPECT_TRUE(ReadBytes(ListPath()).contains(pngLine));
    EXPECT_TRUE(dialog_->Errors.isEmpty()) << dialog_->Errors.join('\n').toStdString();
}

// Associations are per extension: one of two extensions of a type checked makes the type ours; with
// every extension of it unchecked again the type goes back.
TEST_F(PreferencesAssocTest, OneExtensionOfATypeCheckedMakesTheTypeOurs)
{
    const struct
    {
        const char* Checked;
        const char* Unchecked;
    } rows[] = {{".tif", ".tiff"}, {".tiff", ".tif"}};
    // The default before any change of ours; after each round the type must return to it.
    const QString before = GioDefault("image/tiff");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Checked);
        Open();
        ASSERT_EQ(Find(dialog_->VSTAssoc, row.Unchecked)->checkState(0), Qt::Unchecked);
        Toggle(dialog_->VSTAssoc, Find(dialog_->VSTAssoc, row.Checked));
        dialog_->gBtnSave->click();
        EXPECT_TRUE(dialog_->Errors.isEmpty()) << dialog_->Errors.join('\n').toStdString();
        EXPECT_EQ(GioDefault("image/tiff"), "quillon.desktop");

        Open();
        // Unchecks whichever extension of the pair the reopened tree shows as checked.
        for (const char* extension : {row.Checked, row.Unchecked})
            if (Find(dialog_->VSTAssoc, extension)->checkState(0) == Qt::Checked)
                Toggle(dialog_->VSTAssoc, Find(dialog_->VSTAssoc, extension));
        dialog_->gBtnSave->click();
        EXPECT_EQ(GioDefault("image/tiff"), before);
    }
}

TEST_F(PreferencesAssocTest, ListThatCannotBeWrittenIsReported)
{
    // A folder where the list should be: it can be neither read nor written.
    QFile::remove(ListPath());
    // A folder takes the list's path, so it can be neither read nor written.
    QDir().mkpath(ListPath());
    Open();
    Toggle(dialog_->VSTAssoc, Find(dialog_->VSTAssoc, ".gif"));
    dialog_->gBtnSave->click();
    ASSERT_EQ(dialog_->Errors.size(), 1);
    // The reported text starts with the extension and a colon.
    EXPECT_TRUE(dialog_->Errors.first().startsWith(".gif: ")) << dialog_->Errors.first().toStdString();
    // The notices are sent in the same order even though the write failed.
    EXPECT_EQ(main_.ListEvents, (QStringList{"deactivate", "activate"}));
}
