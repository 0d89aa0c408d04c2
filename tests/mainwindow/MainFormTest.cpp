// The main window: its components and actions, the language start-up and switch, the colour schemes,
// the layout settings, and its end.
#include "MainFormFixture.h"
#include "core/MesssagDlg.h"
#include "core/ParentForm.h"
#include "core/ParentFrame.h"
#include "core/ThreadSyncObj.h"
#include "core/qmProgram.h"
#include "imaging/FormatRegistry.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMakerNotes.h"
#include "ui/qmFrTree.h"
#include "ui/qmQuickSearch.h"
#include "widgets/GlowButton.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

using namespace mainform_test;

namespace {

// Deletes the window when a TWindow is reset or leaves its scope. Several tests rely on that
// deletion to write the settings they then read back, such as Settings/Language after w.reset()
// and Settings/ColorScheme after the scheme checks.
struct WindowDeleter
{
    void operator()(TfmMain* w) const { delete w; }
};
using TWindow = std::unique_ptr<TfmMain, WindowDeleter>;

// Builds the window through TfmMain::Create with the given language folder, by default the shipped
// Languages folder. The pointer is null when Create returns none, which the language start-up rows
// without usable files expect.
TWindow CreateWindow(const QString& languages = ShippedLanguages())
{
    return TWindow(TfmMain::Create(nullptr, languages));
}

// A registered dialog that captions itself from the interface texts.
class TTestDialog : public TfmParent
{
public:
    using TfmParent::TfmParent;
    // Takes its title from the current interface texts. The switch test sees "Cancel" under
    // English and "Abbrechen" after German is chosen, which shows that a language switch reaches
    // registered dialogs.
    void ApplyLanguage() override { setWindowTitle(LangText("cap_cancel")); }
};

// A registered frame that notes whether it was still listed when it went.
class TTestFrame : public TFrParent
{
public:
    // Gives the frame a child QFrame named "inner". The scheme test reads that child's palette to
    // see that a scheme colour reaches the widgets inside a registered frame, not only the frame
    // itself.
    explicit TTestFrame(QWidget* owner, bool* listedAtEnd) : TFrParent(owner), listedAtEnd_(listedAtEnd)
    {
        auto* inner = new QFrame(this);
        inner->setObjectName("inner");
    }
    // Records whether ThreadSync still existed and still listed this frame at the moment the frame
    // was destroyed. RegisteredFramesGoBeforeTheLockObject expects true, so the frame must go
    // before the form list is emptied or ThreadSync is cleared.
    ~TTestFrame() override { *listedAtEnd_ = ThreadSync && ThreadSync->FormList.contains(this); }
    // Counts each time the frame is given the interface texts.
    void ApplyLanguage() override { ++Captioned; }
    int Captioned = 0;

private:
    // Points at a bool owned by the test, which must outlive the frame because the destructor
    // writes through it.
    bool* listedAtEnd_;
};

} // namespace

// Finds each design name under the window, checks each action's shortcut and that no two actions
// share one, checks the navigation bar's tab order and start page, and checks that the save button
// follows its action.
TEST(MainForm, EveryDesignComponentAndActionIsThereByName)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);

    // Looked up with findChild<QObject*>, so widgets, menus, actions and stylers all count as
    // found.
    const char* components[] = {"tbPager",
                                "sbtnFileMenu",
                                "AdvQuickAccessToolBar1",
                                "btnPrev",
                                "btnNext",
                                "pmPrev",
                                "pmNext",
                                "PageWrite",
                                "PageExport",
                                "PagePrinting",
                                "PageTools",
                                "tbSelection",
                                "AdvToolBar12",
                                "tbClipboard",
                                "tbBackUpResotore",
                                "tbImportFromScanner",
                                "tbExport",
                                "tbImport",
                                "tbExportByGps",
                                "tbKeywording",
                                "tbPrint",
                                "tbLanguages",
                                "tbStyles",
                                "tbHelp",
                                "gbtnSelectAll",
                                "gbtnSelectNone",
                                "gbtnInvertSelect",
                                "btnReload",
                                "btnSave",
                                "BtnDelete",
                                "gbtnCopyImageToClipboard",
                                "gbtnCutToClipboard",
                                "gbtnCopyToClipboard",
                                "gbtnPasteFromClipboard",
                                "gbtnBackup",
                                "gBtnRestore",
                                "gbtnImportFromScanner",
                                "gbtnExportWord",
                                "gbtnExportExel",
                                "gbtnExport",
                                "gbtnExportToCSV",
                                "gbtnImportCSV",
                                "gbtnImport",
                                "gbtnExportToGoogleEarth",
                                "gbtnExportToGoogleMaps",
                                "gbtnTranslateKeywords",
                                "gbtnAutoKeywords",
                                "gbtnPrintImage",
                                "gbtnPrintInfo",
                                "gBtnLanguages",
                                "gbtnColorScheme",
                                "gbtnGlow",
                                "gbtnHelp",
                                "gbtnAbout",
                                "gbtnHomePage",
                                "AdvSplitter1",
                                "opMain",
                                "opageFolders",
                                "opageSearch",
                                "plBrowser",
                                "SpRigth",
                                "AdvNavBar",
                                "nbPanelMakerNotes",
                                "nbPanelIPTCInfo",
                                "nbPanelExifInfo",
                                "nbPanelMainInfo",
                                "StatusBar",
                                "AdvPreviewMenu1",
                                "pmScheme",
                                "pmLanguages",
                                "ohStyler",
                                "miLuna",
                                "miObsidian",
                                "miBlue",
                                "miOlive",
                                "miClassic",
                                "miXP",
                                "miSilver"};
    for (const char* name : components)
        EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;

    // Pairs an action name with its expected shortcut. An empty string stands for no shortcut,
    // because QKeySequence("") is empty.
    const std::pair<const char*, const char*> actions[] = {{"ActSave", "Ctrl+S"},
                                                           {"ActRefresh", ""},
                                                           {"ActSelectAll", "Ctrl+A"},
                                                           {"ActSelectClear", ""},
                                                           {"ActSelectInvert", "Ctrl+I"},
                                                           {"ActCut", "Ctrl+X"},
                                                           {"ActCopy", "Ctrl+C"},
                                                           {"ActPaste", "Ctrl+V"},
                                                           {"ActCopyImageToClipboard", "Ctrl+G"},
                                                           {"ActPrintImage", "Ctrl+P"},
                                                           {"ActPrintInfo", "Ctrl+Alt+P"},
                                                           {"ActExportToExel", ""},
                                                           {"ActExportToWord", ""},
                                                           {"ActExport", ""},
                                                           {"ActImport", ""},
                                                           {"ActSelectNext", ""},
                                                           {"SelectPrev", ""},
                                                           {"ActBackUp", "Ctrl+B"},
                                                           {"ActRestore", "Ctrl+R"},
                                                           {"ActHelp", "F1"},
                                                           {"ActOpenFile", ""},
                                                           {"ActOpenFolder", ""},
                                                           {"ActDelete", "Ctrl+Del"},
                                                           {"ActPreferences", ""},
                                                           {"ActTwain", ""},
                                                           {"ActExportGMaps", ""},
                                                           {"ActExportGEarth", ""},
                                                           {"ActKeywordTrans", ""},
                                                           {"ActShowNavigator", ""},
                                                           {"ActAutoKeywords", ""},
                                                           {"ActExportToCSV", ""}};
    // Maps each non-empty shortcut to the actions that use it. A list with more than one name is a
    // clash. For example, if ActCopy and ActCopyImageToClipboard both had Ctrl+C, the failure
    // would print "Ctrl+C on ActCopy, ActCopyImageToClipboard".
    QMap<QKeySequence, QStringList> owners;
    for (const auto& [name, shortcut] : actions) {
        auto* action = w->findChild<QAction*>(name);
        // ASSERT rather than EXPECT, because the next line dereferences the action.
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->shortcut(), QKeySequence(shortcut)) << name;
        if (!action->shortcut().isEmpty())
            owners[action->shortcut()].append(name);
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1)
            << it.key().toString().toStdString() << " on " << it.value().join(", ").toStdString();

    // The navigation bar's tab indexes are fixed, and it starts on the information panel.
    const char* panels[] = {"nbPanelMakerNotes", "nbPanelIPTCInfo", "nbPanelExifInfo", "nbPanelMainInfo"};
    // Tab i must hold panels[i], so the index 3 expected below is nbPanelMainInfo.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Part<TAdvNavBar>(*w, "AdvNavBar")->Panel(i)->objectName(), panels[i]);
    EXPECT_EQ(Part<TAdvNavBar>(*w, "AdvNavBar")->ActiveTabIndex(), 3);
    EXPECT_EQ(Part<TAdvToolBarPager>(*w, "tbPager")->ActivePage(), Part<TAdvPage>(*w, "PageWrite"));
    // The keywording toolbar and the CSV import button start hidden.
    EXPECT_TRUE(Part<TAdvToolBar>(*w, "tbKeywording")->isHidden());
    EXPECT_TRUE(Part<TAdvGlowButton>(*w, "gbtnImportCSV")->isHidden());

    // A button follows its action, and clicking it triggers the action.
    int fired = 0;
    QObject::connect(ActionOf(*w, "ActSave"), &QAction::triggered, [&] { ++fired; });
    // The button starts disabled because ActSave does. Enabling only the action must enable the
    // button, and a click must fire the action exactly once.
    EXPECT_FALSE(Part<TAdvGlowButton>(*w, "btnSave")->isEnabled());
    ActionOf(*w, "ActSave")->setEnabled(true);
    EXPECT_TRUE(Part<TAdvGlowButton>(*w, "btnSave")->isEnabled());
    Part<TAdvGlowButton>(*w, "btnSave")->click();
    EXPECT_EQ(fired, 1);
}

// Switches to each language in the languages menu, then scans every visible text for a raw key
// such as "cap_save" left untranslated.
TEST(MainForm, NoCaptionIsABareKeyInEitherShippedLanguage)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    for (QAction* item : Part<QMenu>(*w, "pmLanguages")->actions()) {
        item->trigger();
        // Names the language in use in any failure, through the caption of the languages button.
        SCOPED_TRACE(Part<TAdvGlowButton>(*w, "gBtnLanguages")->text().toStdString());
        auto bare = [](const QString& text) {
            // Matches one of the key prefixes followed by an underscore and word characters, at
            // the start of the text or after whitespace. "cap_save" and "Open menu_open" match.
            // "Save file" does not, and neither does "my_cap_x", because its "cap" follows an
            // underscore.
            static const QRegularExpression key("(^|\\s)(cap|mess|text|menu|file_menu|hint)_\\w+");
            return key.match(text).hasMatch();
        };
        // Covers every child widget's tooltip, its office hint title and notes, and the text of
        // any tool button.
        for (QWidget* child : w->findChildren<QWidget*>()) {
            EXPECT_FALSE(bare(child->toolTip())) << child->objectName().toStdString();
            EXPECT_FALSE(bare(TAdvOfficeHint::HintTitle(child))) << child->objectName().toStdString();
            EXPECT_FALSE(bare(TAdvOfficeHint::HintNotes(child))) << child->objectName().toStdString();
            if (auto* button = qobject_cast<QToolButton*>(child)) {
                EXPECT_FALSE(bare(button->text())) << child->objectName().toStdString();
            }
        }
        for (TAdvToolBar* bar : w->findChildren<TAdvToolBar*>())
            EXPECT_FALSE(bare(bar->Caption())) << bar->objectName().toStdString();
        for (QAction* action : w->findChildren<QAction*>())
            EXPECT_FALSE(bare(action->text())) << action->objectName().toStdString();
        for (TAdvPage* page : Part<TAdvToolBarPager>(*w, "tbPager")->Pages())
            EXPECT_FALSE(bare(page->Caption));
        EXPECT_FALSE(bare(Part<TAdvOfficeHint>(*w, "ohStyler")->HelpLine));
        EXPECT_FALSE(bare(Part<TAdvOfficeStatusBar>(*w, "StatusBar")->PanelText(0)));
    }
}

// For each language, each shown glow button on the ribbon must have a caption other than its
// object name. A button with an empty caption must show an icon, carry a hint and use icon-only
// style.
TEST(MainForm, RibbonButtonsShowACaptionOrTheirIconWithAHintNeverTheirName)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    for (QAction* item : Part<QMenu>(*w, "pmLanguages")->actions()) {
        item->trigger();
        SCOPED_TRACE(Part<TAdvGlowButton>(*w, "gBtnLanguages")->text().toStdString());
        for (TAdvGlowButton* button :
             Part<TAdvToolBarPager>(*w, "tbPager")->findChildren<TAdvGlowButton*>()) {
            const std::string name = button->objectName().toStdString();
            // Hidden buttons are skipped; gbtnImportCSV is one at start.
            if (button->isHidden())
                continue;
            EXPECT_NE(button->text(), button->objectName()) << name;
            // Buttons with a caption are done. Only those with an empty caption reach the icon and
            // hint checks.
            if (!button->text().isEmpty())
                continue;
            // Icon only: the hint says what it does.
            EXPECT_FALSE(button->icon().isNull()) << name;
            // Either a tooltip or an office hint title is enough to say what the button does.
            EXPECT_FALSE(button->toolTip().isEmpty() && TAdvOfficeHint::HintTitle(button).isEmpty()) << name;
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << name;
        }
    }
}

// In each language the file menu's captions, separators aside, must be distinct. After that its
// last action must read as the translated "menu_close" and hide the window when triggered.
TEST(MainForm, FileMenuEntriesAreDistinctAndTheLastEndsTheProgram)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    for (QAction* item : Part<QMenu>(*w, "pmLanguages")->actions()) {
        item->trigger();
        SCOPED_TRACE(Part<TAdvGlowButton>(*w, "gBtnLanguages")->text().toStdString());
        QStringList captions;
        for (QAction* entry : Part<QMenu>(*w, "AdvPreviewMenu1")->actions()) {
            if (entry->isSeparator())
                continue;
            EXPECT_FALSE(captions.contains(entry->text())) << entry->text().toStdString();
            captions.append(entry->text());
        }
    }
    w->show();
    // constLast counts separators too, so the close entry must be the very last action.
    QAction* last = Part<QMenu>(*w, "AdvPreviewMenu1")->actions().constLast();
    EXPECT_EQ(last->text(), LangObj->Translate("menu_close"));
    last->trigger();
    // Polls the event loop for up to 2000 ms until the window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 2000));
}

// Each row builds a language folder, a stored setting and a locale. It then checks whether the
// window starts, which fatal messages appear, what the setting holds after start-up and after
// exit, and which language both text sets use.
TEST(MainForm, LanguageStartUpFromTheFolderTheSettingAndTheLocale)
{
    struct Row
    {
        const char* Name;
        // Each entry names a file and the language written on its "language=" line, split at the
        // colon.
        QStringList Lng, Dic; // "file:language"
        // When null, the settings are left without a language, so the locale decides.
        const char* Setting;  // nullptr: none stored
        const char* Locale;
        // Starts is whether Create returns a window. Language is what both sets must use. Messages
        // are the collected fatal texts. StoredAfter is the setting's value right after start-up.
        bool Starts;
        const char* Language;
        QStringList Messages;
        const char* StoredAfter;
    } rows[] = {
        {"no lng",
         {},
         {"English.dic:English"},
         "English",
         "C",
         false,
         "",
         {"Error. Lang files not found"},
         "English"},
        {"no dic",
         {"English.lng:English", "German.lng:German"},
         {},
         "German",
         "C",
         false,
         "",
         {"Error. Lang files not found", "German lang file not found"},
         "German"},
        {"dic missing for the language",
         {"English.lng:English", "German.lng:German"},
         {"German.dic:German"},
         "English",
         "C",
         false,
         "",
         {"English lang file not found"},
         "English"},
        {"setting names a missing language",
         {"English.lng:English", "German.lng:German"},
         {"English.dic:English", "German.dic:German"},
         "French",
         "C",
         true,
         "English",
         {},
         "French"},
        {"German locale",
         {"English.lng:English", "German.lng:German"},
         {"English.dic:English", "German.dic:German"},
         nullptr,
         "de_AT.UTF-8",
         true,
         "German",
         {},
         "German"},
        {"Japanese locale",
         {"English.lng:English", "German.lng:German"},
         {"English.dic:English", "German.dic:German"},
         nullptr,
         "ja_JP.UTF-8",
         true,
         "English",
         {},
         "English"},
        {"Japanese locale without English",
         {"German.lng:German"},
         {"German.dic:German"},
         nullptr,
         "ja_JP.UTF-8",
         true,
         "German",
         {},
         "-1aZ"},
    };
    // Keeps the caller's LC_ALL so that it can be restored once every row has run.
    const QByteArray savedLocale = qgetenv("LC_ALL");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        QTemporaryDir dir;
        // Writes the .lng files, then the .dic files. Each file holds only its BOM and its
        // language line.
        for (const QStringList* files : {&r.Lng, &r.Dic})
            for (const QString& f : *files)
                WriteLanguageFile(dir.path(), f.section(':', 0, 0), f.section(':', 1));
        ClearSettings();
        if (r.Setting) {
            platform::TSettingsStore store;
            store.WriteText("Settings/Language", r.Setting);
        }
        // Sets the locale that start-up sees. It matters only in rows with no stored language,
        // such as the German locale row, which picks German and stores it.
        qputenv("LC_ALL", r.Locale);
        // Declared before the window, so it is destroyed after it, and any message sent while the
        // window is being destroyed is still collected.
        TMessages messages;
        // Adds the trailing slash that ShippedLanguages also ends with.
        TWindow w = CreateWindow(dir.path() + "/");
        EXPECT_EQ(bool(w), r.Starts);
        EXPECT_EQ(messages.Texts, r.Messages);
        EXPECT_EQ(StoredText("Settings/Language"), r.StoredAfter);
        if (w) {
            EXPECT_EQ(LangObj->Language, r.Language);
            EXPECT_EQ(DicObj->Language, r.Language);
            EXPECT_EQ(Part<TAdvGlowButton>(*w, "gBtnLanguages")->text(), r.Language);
            // The chosen language reaches the setting at exit.
            w.reset();
            EXPECT_EQ(StoredText("Settings/Language"), r.Language);
        } else {
            // A failed start must leave neither text set behind.
            EXPECT_EQ(LangObj, nullptr);
            EXPECT_EQ(DicObj, nullptr);
        }
    }
    qputenv("LC_ALL", savedLocale);
}

// Checks that a .lng and a .dic are paired by the language on their first line rather than by file
// order. It also checks that a language without field names cannot be chosen, and that a switch
// recaptions the ribbon and registered dialogs.
TEST(MainForm, LanguageSwitchPairsTextSetsByNameAndRecaptionsOpenWindows)
{
    // The ".dic" listing is in the opposite order to the ".lng" listing; French has no field names.
    QTemporaryDir dir;
    // The .lng files list English, French, German in that order. The .dic files list German before
    // English, and French has none.
    WriteLanguageFile(dir.path(), "a.lng", "English", {"cap_cancel=Cancel", "cap_write=Write"});
    WriteLanguageFile(dir.path(), "b.lng", "French", {"cap_cancel=Annuler", "cap_write=Ecrire"});
    WriteLanguageFile(dir.path(), "c.lng", "German", {"cap_cancel=Abbrechen", "cap_write=Schreiben"});
    WriteLanguageFile(dir.path(), "x.dic", "German", {"Make=Hersteller"});
    WriteLanguageFile(dir.path(), "y.dic", "English", {"Make=Make"});
    ClearSettings();
    {
        platform::TSettingsStore store;
        store.WriteText("Settings/Language", "English");
    }
    TWindow w = CreateWindow(dir.path() + "/");
    ASSERT_TRUE(w);
    // Registering the dialog with the window is what lets the later switch recaption it.
    TTestDialog* dialog = TfmParent::Create<TTestDialog>(w.get());
    dialog->ApplyLanguage();
    EXPECT_EQ(dialog->windowTitle(), "Cancel");

    // The items follow the .lng files: index 0 is English, 1 is French and 2 is German, as the
    // checks below assume.
    const QList<QAction*> items = Part<QMenu>(*w, "pmLanguages")->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled()) << "French has no field names";
    // Choosing German switches both sets, so "Make" translates to "Hersteller". The ribbon page
    // takes "cap_write" and the dialog takes "cap_cancel" in German.
    items[2]->trigger();
    EXPECT_EQ(LangObj->Language, "German");
    EXPECT_EQ(DicObj->Language, "German");
    EXPECT_EQ(DicObj->Translate("Make"), "Hersteller");
    EXPECT_EQ(Part<TAdvGlowButton>(*w, "gBtnLanguages")->text(), "German");
    EXPECT_EQ(Part<TAdvPage>(*w, "PageWrite")->Caption, "Schreiben");
    EXPECT_EQ(dialog->windowTitle(), "Abbrechen");

    // Even when asked, the switch to a language without field names leaves both sets alone.
    items[1]->trigger();
    EXPECT_EQ(LangObj->Language, "German");
    EXPECT_EQ(DicObj->Language, "German");

    // The menu sets its check marks when it is about to show, so the signal is sent by hand before
    // the marks are read.
    emit Part<QMenu>(*w, "pmLanguages")->aboutToShow();
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    delete dialog;
}

// For each row of ColorSchemes, applying the scheme must set the caption, the pager, navigation
// bar and styler styles, and the Design colour globals. It must also recolour the window's panel
// and the registered frame, and check the matching menu item.
TEST(MainForm, SevenSchemesSetTheStylersAndTheDesignColours)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    bool listed = false;
    // A registered frame placed in the browser area, so the test can see a scheme reach frames
    // created outside the design.
    auto* frame = TFrParent::Create<TTestFrame>(Part<QWidget>(*w, "plBrowserArea"), &listed);
    for (uint8_t i = 0; i < ColorSchemeCount; ++i) {
        SCOPED_TRACE(int(i));
        const TColorSchemeRow& row = ColorSchemes[i];
        w->ApplyColorScheme(i);
        EXPECT_EQ(Part<TAdvGlowButton>(*w, "gbtnColorScheme")->text(), LangObj->Translate(row.CaptionKey));
        EXPECT_FALSE(Part<TAdvGlowButton>(*w, "gbtnColorScheme")->text().isEmpty());
        EXPECT_EQ(Part<TAdvToolBarPager>(*w, "tbPager")->Style(), row.Toolbar);
        EXPECT_EQ(Part<TAdvNavBar>(*w, "AdvNavBar")->Style(), row.NavBar);
        EXPECT_EQ(w->Stylers().mnStyler, row.Menu);
        EXPECT_EQ(w->Stylers().pmStyler, row.PreviewMenu);
        EXPECT_EQ(w->Stylers().sbStyler, row.StatusBar);
        // The Design colours come from two styles. The panel colours come from row.Panel; the
        // toolbar, hot and border colours come from row.Toolbar.
        const TOfficeColors tb = OfficeColors(row.Toolbar);
        const TOfficeColors pl = OfficeColors(row.Panel);
        EXPECT_EQ(DesignColor, pl.Color);
        EXPECT_EQ(DesignColorTo, pl.ColorTo);
        EXPECT_EQ(DesignToolbarColor, tb.Color);
        EXPECT_EQ(DesignToolbarColorTo, tb.ColorTo);
        EXPECT_EQ(DesignHotColor, tb.HotColor);
        EXPECT_EQ(DesignHotColorTo, tb.HotColorTo);
        EXPECT_EQ(DesignBorderColor, tb.BorderColor);
        // The glow appearance is held in a QVariant and must be valid before
        // value<TGlowButtonAppearance>() is read.
        ASSERT_TRUE(DesignGlowAppearance.isValid());
        EXPECT_EQ(DesignGlowAppearance.value<TGlowButtonAppearance>().ColorDown, tb.Glow.ColorDown);
        EXPECT_EQ(Part<TAdvOfficeHint>(*w, "ohStyler")->HintColor, tb.Color);
        // Scheme 1 alone gives the pager's captions a light text colour; every other scheme gives
        // blue.
        EXPECT_EQ(Part<TAdvToolBarPager>(*w, "tbPager")->CaptionTextColor(),
                  i == 1 ? QColor(240, 240, 255) : QColor(Qt::blue));
        // Scheme 5 turns panel bevels off and uses a fixed grey caption colour instead of the
        // panel style's own.
        EXPECT_EQ(w->Stylers().plStyler.Bevels, i != 5);
        EXPECT_EQ(w->Stylers().plStyler.Colors.CaptionColor,
                  i == 5 ? QColor(192, 192, 192) : pl.CaptionColor);
        // The main window's own panel and every registered frame take the colour at once.
        EXPECT_EQ(Part<QFrame>(*w, "plBrowser")->palette().color(QPalette::Window), pl.Color);
        EXPECT_EQ(frame->findChild<QFrame*>("inner")->palette().color(QPalette::Window), pl.Color);
        // The drop-down checks the scheme in use, whatever the menu's order.
        emit Part<QMenu>(*w, "pmScheme")->aboutToShow();
        // Each item's data holds its scheme index, so the check mark is matched by index and not
        // by the item's place in the menu.
        for (QAction* item : Part<QMenu>(*w, "pmScheme")->actions())
            EXPECT_EQ(item->isChecked(), item->data().toInt() == i) << item->objectName().toStdString();
    }

    // A stored scheme outside the table changes nothing but the caption, and goes back as it came.
    w->ApplyColorScheme(4);
    // Index 9 follows scheme 4. The caption goes empty, but the Office2003Classic style and
    // colours that scheme 4 set are kept.
    w->ApplyColorScheme(9);
    EXPECT_EQ(Part<TAdvGlowButton>(*w, "gbtnColorScheme")->text(), "");
    EXPECT_EQ(Part<TAdvToolBarPager>(*w, "tbPager")->Style(), TOfficeStyle::Office2003Classic);
    EXPECT_EQ(DesignColor, OfficeColors(TOfficeStyle::Office2003Classic).Color);
    // Destroying the window stores 9 exactly as it was applied.
    w.reset();
    EXPECT_EQ(platform::TSettingsStore().ReadInt("Settings/ColorScheme"), 9);

    // A scheme item of the menu switches.
    w = CreateWindow();
    ActionOf(*w, "miOlive")->trigger();
    EXPECT_EQ(w->GetColorScheme(), 3);
    EXPECT_EQ(Part<TAdvToolBarPager>(*w, "tbPager")->Style(), TOfficeStyle::Office2003Olive);
}

namespace {

// Compares red, green and blue within 4 each and ignores alpha. For example, (100,100,100) is near
// (103,96,100) but not near (100,100,105).
bool NearColor(QColor a, QColor b)
{
    constexpr int tolerance = 4;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Compares only these eight colours of the two appearances.
bool SameAppearance(const TGlowButtonAppearance& a, const TGlowButtonAppearance& b)
{
    return a.Color == b.Color && a.ColorTo == b.ColorTo && a.ColorHot == b.ColorHot &&
           a.ColorHotTo == b.ColorHotTo && a.ColorDown == b.ColorDown && a.ColorDownTo == b.ColorDownTo &&
           a.BorderColor == b.BorderColor && a.TextColor == b.TextColor;
}

} // namespace

// Renders the whole window for each scheme and reads chosen pixels of the ribbon, navigation bar
// and status bar. It also checks that every glow button, the dialog's included, takes the
// toolbar's glow appearance and that the hint popup takes the toolbar colour.
TEST(MainForm, SchemesRecolourTheRibbonNavigationBarStatusBarGlowButtonsAndHints)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    // Gives the controls sizes, so the sampled points fall inside them.
    w->resize(1000, 700);
    // A registered dialog's glow button follows the scheme as the main window's own do.
    TTestDialog* dialog = TfmParent::Create<TTestDialog>(w.get());
    // Created after the dialog is registered; it must still follow each scheme change.
    auto* dialogButton = new TAdvGlowButton(dialog);
    auto* navButton = Part<TAdvNavBar>(*w, "AdvNavBar")->findChild<QToolButton*>("NavBarButton0");
    ASSERT_TRUE(navButton);

    for (uint8_t i = 0; i < ColorSchemeCount; ++i) {
        SCOPED_TRACE(int(i));
        const TColorSchemeRow& row = ColorSchemes[i];
        w->ApplyColorScheme(i);
        const TOfficeColors tb = OfficeColors(row.Toolbar);
        const TOfficeColors sb = OfficeColors(row.StatusBar);
        const TOfficeColors nav = OfficeColors(row.NavBar);
        // grab() renders the window into an image. at() maps a point given in a control's own
        // coordinates into the window's, to read the pixel there.
        const QImage image = w->grab().toImage();
        auto at = [&](QWidget* control, QPoint p) { return image.pixelColor(control->mapTo(w.get(), p)); };

        // The first toolbar on the pager's active page.
        TAdvToolBar* bar = Part<TAdvToolBarPager>(*w, "tbPager")->ActivePage()->findChild<TAdvToolBar*>();
        ASSERT_TRUE(bar);
        auto* header = Part<TAdvNavBar>(*w, "AdvNavBar")->findChild<QLabel*>("NavBarHeader");
        // Each sample names the spot, the control, a point in that control's coordinates and the
        // colour expected there.
        struct Pixel
        {
            const char* What;
            QWidget* Control;
            QPoint Point;
            QColor Expected;
        } pixels[] = {
            {"ribbon top", Part<TAdvToolBarPager>(*w, "tbPager"), {0, 0}, tb.Color},
            {"toolbar body", bar, {bar->width() / 2, 1}, tb.Color},
            {"nav-bar frame",
             Part<TAdvNavBar>(*w, "AdvNavBar"),
             {0, Part<TAdvNavBar>(*w, "AdvNavBar")->height() / 2},
             tb.BorderColor},
            {"line above a nav-bar button", navButton, {navButton->width() / 2, 0}, tb.BorderColor},
            {"nav-bar header", header, {header->width() / 2, 0}, nav.CaptionColor},
            {"light status panel",
             Part<TAdvOfficeStatusBar>(*w, "StatusBar")->PanelLabel(0),
             {5, 0},
             sb.Color},
            {"dark status panel",
             Part<TAdvOfficeStatusBar>(*w, "StatusBar")->PanelLabel(1),
             {5, 0},
             sb.CaptionColor},
        };
        for (const Pixel& p : pixels) {
            const QColor got = at(p.Control, p.Point);
            // NearColor allows a few units of difference per channel between the rendered colour
            // and the style's colour.
            EXPECT_PRED2(NearColor, got, p.Expected)
                << p.What << ": " << got.name().toStdString() << " not " << p.Expected.name().toStdString();
        }

        for (TAdvGlowButton* b : w->findChildren<TAdvGlowButton*>())
            EXPECT_TRUE(SameAppearance(b->Appearance(), tb.Glow)) << b->objectName().toStdString();
        EXPECT_TRUE(SameAppearance(dialogButton->Appearance(), tb.Glow));

        // Shows the styler's hint for the file menu button and reads the middle of the popup's
        // second row, which must carry the toolbar colour.
        Part<TAdvOfficeHint>(*w, "ohStyler")
            ->ShowHint(Part<TAdvGlowButton>(*w, "sbtnFileMenu"), QPoint(10, 10));
        QFrame* popup = Part<TAdvOfficeHint>(*w, "ohStyler")->Popup();
        ASSERT_TRUE(popup);
        EXPECT_PRED2(NearColor, popup->grab().toImage().pixelColor(popup->width() / 2, 1), tb.Color);
        Part<TAdvOfficeHint>(*w, "ohStyler")->HideHint();
    }
    delete dialog;
}

// A first start with no settings gets fixed defaults and comes up maximised. A changed layout is
// then written at exit and read back by a second window.
TEST(MainForm, LayoutSettingsRoundTripAndFirstStartDefaults)
{
    ClearSettings();
    {
        TWindow w = CreateWindow();
        ASSERT_TRUE(w);
        // First-start defaults: 800x600 at 200,200, scheme 2, no start file and the Documents
        // folder.
        EXPECT_EQ(w->geometry(), QRect(200, 200, 800, 600));
        EXPECT_EQ(w->GetColorScheme(), 2);
        EXPECT_FALSE(w->IsStartFileGiven());
        EXPECT_EQ(w->GetStartFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        w->show();
        // On a real display the maximised state comes back from the window system once the window
        // is mapped; it must not arrive after showNormal and undo it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(w->isMaximized()) << "first start is maximised";
        w->showNormal();
        // Within the offscreen platform's 800 x 600 screen: a larger window comes back shrunk.
        w->setGeometry(120, 90, 760, 500);
        // The first part of AdvSplitter1 becomes TreeSize and the second part of SpRigth becomes
        // InfoTreeSize; the checks below read 260 and 340 back.
        Part<QSplitter>(*w, "AdvSplitter1")->setSizes({260, 500});
        Part<QSplitter>(*w, "SpRigth")->setSizes({160, 340});
        w->ApplyColorScheme(6);
        // Lets the new geometry and splitter sizes take effect before the window is destroyed at
        // the end of the block.
        QApplication::processEvents();
    }
    platform::TSettingsStore store;
    EXPECT_EQ(store.ReadInt("Settings/MainForm/Width"), 760);
    EXPECT_EQ(store.ReadInt("Settings/MainForm/Height"), 500);
    EXPECT_EQ(store.ReadInt("Settings/TreeSize"), 260);
    EXPECT_EQ(store.ReadInt("Settings/InfoTreeSize"), 340);
    EXPECT_EQ(store.ReadInt("Settings/ColorScheme"), 6);
    // Zero, because showNormal left the window unmaximised before it closed.
    EXPECT_EQ(store.ReadInt("Settings/MainForm/Maximazed"), 0);

    // In C++ this literal is the backslash network path \\server\photos.
    store.WriteText("Settings/LastPath", "\\\\server\\photos");
    // Written to storage so that the next window's start-up reads it.
    store.Flush();
    TWindow again = CreateWindow();
    EXPECT_EQ(again->width(), 760);
    EXPECT_EQ(again->height(), 500);
    EXPECT_EQ(again->GetColorScheme(), 6);
    EXPECT_EQ(Part<TAdvToolBarPager>(*again, "tbPager")->Style(), TOfficeStyle::Office2007Silver);
    EXPECT_EQ(again->GetStartFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        << "a network path is not opened at start";
    again->show();
    QApplication::processEvents();
    EXPECT_FALSE(again->isMaximized());
    // After showing, the folder tabs and the navigation bar take back the stored splitter sizes.
    EXPECT_EQ(Part<QTabWidget>(*again, "opMain")->width(), 260);
    EXPECT_EQ(Part<TAdvNavBar>(*again, "AdvNavBar")->width(), 340);
}

// Ending the window destroys its registered frames while the form list is still there. It then
// clears ThreadSync, LangObj and MainWindow without raising a form-list message.
TEST(MainForm, RegisteredFramesGoBeforeTheLockObject)
{
    ClearSettings();
    QStringList listMessages;
    // Keeps the message handler so it can be restored, and collects form-list messages in the
    // meantime.
    auto saved = ShowFormListMessage;
    ShowFormListMessage = [&](const QString& text) { listMessages.append(text); };
    bool listedAtEnd = false;
    {
        TWindow w = CreateWindow();
        ASSERT_TRUE(w);
        // Registered through TFrParent::Create under the Exif panel, so it is destroyed with the
        // window.
        auto* frame =
            TFrParent::Create<TTestFrame>(Part<TAdvNavBarPanel>(*w, "nbPanelExifInfo"), &listedAtEnd);
        ASSERT_TRUE(ThreadSync->FormList.contains(frame));
        ASSERT_TRUE(ThreadSync->FormList.contains(TreeOf(*w)));
    }
    // Runs the events left pending after the window's destruction before the results are checked.
    QApplication::processEvents();
    EXPECT_TRUE(listedAtEnd) << "the frame went after the form list";
    EXPECT_TRUE(listMessages.isEmpty());
    EXPECT_EQ(ThreadSync, nullptr);
    EXPECT_EQ(LangObj, nullptr);
    EXPECT_EQ(MainWindow, nullptr);
    ShowFormListMessage = saved;
}

namespace {

// A window whose panels hold edits, to drive the close question.
class TEditedMain : public TfmMain
{
public:
    // A window whose edit state is set by the test: HasModifiedRows reports Modified, and saves
    // and clears are counted.
    TEditedMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;

    // True by default, so closing asks first.
    bool Modified = true;
    bool SaveOk = true;
    int Saves = 0, Clears = 0;

protected:
    bool HasModifiedRows() const override { return Modified; }
    // A failed save leaves the rows modified. The result tells the close whether the save
    // succeeded.
    bool SaveChanges(const QStringList&) override
    {
        ++Saves;
        Modified = !SaveOk;
        return SaveOk;
    }
    void ClearModified() override
    {
        ++Clears;
        Modified = false;
    }
};

// Presses the message box's button with the given text as soon as the box is up.
void AnswerWith(const QString& caption)
{
    // Queued with a zero delay, so it runs once the modal question's own event loop is turning. It
    // clicks the button whose text, with "&" removed, matches the caption; "&Yes" matches "Yes".
    QTimer::singleShot(0, [caption] {
        auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only this lambda, not the test.
        ASSERT_NE(box, nullptr);
        for (QPushButton* b : box->Buttons)
            if (b->text().remove('&') == caption)
                b->click();
    });
}

} // namespace

TEST(MainForm, ClosingWithPendingEditsAsksFirst)
{
    ClearSettings();
    // Yes saves and closes, No clears the edits and closes, and Cancel keeps the window. Yes with
    // a failing save also keeps it, after one save.
    struct Row
    {
        const char* Answer;
        bool SaveOk;
        bool Closes;
        int Saves, Clears;
    } rows[] = {{"Yes", true, true, 1, 0},
                {"No", true, true, 0, 1},
                {"Cancel", true, false, 0, 0},
                {"Yes", false, false, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.Answer) + (r.SaveOk ? "" : ", save fails"));
        // Built as Create builds the window, but as a TEditedMain, so that the edit hooks above
        // are used.
        std::unique_ptr<TEditedMain> w(MakeWindow<TEditedMain>());
        ASSERT_TRUE(w);
        w->SaveOk = r.SaveOk;
        w->show();
        // The program's loop ends once the close is accepted, whatever was answered on the way.
        constexpr int Ended = 7;
        QEventLoop loop;
        int ends = 0;
        // Runs when the close is accepted. It counts the ends and leaves the loop with Ended.
        WatchMainWindowClose(w.get(), [&] {
            ++ends;
            loop.exit(Ended);
        });
        bool closed = false;
        // Queued, so the loop is already running when close() waits on the question.
        QTimer::singleShot(0, [&] {
            // Turns "Yes" into "cap_yes" and translates it, matching the button caption in the
            // current language.
            AnswerWith(LangObj->Translate(QString("cap_") + QString(r.Answer).toLower()));
            closed = w->close();
            // A refused close never fires the watcher, so the loop is ended here with 0.
            if (ends == 0)
                loop.exit(0);
        });
        EXPECT_EQ(loop.exec(), r.Closes ? Ended : 0);
        EXPECT_EQ(closed, r.Closes);
        EXPECT_EQ(ends, r.Closes ? 1 : 0);
        EXPECT_EQ(w->isVisible(), !r.Closes);
        EXPECT_EQ(w->Saves, r.Saves);
        EXPECT_EQ(w->Clears, r.Clears);
    }
    // Nothing modified: no question.
    std::unique_ptr<TEditedMain> w(MakeWindow<TEditedMain>());
    w->Modified = false;
    w->show();
    EXPECT_TRUE(w->close());
}

// After a window starts, the registry offers neither the video nor the camera RAW format. The
// "cr2" extension still resolves, to an entry served by a plug-in.
TEST(MainForm, FormatRegistryOffersNoVideoAndRawFilesThroughThePlugIn)
{
    ClearSettings();
    // Resets to the built-in formats before and after the test, so registry changes do not reach
    // other tests.
    TFormatRegistry::Instance().ResetToBuiltIns();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    EXPECT_FALSE(TFormatRegistry::Instance().Find(FormatVideo));
    EXPECT_FALSE(TFormatRegistry::Instance().Find(FormatCameraRaw));
    const auto raw = TFormatRegistry::Instance().ForExtension("cr2");
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->Plugin);
    TFormatRegistry::Instance().ResetToBuiltIns();
}

TEST(MainForm, FolderTreeStartsAtTheLastFolderAndRemembersTheSelectedOne)
{
    QTemporaryDir dir;
    const QString first = dir.path() + "/first";
    const QString second = dir.path() + "/second";
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    // A symbolic link to the second folder, used as a choice in the last row.
    ASSERT_TRUE(QFile::link(second, dir.path() + "/link"));

    // Stale, missing and network paths open the Documents folder and store it. Choosing a link in
    // the last row still leaves the first folder stored.
    struct Row
    {
        QString LastPath;
        QString Opens;    // the tree's folder at start
        QString BrowseTo; // chosen before the end; empty: none
        QString Stored;   // "LastPath" afterwards
    } rows[] = {
        {first, first, second, second},
        {dir.path() + "/gone", documents, "", documents},
        {"//server/photos", documents, "", documents},
        {first, first, dir.path() + "/link", first},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.LastPath.toStdString());
        ClearSettings();
        {
            platform::TSettingsStore store;
            store.WriteText("Settings/LastPath", r.LastPath);
        }
        TWindow w = CreateWindow();
        ASSERT_TRUE(w);
        // Canonical paths make the comparison independent of links and trailing separators.
        EXPECT_EQ(QFileInfo(TreeOf(*w)->SelectedPath()).canonicalFilePath(),
                  QFileInfo(r.Opens).canonicalFilePath());
        if (!r.BrowseTo.isEmpty()) {
            // BrowseTo reports success for an existing folder, the link included.
            EXPECT_TRUE(TreeOf(*w)->BrowseTo(r.BrowseTo));
        }
        // Destroying the window writes Settings/LastPath.
        w.reset();
        EXPECT_EQ(QFileInfo(StoredText("Settings/LastPath")).canonicalFilePath(),
                  QFileInfo(r.Stored).canonicalFilePath());
    }
}

// The quick search is registered, offered only over a shown grid, finds rows by their shown names
// and keeps the selection on a miss. Clicking the indicator while the box is open closes it.
TEST(MainForm, QuickSearchIsOfferedOverAShownGridAndSelectsInIt)
{
    ClearSettings();
    TWindow w = CreateWindow();
    ASSERT_TRUE(w);
    TfmQuickSearch* quick = Part<TfmQuickSearch>(*w, "fmQuickSearch");
    ASSERT_NE(quick, nullptr);
    EXPECT_TRUE(ThreadSync->FormList.contains(quick));
    TAdvNavBar* bar = Part<TAdvNavBar>(*w, "AdvNavBar");

    // The Exif grid is hidden until a file is shown; the indicator follows it.
    bar->SetActiveTabIndex(2);
    ASSERT_TRUE(ExifOf(*w)->StrGrid->isHidden());
    EXPECT_FALSE(bar->ShowPopupIndicator());
    ExifOf(*w)->ShowGrid();
    EXPECT_TRUE(bar->ShowPopupIndicator());
    ExifOf(*w)->HideGrid();
    EXPECT_FALSE(bar->ShowPopupIndicator());
    ExifOf(*w)->ShowGrid();
    // The maker-notes and IPTC tabs offer their own grids while those are shown.
    const std::pair<int, QTableView*> others[] = {{0, Part<TFrMakerNotes>(*w, "MakerNotesPanel")->StrGrid},
                                                  {1, IptcOf(*w)->StrGrid}};
    for (const auto& [tab, other] : others) {
        bar->SetActiveTabIndex(tab);
        EXPECT_EQ(bar->ShowPopupIndicator(), !other->isHidden()) << tab;
    }

    // The search goes through the active tab's grid by the names shown ("Focal length").
    bar->SetActiveTabIndex(2);
    QTableView* grid = ExifOf(*w)->StrGrid;
    // "FOCAL L" matches the shown name "Focal length" regardless of case, and selects the row
    // whose key is FocalLength.
    ASSERT_TRUE(w->QuickSearchFind("FOCAL L"));
    EXPECT_EQ(grid->model()->index(grid->currentIndex().row(), 0).data(TMetaGridModel::KeyRole).toString(),
              "FocalLength");
    const int row = grid->currentIndex().row();
    // A search with no match reports false and leaves the current row where it was.
    EXPECT_FALSE(w->QuickSearchFind("focal lx"));
    EXPECT_EQ(grid->currentIndex().row(), row);

    // The indicator drops the box down; clicking it again while it is open closes it.
    quick->SetRollDownSpeed(0);
    bool open = false;
    // Queued so it runs while the first click has the box down. It records that the box is
    // visible, then clicks again to close it.
    QTimer::singleShot(0, w.get(), [&] {
        open = quick->isVisible();
        w->ShowQuickSearch();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Closes the box after 5000 ms in case the second click fails. A watchdog that is still active
    // at the end shows that the second click closed the box.
    QObject::connect(&watchdog, &QTimer::timeout, [&] { quick->CloseUp(); });
    watchdog.start(5000);
    // Returns only after the box has closed, so the checks below see the finished roll-down and
    // close.
    w->AdvNavBarPopupMenuClick();
    EXPECT_TRUE(open);
    EXPECT_TRUE(watchdog.isActive());
    EXPECT_FALSE(quick->isVisible());
}
