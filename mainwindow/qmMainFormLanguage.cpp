// The main window's captions and the language switch.
#include "base/MultiLang.h"
#include "base/qmIniRegistry.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"
#include "widgets/GlowButton.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <array>

namespace {

// Without a language object every caption falls back to its key, so the window still shows text
// before any language file is loaded.
QString Tr(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

// The keys are plain ASCII literals, so reading them as Latin-1 gives the same characters.
QString Tr(const char* key)
{
    return Tr(QString::fromLatin1(key));
}

// The file menu in menu order; each with the titles of its sub-menu's entries.
struct TFileMenuKeys
{
    // The file menu's top-level entry this row retitles.
    const char* Key;
    // Seven slots fit the longest sub-menu (the edit group); unused slots are null, which is what
    // stops the loop over a sub-menu's entries.
    std::array<const char*, 7> Entries;
};
// Rows pair up with the menu's top-level entries by position, so their order must match
// CreateFileMenu: five sub-menus, then Preferences and Close, which have no sub-menu.
const std::array<TFileMenuKeys, 7> FileMenuKeys{{
    {"menu_open", {"cap_open_folder", "cap_open_image"}},
    {"menu_edit",
     {"cap_copy_image", "cap_cut_to_clipbrd", "cap_copy_to_clipbrd", "cap_paste_from_clipbrd",
      "cap_select_all", "cap_selection_none", "cap_selection_invert"}},
    {"menu_export", {"cap_export_template", "cap_export_to_exel", "cap_export_to_word"}},
    {"menu_import", {"cap_import_template", "cap_import_twain"}},
    {"menu_print", {"cap_print_image", "cap_print_info"}},
    {"menu_preferences", {}},
    {"menu_close", {}},
}};

} // namespace

void TfmMain::ApplyLanguage()
{
    // The colour scheme button shows the name of the scheme in use.
    ribbon_.gbtnColorScheme->setText(ColorSchemeName(state_.ColorScheme));

    ribbon_.Localize();
    opMain->setTabText(opMain->indexOf(opageFolders), Tr("cap_folders"));
    opMain->setTabText(opMain->indexOf(opageSearch), Tr("cap_search"));
    // Member pointers pair each navigation bar panel with its caption key, so one loop retitles
    // all four.
    const std::array<std::pair<TAdvNavBarPanel * TfmMain::*, const char*>, 4> PanelKeys{{
        {&TfmMain::nbPanelMainInfo, "cap_main_info"},
        {&TfmMain::nbPanelExifInfo, "cap_exif_info"},
        {&TfmMain::nbPanelIPTCInfo, "cap_iptc_info"},
        {&TfmMain::nbPanelMakerNotes, "cap_maker_notes_info"},
    }};
    for (const auto& [panel, key] : PanelKeys)
        (this->*panel)->SetCaption(Tr(key));
    // Indexed by scheme number, the same order as ColorSchemes, not the order the scheme menu
    // lists them in.
    QAction* const schemeItems[ColorSchemeCount] = {miLuna,    miObsidian, miBlue,  miOlive,
                                                    miClassic, miXP,       miSilver};
    for (int i = 0; i < ColorSchemeCount; ++i)
        schemeItems[i]->setText(Tr(ColorSchemes[i].CaptionKey));

    ohStyler->HelpLine = Tr("hint_press_f1");

    const QList<QAction*> menu = AdvPreviewMenu1->actions();
    // Stops at whichever is shorter, the table or the menu, so a menu with fewer entries is never
    // read past its end.
    for (size_t i = 0; i < FileMenuKeys.size() && i < size_t(menu.size()); ++i) {
        QAction* item = menu[qsizetype(i)];
        item->setText(Tr(FileMenuKeys[i].Key));
        if (QMenu* sub = item->menu()) {
            const QList<QAction*> entries = sub->actions();
            // A null key ends the sub-menu; entries beyond the listed keys keep their captions.
            for (qsizetype j = 0; j < entries.size() && FileMenuKeys[i].Entries[size_t(j)]; ++j)
                entries[j]->setText(Tr(FileMenuKeys[i].Entries[size_t(j)]));
        }
    }

    // The translated text is HTML-escaped because the panel shows rich text; the site fills both
    // the link target and its visible text.
    const QString site = QString::fromLatin1(ProductWebSite);
    StatusBar->SetPanelText(0, Tr("text_go_to").toHtmlEscaped() +
                                   QStringLiteral(" <a href=\"%1\">%1</a>").arg(site));
}

void TfmMain::LocalizeAll()
{
    // The window's own captions come first, then those of every window registered for the language
    // switch.
    ApplyLanguage();
    ApplyLanguageToRegistered();
    // The texts about the file shown and the selection are worded anew at once, not at the next click.
    if (DM && !ribbon_.tbPager->Caption().isEmpty())
        ShowHeadline(QString::fromStdU16String(DM->ImageMain.Params.FILENAME));
    // The selection count is worded anew whether or not a file is shown.
    ShowSelectionCount();
}

void TfmMain::FillLanguageMenu()
{
    // Cleared first so that filling the menu again adds no duplicate entries.
    pmLanguages->clear();
    for (int i = 0; i < LangObj->Languages.size(); ++i) {
        // A listing entry has the form name=...; the part before '=' is the language name, and an
        // entry without '=' is taken whole.
        const QString name = LangObj->Languages[i].left(LangObj->Languages[i].indexOf(QLatin1Char('=')));
        auto* item = pmLanguages->addAction(name);
        // The position in the listing is what LanguageMenuClick selects and what the drop-down
        // compares to mark the current language.
        item->setData(i);
        item->setCheckable(true);
        // A language without field names cannot be switched to: the two text sets would mix.
        bool hasDic = false;
        // Dictionary names are matched without regard to case, so the two listings may spell a
        // name differently.
        for (const QString& entry : DicObj->Languages)
            hasDic =
                hasDic || entry.left(entry.indexOf(QLatin1Char('='))).compare(name, Qt::CaseInsensitive) == 0;
        item->setEnabled(hasDic);
        connect(item, &QAction::triggered, this, [this, item] { LanguageMenuClick(item); });
    }
}

// Switches both text sets together, or neither: if the dictionary has no language of the chosen
// name, both go back to the previous one.
void TfmMain::LanguageMenuClick(QAction* item)
{
    const int index = item->data().toInt();
    const QString previous = LangObj->Language;
    LangObj->SelectLanguageByIndex(index);
    // The field names follow by language name: the listings of ".lng" and ".dic" files need not be in
    // the same order.
    DicObj->SelectLanguage(LangObj->Language);
    if (DicObj->Language == QLatin1String(NoLanguage)) {
        LangObj->SelectLanguage(previous);
        DicObj->SelectLanguage(previous);
        return;
    }
    // The button shows the dictionary's language name, which the case-insensitive match may spell
    // differently from the menu entry.
    ribbon_.gBtnLanguages->setText(DicObj->Language);
    LocalizeAll();
}

void TfmMain::gBtnLanguagesDropDown()
{
    // Exactly one entry, the current language, is checked each time the menu opens.
    for (QAction* item : pmLanguages->actions())
        item->setChecked(item->data().toInt() == LangObj->LanguageIndex);
}
