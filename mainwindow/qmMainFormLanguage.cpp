// The main window's captions and the language switch.
#include "widgets/GlowButton.h"
#include "core/MainWindowIntf.h"
#include "base/MultiLang.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "core/ParentForm.h"
#include "widgets/ToolBarPager.h"
#include "base/qmIniRegistry.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <array>

namespace {

QString Tr(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

QString Tr(const char* key)
{
    return Tr(QString::fromLatin1(key));
}

struct TToolBarKeys
{
    TAdvToolBar* TfmMain::*Bar;
    const char* Caption;
    const char* Notes; // office-hint notes and title; none: caption key + "_hint" and "_title"
    const char* Title;
};

const std::array<TToolBarKeys, 13> ToolBarKeys{{
    {&TfmMain::tbClipboard, "cap_clipbrd", nullptr, nullptr},
    {&TfmMain::tbSelection, "cap_selection", nullptr, nullptr},
    {&TfmMain::tbPrint, "cap_print_image_info", nullptr, nullptr},
    {&TfmMain::tbExport, "cap_export", nullptr, nullptr},
    {&TfmMain::tbKeywording, "cap_keywording", nullptr, nullptr},
    {&TfmMain::tbImport, "cap_import", nullptr, nullptr},
    {&TfmMain::tbImportFromScanner, "cap_import_from_scanner", nullptr, nullptr},
    {&TfmMain::tbStyles, "cap_styles", nullptr, nullptr},
    {&TfmMain::tbLanguages, "cap_languages", nullptr, nullptr},
    {&TfmMain::tbBackUpResotore, "cap_backuprestore", nullptr, nullptr},
    {&TfmMain::tbHelp, "cap_online_help", nullptr, nullptr},
    {&TfmMain::tbExportByGps, "cap_export_by_gps", "cap_export_by_hint", "cap_export_by_title"},
    {&TfmMain::AdvToolBar12, "cap_notes_bar", nullptr, nullptr},
}};

struct TButtonKeys
{
    TAdvGlowButton* TfmMain::*Button;
    const char* Key;
    const char* HintTail; // appended to the hint
    bool Notes;           // office-hint notes from key + "_title"
};

const std::array<TButtonKeys, 24> ButtonKeys{{
    {&TfmMain::gbtnCopyImageToClipboard, "cap_copy_image", "", false},
    {&TfmMain::gbtnCopyToClipboard, "cap_copy_to_clipbrd", " (Ctrl+C)", false},
    {&TfmMain::gbtnCutToClipboard, "cap_cut_to_clipbrd", " (Ctrl+X)", false},
    {&TfmMain::gbtnPasteFromClipboard, "cap_paste_from_clipbrd", " (Ctrl+V)", false},
    {&TfmMain::gbtnSelectAll, "cap_select_all", "", false},
    {&TfmMain::gbtnSelectNone, "cap_selection_none", "", false},
    {&TfmMain::gbtnInvertSelect, "cap_selection_invert", "", false},
    {&TfmMain::btnSave, "cap_save", "", true},
    {&TfmMain::BtnDelete, "cap_delete", "", true},
    {&TfmMain::btnReload, "cap_reload", "", true},
    {&TfmMain::gbtnPrintImage, "cap_print_image", "", false},
    {&TfmMain::gbtnPrintInfo, "cap_print_info", "", false},
    {&TfmMain::gbtnExport, "cap_export_template", "", false},
    {&TfmMain::gbtnExportWord, "cap_export_to_word", "", false},
    {&TfmMain::gbtnExportToCSV, "cap_export_to_csv", "", false},
    {&TfmMain::gbtnExportExel, "cap_export_to_exel", "", false},
    {&TfmMain::gbtnImport, "cap_import_template", "", false},
    {&TfmMain::gbtnImportFromScanner, "cap_import_twain", "", false},
    {&TfmMain::gbtnGlow, "cap_glow", "", false},
    {&TfmMain::gbtnBackup, "cap_backup", "", false},
    {&TfmMain::gBtnRestore, "cap_restore", "", false},
    {&TfmMain::gbtnHomePage, "cap_home_page", "", false},
    {&TfmMain::gbtnHelp, "cap_online_help", "", false},
    {&TfmMain::gbtnAbout, "cap_about", "", false},
}};

// Buttons whose caption is not a text (icons only, or a value such as the language) get a hint only.
const std::array<std::pair<TAdvGlowButton * TfmMain::*, const char*>, 8> HintKeys{{
    {&TfmMain::gbtnTranslateKeywords, "cap_keywrd_trans"},
    {&TfmMain::gbtnAutoKeywords, "cap_auto_keywrd"},
    {&TfmMain::gbtnExportToGoogleMaps, "cap_export_to_gmaps"},
    {&TfmMain::gbtnExportToGoogleEarth, "cap_export_to_gearth"},
    {&TfmMain::gbtnColorScheme, "cap_color_scheme_hint"},
    {&TfmMain::gBtnLanguages, "cap_language_hint"},
    {&TfmMain::btnPrev, "hint_back"},
    {&TfmMain::btnNext, "hint_forward"},
}};

const std::array<std::pair<TAdvPage * TfmMain::*, const char*>, 4> PageKeys{{
    {&TfmMain::PageWrite, "cap_write"},
    {&TfmMain::PagePrinting, "cap_printing"},
    {&TfmMain::PageTools, "cap_tools"},
    {&TfmMain::PageExport, "cap_export"},
}};

const std::array<std::pair<TAdvNavBarPanel * TfmMain::*, const char*>, 4> PanelKeys{{
    {&TfmMain::nbPanelMainInfo, "cap_main_info"},
    {&TfmMain::nbPanelExifInfo, "cap_exif_info"},
    {&TfmMain::nbPanelIPTCInfo, "cap_iptc_info"},
    {&TfmMain::nbPanelMakerNotes, "cap_maker_notes_info"},
}};

// The file menu in menu order; each with the titles of its sub-menu's entries.
struct TFileMenuKeys
{
    const char* Key;
    std::array<const char*, 7> Entries;
};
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

QString Key(const char* key, const char* tail)
{
    return QString::fromLatin1(key) + QString::fromLatin1(tail);
}

} // namespace

void TfmMain::ApplyLanguage()
{
    gbtnColorScheme->setText(ColorSchemeName(ColorScheme));

    for (const auto& [page, key] : PageKeys)
        (this->*page)->Caption = Tr(key);
    tbPager->UpdatePageCaptions();
    opMain->setTabText(opMain->indexOf(opageFolders), Tr("cap_folders"));
    opMain->setTabText(opMain->indexOf(opageSearch), Tr("cap_search"));
    for (const auto& [panel, key] : PanelKeys)
        (this->*panel)->SetCaption(Tr(key));
    QAction* const schemeItems[ColorSchemeCount] = {miLuna,    miObsidian, miBlue,  miOlive,
                                                    miClassic, miXP,       miSilver};
    for (int i = 0; i < ColorSchemeCount; ++i)
        schemeItems[i]->setText(Tr(ColorSchemes[i].CaptionKey));

    for (const TToolBarKeys& row : ToolBarKeys) {
        TAdvToolBar* bar = this->*row.Bar;
        bar->SetCaption(Tr(row.Caption));
        TAdvOfficeHint::SetHint(bar,
                                Tr(row.Title ? QString::fromLatin1(row.Title) : Key(row.Caption, "_title")),
                                Tr(row.Notes ? QString::fromLatin1(row.Notes) : Key(row.Caption, "_hint")));
    }
    for (const TButtonKeys& row : ButtonKeys) {
        TAdvGlowButton* button = this->*row.Button;
        button->setText(Tr(row.Key));
        const QString hint = Tr(Key(row.Key, "_hint")) + QString::fromLatin1(row.HintTail);
        if (row.Notes)
            TAdvOfficeHint::SetHint(button, hint, Tr(Key(row.Key, "_title")));
        else
            button->setToolTip(hint);
    }
    for (const auto& [button, key] : HintKeys)
        (this->*button)->setToolTip(Tr(key));
    ohStyler->HelpLine = Tr("hint_press_f1");
    TAdvOfficeHint::SetHint(sbtnFileMenu, Tr("file_menu_title"), Tr("file_menu_hint"));

    const QList<QAction*> menu = AdvPreviewMenu1->actions();
    for (size_t i = 0; i < FileMenuKeys.size() && i < size_t(menu.size()); ++i) {
        QAction* item = menu[qsizetype(i)];
        item->setText(Tr(FileMenuKeys[i].Key));
        if (QMenu* sub = item->menu()) {
            const QList<QAction*> entries = sub->actions();
            for (qsizetype j = 0; j < entries.size() && FileMenuKeys[i].Entries[size_t(j)]; ++j)
                entries[j]->setText(Tr(FileMenuKeys[i].Entries[size_t(j)]));
        }
    }

    const QString site = QString::fromLatin1(ProductWebSite);
    StatusBar->SetPanelText(0, Tr("text_go_to").toHtmlEscaped() +
                                   QStringLiteral(" <a href=\"%1\">%1</a>").arg(site));
}

void TfmMain::LocalizeAll()
{
    ApplyLanguage();
    ApplyLanguageToRegistered();
    // The texts about the file shown and the selection are worded anew at once, not at the next click.
    if (DM && !tbPager->Caption().isEmpty())
        tbPager->SetCaption(DM->GetStatusText());
    ShowSelectionCount();
}

void TfmMain::FillLanguageMenu()
{
    pmLanguages->clear();
    for (int i = 0; i < LangObj->Languages.size(); ++i) {
        const QString name = LangObj->Languages[i].left(LangObj->Languages[i].indexOf(QLatin1Char('=')));
        auto* item = pmLanguages->addAction(name);
        item->setData(i);
        item->setCheckable(true);
        // A language without field names cannot be switched to: the two text sets would mix.
        bool hasDic = false;
        for (const QString& entry : DicObj->Languages)
            hasDic =
                hasDic || entry.left(entry.indexOf(QLatin1Char('='))).compare(name, Qt::CaseInsensitive) == 0;
        item->setEnabled(hasDic);
        connect(item, &QAction::triggered, this, [this, item] { LanguageMenuClick(item); });
    }
}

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
    gBtnLanguages->setText(DicObj->Language);
    LocalizeAll();
}

void TfmMain::gBtnLanguagesDropDown()
{
    for (QAction* item : pmLanguages->actions())
        item->setChecked(item->data().toInt() == LangObj->LanguageIndex);
}
