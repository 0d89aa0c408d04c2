/*
 * Builds the main window's ribbon from member-pointer tables, then fills in its texts from
 * language keys. Create walks ToolBarRows and ButtonRows to make each tool bar and button. It
 * stores each one in its TMainRibbon member and places it on its page, on its bar or in the
 * quick-access layout, binding buttons to the window's actions by name. Localize walks PageKeys,
 * ToolBarKeys, ButtonKeys and HintKeys to set captions and hints through Tr, so Create must have
 * filled every member first. Widgets are added to their parent in the order of their rows.
 */
#include "mainwindow/MainRibbon.h"

#include "base/MultiLang.h"
#include "widgets/GlowButton.h"
#include "widgets/OfficeHint.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <algorithm>
#include <array>

namespace {

// One tool bar: the page member it is added to, the member it is stored in, its objectName and its
// first caption.
struct TToolBarRow
{
    TAdvPage* TMainRibbon::*Page;
    TAdvToolBar* TMainRibbon::*Bar;
    const char* Name;
    const char* Caption; // design caption, replaced from the language texts
};

// Rows are added to their page in this order. tbHomePage has no row in ToolBarKeys, so its empty
// caption is never replaced.
const std::array<TToolBarRow, 14> ToolBarRows{{
    {&TMainRibbon::PageWrite, &TMainRibbon::tbSelection, "tbSelection", "Selection"},
    {&TMainRibbon::PageWrite, &TMainRibbon::AdvToolBar12, "AdvToolBar12", "Notes (right-click on buttons)"},
    {&TMainRibbon::PageWrite, &TMainRibbon::tbClipboard, "tbClipboard", "Clipboard"},
    {&TMainRibbon::PageWrite, &TMainRibbon::tbBackUpResotore, "tbBackUpResotore", "BackUp/Restore"},
    {&TMainRibbon::PageExport, &TMainRibbon::tbImportFromScanner, "tbImportFromScanner",
     "Import from scanner "},
    {&TMainRibbon::PageExport, &TMainRibbon::tbExport, "tbExport", "Export"},
    {&TMainRibbon::PageExport, &TMainRibbon::tbImport, "tbImport", "Import"},
    {&TMainRibbon::PageExport, &TMainRibbon::tbExportByGps, "tbExportByGps", "Export by GPS Location"},
    {&TMainRibbon::PageExport, &TMainRibbon::tbKeywording, "tbKeywording", "Keywording"},
    {&TMainRibbon::PagePrinting, &TMainRibbon::tbPrint, "tbPrint", "Image/Info"},
    {&TMainRibbon::PageTools, &TMainRibbon::tbLanguages, "tbLanguages", "Languages"},
    {&TMainRibbon::PageTools, &TMainRibbon::tbStyles, "tbStyles", "Styles"},
    {&TMainRibbon::PageTools, &TMainRibbon::tbHelp, "tbHelp", "Help"},
    {&TMainRibbon::PageTools, &TMainRibbon::tbHomePage, "tbHomePage", ""},
}};

// One button: the bar member it goes on (null means the quick-access bar), the member it is stored
// in, its objectName, the action it follows and its standard icon.
struct TButtonRow
{
    TAdvToolBar* TMainRibbon::*Bar;
    TAdvGlowButton* TMainRibbon::*Button;
    const char* Name;
    const char* Action; // the action's design name; none: the button has an event of its own or a menu
    QStyle::StandardPixmap Icon;
};

// Buttons are added to their bar in row order, after ToolBarRows has set every bar. gbtnImportCSV
// and gbtnImport both follow ActImport, and gbtnImportCSV is hidden once all rows are made.
const std::array<TButtonRow, 33> ButtonRows{{
    {&TMainRibbon::tbSelection, &TMainRibbon::gbtnSelectAll, "gbtnSelectAll", "ActSelectAll",
     QStyle::SP_DialogApplyButton},
    {&TMainRibbon::tbSelection, &TMainRibbon::gbtnSelectNone, "gbtnSelectNone", "ActSelectClear",
     QStyle::SP_DialogResetButton},
    {&TMainRibbon::tbSelection, &TMainRibbon::gbtnInvertSelect, "gbtnInvertSelect", "ActSelectInvert",
     QStyle::SP_BrowserReload},
    {&TMainRibbon::AdvToolBar12, &TMainRibbon::btnReload, "btnReload", "ActRefresh",
     QStyle::SP_BrowserReload},
    {&TMainRibbon::AdvToolBar12, &TMainRibbon::btnSave, "btnSave", "ActSave", QStyle::SP_DialogSaveButton},
    {&TMainRibbon::AdvToolBar12, &TMainRibbon::BtnDelete, "BtnDelete", "ActDelete", QStyle::SP_TrashIcon},
    {&TMainRibbon::tbClipboard, &TMainRibbon::gbtnCopyImageToClipboard, "gbtnCopyImageToClipboard",
     "ActCopyImageToClipboard", QStyle::SP_FileIcon},
    {&TMainRibbon::tbClipboard, &TMainRibbon::gbtnCutToClipboard, "gbtnCutToClipboard", "ActCut",
     QStyle::SP_DialogDiscardButton},
    {&TMainRibbon::tbClipboard, &TMainRibbon::gbtnCopyToClipboard, "gbtnCopyToClipboard", "ActCopy",
     QStyle::SP_FileLinkIcon},
    {&TMainRibbon::tbClipboard, &TMainRibbon::gbtnPasteFromClipboard, "gbtnPasteFromClipboard", "ActPaste",
     QStyle::SP_DialogOpenButton},
    {&TMainRibbon::tbBackUpResotore, &TMainRibbon::gbtnBackup, "gbtnBackup", "ActBackUp",
     QStyle::SP_DriveHDIcon},
    {&TMainRibbon::tbBackUpResotore, &TMainRibbon::gBtnRestore, "gBtnRestore", "ActRestore",
     QStyle::SP_ArrowBack},
    {&TMainRibbon::tbImportFromScanner, &TMainRibbon::gbtnImportFromScanner, "gbtnImportFromScanner",
     "ActTwain", QStyle::SP_ComputerIcon},
    {&TMainRibbon::tbExport, &TMainRibbon::gbtnExportWord, "gbtnExportWord", "ActExportToWord",
     QStyle::SP_FileDialogDetailedView},
    {&TMainRibbon::tbExport, &TMainRibbon::gbtnExportExel, "gbtnExportExel", "ActExportToExel",
     QStyle::SP_FileDialogListView},
    {&TMainRibbon::tbExport, &TMainRibbon::gbtnExport, "gbtnExport", "ActExport", QStyle::SP_FileDialogEnd},
    {&TMainRibbon::tbExport, &TMainRibbon::gbtnExportToCSV, "gbtnExportToCSV", "ActExportToCSV",
     QStyle::SP_FileDialogContentsView},
    {&TMainRibbon::tbImport, &TMainRibbon::gbtnImportCSV, "gbtnImportCSV", "ActImport",
     QStyle::SP_FileDialogStart},
    {&TMainRibbon::tbImport, &TMainRibbon::gbtnImport, "gbtnImport", "ActImport", QStyle::SP_FileDialogStart},
    {&TMainRibbon::tbExportByGps, &TMainRibbon::gbtnExportToGoogleEarth, "gbtnExportToGoogleEarth",
     "ActExportGEarth", QStyle::SP_DriveNetIcon},
    {&TMainRibbon::tbExportByGps, &TMainRibbon::gbtnExportToGoogleMaps, "gbtnExportToGoogleMaps",
     "ActExportGMaps", QStyle::SP_DirLinkIcon},
    {&TMainRibbon::tbKeywording, &TMainRibbon::gbtnTranslateKeywords, "gbtnTranslateKeywords",
     "ActKeywordTrans", QStyle::SP_MessageBoxQuestion},
    {&TMainRibbon::tbKeywording, &TMainRibbon::gbtnAutoKeywords, "gbtnAutoKeywords", "ActAutoKeywords",
     QStyle::SP_MediaSeekForward},
    {&TMainRibbon::tbPrint, &TMainRibbon::gbtnPrintImage, "gbtnPrintImage", "ActPrintImage",
     QStyle::SP_DesktopIcon},
    {&TMainRibbon::tbPrint, &TMainRibbon::gbtnPrintInfo, "gbtnPrintInfo", "ActPrintInfo",
     QStyle::SP_FileDialogInfoView},
    {&TMainRibbon::tbLanguages, &TMainRibbon::gBtnLanguages, "gBtnLanguages", nullptr,
     QStyle::SP_MessageBoxInformation},
    {&TMainRibbon::tbStyles, &TMainRibbon::gbtnColorScheme, "gbtnColorScheme", nullptr,
     QStyle::SP_DesktopIcon},
    {&TMainRibbon::tbStyles, &TMainRibbon::gbtnGlow, "gbtnGlow", nullptr, QStyle::SP_MediaPlay},
    {&TMainRibbon::tbHelp, &TMainRibbon::gbtnHelp, "gbtnHelp", "ActHelp", QStyle::SP_DialogHelpButton},
    {&TMainRibbon::tbHelp, &TMainRibbon::gbtnAbout, "gbtnAbout", nullptr, QStyle::SP_MessageBoxInformation},
    {&TMainRibbon::tbHomePage, &TMainRibbon::gbtnHomePage, "gbtnHomePage", nullptr, QStyle::SP_DirHomeIcon},
    // The history buttons of the quick-access bar.
    {nullptr, &TMainRibbon::btnPrev, "btnPrev", nullptr, QStyle::SP_ArrowLeft},
    {nullptr, &TMainRibbon::btnNext, "btnNext", nullptr, QStyle::SP_ArrowRight},
}};

// Ribbon buttons that show their icon and a hint only: no caption is ever given to them.
const std::array<TAdvGlowButton * TMainRibbon::*, 4> IconOnlyButtons{{
    &TMainRibbon::gbtnTranslateKeywords,
    &TMainRibbon::gbtnAutoKeywords,
    &TMainRibbon::gbtnExportToGoogleEarth,
    &TMainRibbon::gbtnExportToGoogleMaps,
}};

// Icon side in pixels for buttons on a ribbon bar; quick-access buttons use 16.
constexpr int RibbonIconSize = 24;

// Buttons follow their action's enabled and visible state; the caption stays the button's own,
// since the ribbon captions and the menu titles of one action differ.
void BindAction(TAdvGlowButton* button, QAction* action)
{
    // Copies the action's enabled and checkable flags onto the button; it runs again on each
    // changed signal of the action.
    auto sync = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setCheckable(action->isCheckable());
    };
    // With button as the context object, the connection ends when the button is destroyed.
    QObject::connect(action, &QAction::changed, button, sync);
    // A click triggers the action, so the button does whatever the action's own handlers do.
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    // changed fires only on later changes, so the current state is copied once here.
    sync();
}

// Language keys of one tool bar; when Notes or Title is null they are built from Caption, e.g.
// cap_clipbrd gives cap_clipbrd_hint and cap_clipbrd_title.
struct TToolBarKeys
{
    TAdvToolBar* TMainRibbon::*Bar;
    const char* Caption;
    const char* Notes; // office-hint notes and title; none: caption key + "_hint" and "_title"
    const char* Title;
};

const std::array<TToolBarKeys, 13> ToolBarKeys{{
    {&TMainRibbon::tbClipboard, "cap_clipbrd", nullptr, nullptr},
    {&TMainRibbon::tbSelection, "cap_selection", nullptr, nullptr},
    {&TMainRibbon::tbPrint, "cap_print_image_info", nullptr, nullptr},
    {&TMainRibbon::tbExport, "cap_export", nullptr, nullptr},
    {&TMainRibbon::tbKeywording, "cap_keywording", nullptr, nullptr},
    {&TMainRibbon::tbImport, "cap_import", nullptr, nullptr},
    {&TMainRibbon::tbImportFromScanner, "cap_import_from_scanner", nullptr, nullptr},
    {&TMainRibbon::tbStyles, "cap_styles", nullptr, nullptr},
    {&TMainRibbon::tbLanguages, "cap_languages", nullptr, nullptr},
    {&TMainRibbon::tbBackUpResotore, "cap_backuprestore", nullptr, nullptr},
    {&TMainRibbon::tbHelp, "cap_online_help", nullptr, nullptr},
    {&TMainRibbon::tbExportByGps, "cap_export_by_gps", "cap_export_by_hint", "cap_export_by_title"},
    {&TMainRibbon::AdvToolBar12, "cap_notes_bar", nullptr, nullptr},
}};

// Language keys of one button: Key gives its caption, and Key + "_hint" gives its hint.
struct TButtonKeys
{
    TAdvGlowButton* TMainRibbon::*Button;
    const char* Key;
    const char* HintTail; // appended to the hint
    bool Notes;           // office-hint notes from key + "_title"
};

// Example: gbtnCopyToClipboard gets caption Tr("cap_copy_to_clipbrd") and tool tip
// Tr("cap_copy_to_clipbrd_hint") + " (Ctrl+C)". The tail is added after translation, so it stays
// as written in every language. Only btnSave, BtnDelete and btnReload have Notes set.
const std::array<TButtonKeys, 24> ButtonKeys{{
    {&TMainRibbon::gbtnCopyImageToClipboard, "cap_copy_image", "", false},
    {&TMainRibbon::gbtnCopyToClipboard, "cap_copy_to_clipbrd", " (Ctrl+C)", false},
    {&TMainRibbon::gbtnCutToClipboard, "cap_cut_to_clipbrd", " (Ctrl+X)", false},
    {&TMainRibbon::gbtnPasteFromClipboard, "cap_paste_from_clipbrd", " (Ctrl+V)", false},
    {&TMainRibbon::gbtnSelectAll, "cap_select_all", "", false},
    {&TMainRibbon::gbtnSelectNone, "cap_selection_none", "", false},
    {&TMainRibbon::gbtnInvertSelect, "cap_selection_invert", "", false},
    {&TMainRibbon::btnSave, "cap_save", "", true},
    {&TMainRibbon::BtnDelete, "cap_delete", "", true},
    {&TMainRibbon::btnReload, "cap_reload", "", true},
    {&TMainRibbon::gbtnPrintImage, "cap_print_image", "", false},
    {&TMainRibbon::gbtnPrintInfo, "cap_print_info", "", false},
    {&TMainRibbon::gbtnExport, "cap_export_template", "", false},
    {&TMainRibbon::gbtnExportWord, "cap_export_to_word", "", false},
    {&TMainRibbon::gbtnExportToCSV, "cap_export_to_csv", "", false},
    {&TMainRibbon::gbtnExportExel, "cap_export_to_exel", "", false},
    {&TMainRibbon::gbtnImport, "cap_import_template", "", false},
    {&TMainRibbon::gbtnImportFromScanner, "cap_import_twain", "", false},
    {&TMainRibbon::gbtnGlow, "cap_glow", "", false},
    {&TMainRibbon::gbtnBackup, "cap_backup", "", false},
    {&TMainRibbon::gBtnRestore, "cap_restore", "", false},
    {&TMainRibbon::gbtnHomePage, "cap_home_page", "", false},
    {&TMainRibbon::gbtnHelp, "cap_online_help", "", false},
    {&TMainRibbon::gbtnAbout, "cap_about", "", false},
}};

// Buttons whose caption is not a text (icons only, or a value such as the language) get a hint only.
const std::array<std::pair<TAdvGlowButton * TMainRibbon::*, const char*>, 8> HintKeys{{
    {&TMainRibbon::gbtnTranslateKeywords, "cap_keywrd_trans"},
    {&TMainRibbon::gbtnAutoKeywords, "cap_auto_keywrd"},
    {&TMainRibbon::gbtnExportToGoogleMaps, "cap_export_to_gmaps"},
    {&TMainRibbon::gbtnExportToGoogleEarth, "cap_export_to_gearth"},
    {&TMainRibbon::gbtnColorScheme, "cap_color_scheme_hint"},
    {&TMainRibbon::gBtnLanguages, "cap_language_hint"},
    {&TMainRibbon::btnPrev, "hint_back"},
    {&TMainRibbon::btnNext, "hint_forward"},
}};

// Language keys of the four pages' captions.
const std::array<std::pair<TAdvPage * TMainRibbon::*, const char*>, 4> PageKeys{{
    {&TMainRibbon::PageWrite, "cap_write"},
    {&TMainRibbon::PagePrinting, "cap_printing"},
    {&TMainRibbon::PageTools, "cap_tools"},
    {&TMainRibbon::PageExport, "cap_export"},
}};

// Translates key through LangObj; while there is no language object, the key itself is shown, e.g.
// "cap_save".
QString Tr(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

QString Tr(const char* key)
{
    return Tr(QString::fromLatin1(key));
}

// Joins a key and a suffix, e.g. Key("cap_save", "_hint") is "cap_save_hint".
QString Key(const char* key, const char* tail)
{
    return QString::fromLatin1(key) + QString::fromLatin1(tail);
}

} // namespace

// Makes the widgets in dependency order: the pages, then the tool bars on them, then the
// quick-access widget and the buttons. After that come the pager's pages, the file-menu button and
// the active page. Each step reads members that an earlier one set, so the steps cannot be
// reordered freely.
void TMainRibbon::Create(QWidget* window)
{
    tbPager = new TAdvToolBarPager(window);
    tbPager->setObjectName(QStringLiteral("tbPager"));

    // Design captions, which Localize replaces through PageKeys.
    const std::array<std::pair<TAdvPage * TMainRibbon::*, const char*>, 4> pages{{
        {&TMainRibbon::PageWrite, "Write"},
        {&TMainRibbon::PageExport, "Export"},
        {&TMainRibbon::PagePrinting, "Printing"},
        {&TMainRibbon::PageTools, "Tools"},
    }};
    // objectNames, matched to pages by index.
    const char* pageNames[] = {"PageWrite", "PageExport", "PagePrinting", "PageTools"};
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* page = new TAdvPage;
        page->setObjectName(QString::fromLatin1(pageNames[i]));
        page->Caption = QString::fromLatin1(pages[i].second);
        // Stores the page in the member that the row's pointer-to-member names, so the later
        // tables can reach it.
        this->*pages[i].first = page;
    }
    // Needs the pages made above, since each row's page is read through its member pointer.
    for (const TToolBarRow& row : ToolBarRows) {
        auto* bar = new TAdvToolBar;
        bar->setObjectName(QString::fromLatin1(row.Name));
        bar->SetCaption(QString::fromLatin1(row.Caption));
        (this->*row.Page)->AddToolBar(bar);
        this->*row.Bar = bar;
    }

    // Made before the buttons, since rows with no bar are added to its layout.
    AdvQuickAccessToolBar1 = new QWidget;
    AdvQuickAccessToolBar1->setObjectName(QStringLiteral("AdvQuickAccessToolBar1"));
    auto* quick = new QHBoxLayout(AdvQuickAccessToolBar1);
    quick->setContentsMargins(0, 0, 0, 0);
    quick->setSpacing(1);

    for (const TButtonRow& row : ButtonRows) {
        auto* button = new TAdvGlowButton;
        button->setObjectName(QString::fromLatin1(row.Name));
        // Ribbon buttons ask for 24-pixel pixmaps, quick-access ones for 16.
        const int size = row.Bar ? RibbonIconSize : 16;
        // Some themes have small sizes only; scaled up, every caption sits on the same line.
        QPixmap picture = window->style()->standardIcon(row.Icon).pixmap(size, size);
        // E.g. a style that returns 16x16 for a 24 request is scaled up to 24x24; a non-square
        // picture keeps its aspect ratio within 24x24.
        if (picture.width() != size)
            picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        button->setIcon(QIcon(picture));
        if (row.Bar) {
            button->setIconSize(QSize(RibbonIconSize, RibbonIconSize));
            // Only the four buttons in IconOnlyButtons drop the text under the icon; HintKeys
            // gives them tool tips.
            const bool iconOnly = std::ranges::find(IconOnlyButtons, row.Button) != IconOnlyButtons.end();
            button->setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
            // Every ribbon button is at least 52 pixels wide, whatever its caption.
            button->setMinimumWidth(52);
            (this->*row.Bar)->AddButton(button);
        } else {
            button->setIconSize(QSize(16, 16));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            // MenuButtonPopup gives the history buttons a separate arrow for a menu set on the
            // button, and the fixed 32x22 size leaves room for it.
            button->setPopupMode(QToolButton::MenuButtonPopup);
            button->setFixedSize(32, 22);
            quick->addWidget(button);
        }
        // The action is looked up by its design name only among window's direct children, so it
        // must exist and be parented to window before Create runs.
        if (row.Action)
            BindAction(button, window->findChild<QAction*>(QString::fromLatin1(row.Action),
                                                           Qt::FindDirectChildrenOnly));
        else
            button->setEnabled(false); // events of their own are enabled where they are connected
        // Stored after set-up, so Localize and the window reach each button through its member.
        this->*row.Button = button;
    }
    // Hidden, not removed: it still exists and stays bound to ActImport, and none of Localize's
    // tables names it.
    gbtnImportCSV->hide();

    // Added after all bars and buttons are on them, in the order Write, Export, Printing, Tools.
    for (TAdvPage* page : {PageWrite, PageExport, PagePrinting, PageTools})
        tbPager->AddPage(page);

    sbtnFileMenu = new TAdvGlowButton;
    sbtnFileMenu->setObjectName(QStringLiteral("sbtnFileMenu"));
    // Uses the application's window icon when one is set, else the style's open-folder icon.
    sbtnFileMenu->setIcon(QApplication::windowIcon().isNull()
                              ? window->style()->standardIcon(QStyle::SP_DirOpenIcon)
                              : QApplication::windowIcon());
    sbtnFileMenu->setIconSize(QSize(18, 18));
    sbtnFileMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtnFileMenu->setFixedSize(30, 22);
    // InstantPopup opens the button's menu on any click, with no default action of its own.
    sbtnFileMenu->setPopupMode(QToolButton::InstantPopup);
    tbPager->SetFileMenuButton(sbtnFileMenu);
    tbPager->SetQuickAccessBar(AdvQuickAccessToolBar1);
    // The Write page is shown first.
    tbPager->SetActivePage(PageWrite);
}

// Needs Create to have run, since every member read here is dereferenced without a null check.
// Each call sets every text from the tables, so calling it again replaces the previous texts.
void TMainRibbon::Localize()
{
    for (const auto& [page, key] : PageKeys)
        (this->*page)->Caption = Tr(key);
    // The captions are written to the page fields first, and the pager then updates its shown
    // captions from them.
    tbPager->UpdatePageCaptions();
    for (const TToolBarKeys& row : ToolBarKeys) {
        TAdvToolBar* bar = this->*row.Bar;
        bar->SetCaption(Tr(row.Caption));
        // The title comes from Title or Caption + "_title", and the notes from Notes or Caption +
        // "_hint". For tbExportByGps these are cap_export_by_title and cap_export_by_hint, not
        // keys built from cap_export_by_gps.
        TAdvOfficeHint::SetHint(bar,
                                Tr(row.Title ? QString::fromLatin1(row.Title) : Key(row.Caption, "_title")),
                                Tr(row.Notes ? QString::fromLatin1(row.Notes) : Key(row.Caption, "_hint")));
    }
    for (const TButtonKeys& row : ButtonKeys) {
        TAdvGlowButton* button = this->*row.Button;
        button->setText(Tr(row.Key));
        const QString hint = Tr(Key(row.Key, "_hint")) + QString::fromLatin1(row.HintTail);
        // For btnSave, BtnDelete and btnReload the hint goes into an office hint with Tr(Key +
        // "_title") beside it; every other button gets it as a plain tool tip.
        if (row.Notes)
            TAdvOfficeHint::SetHint(button, hint, Tr(Key(row.Key, "_title")));
        else
            button->setToolTip(hint);
    }
    // These buttons get no caption from Localize, only a tool tip.
    for (const auto& [button, key] : HintKeys)
        (this->*button)->setToolTip(Tr(key));
    // The file-menu button has only an office hint, taken from fixed keys.
    TAdvOfficeHint::SetHint(sbtnFileMenu, Tr("file_menu_title"), Tr("file_menu_hint"));
}
