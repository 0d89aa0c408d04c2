// The main window's components: ribbon, file menu, popup menus, the pager, browser area and
// navigation bar, and the status bar.
#include "widgets/GlowButton.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"
#include "mainwindow/qmMainForm.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

struct TToolBarRow
{
    TAdvPage* TfmMain::*Page;
    TAdvToolBar* TfmMain::*Bar;
    const char* Name;
    const char* Caption; // design caption, replaced from the language texts
};

const std::array<TToolBarRow, 14> ToolBarRows{{
    {&TfmMain::PageWrite, &TfmMain::tbSelection, "tbSelection", "Selection"},
    {&TfmMain::PageWrite, &TfmMain::AdvToolBar12, "AdvToolBar12", "Notes (right-click on buttons)"},
    {&TfmMain::PageWrite, &TfmMain::tbClipboard, "tbClipboard", "Clipboard"},
    {&TfmMain::PageWrite, &TfmMain::tbBackUpResotore, "tbBackUpResotore", "BackUp/Restore"},
    {&TfmMain::PageExport, &TfmMain::tbImportFromScanner, "tbImportFromScanner", "Import from scanner "},
    {&TfmMain::PageExport, &TfmMain::tbExport, "tbExport", "Export"},
    {&TfmMain::PageExport, &TfmMain::tbImport, "tbImport", "Import"},
    {&TfmMain::PageExport, &TfmMain::tbExportByGps, "tbExportByGps", "Export by GPS Location"},
    {&TfmMain::PageExport, &TfmMain::tbKeywording, "tbKeywording", "Keywording"},
    {&TfmMain::PagePrinting, &TfmMain::tbPrint, "tbPrint", "Image/Info"},
    {&TfmMain::PageTools, &TfmMain::tbLanguages, "tbLanguages", "Languages"},
    {&TfmMain::PageTools, &TfmMain::tbStyles, "tbStyles", "Styles"},
    {&TfmMain::PageTools, &TfmMain::tbHelp, "tbHelp", "Help"},
    {&TfmMain::PageTools, &TfmMain::tbHomePage, "tbHomePage", ""},
}};

struct TButtonRow
{
    TAdvToolBar* TfmMain::*Bar;
    TAdvGlowButton* TfmMain::*Button;
    const char* Name;
    QAction* TfmMain::*Action; // none: the button has an event of its own or a menu
    QStyle::StandardPixmap Icon;
};

const std::array<TButtonRow, 33> ButtonRows{{
    {&TfmMain::tbSelection, &TfmMain::gbtnSelectAll, "gbtnSelectAll", &TfmMain::ActSelectAll,
     QStyle::SP_DialogApplyButton},
    {&TfmMain::tbSelection, &TfmMain::gbtnSelectNone, "gbtnSelectNone", &TfmMain::ActSelectClear,
     QStyle::SP_DialogResetButton},
    {&TfmMain::tbSelection, &TfmMain::gbtnInvertSelect, "gbtnInvertSelect", &TfmMain::ActSelectInvert,
     QStyle::SP_BrowserReload},
    {&TfmMain::AdvToolBar12, &TfmMain::btnReload, "btnReload", &TfmMain::ActRefresh,
     QStyle::SP_BrowserReload},
    {&TfmMain::AdvToolBar12, &TfmMain::btnSave, "btnSave", &TfmMain::ActSave, QStyle::SP_DialogSaveButton},
    {&TfmMain::AdvToolBar12, &TfmMain::BtnDelete, "BtnDelete", &TfmMain::ActDelete, QStyle::SP_TrashIcon},
    {&TfmMain::tbClipboard, &TfmMain::gbtnCopyImageToClipboard, "gbtnCopyImageToClipboard",
     &TfmMain::ActCopyImageToClipboard, QStyle::SP_FileIcon},
    {&TfmMain::tbClipboard, &TfmMain::gbtnCutToClipboard, "gbtnCutToClipboard", &TfmMain::ActCut,
     QStyle::SP_DialogDiscardButton},
    {&TfmMain::tbClipboard, &TfmMain::gbtnCopyToClipboard, "gbtnCopyToClipboard", &TfmMain::ActCopy,
     QStyle::SP_FileLinkIcon},
    {&TfmMain::tbClipboard, &TfmMain::gbtnPasteFromClipboard, "gbtnPasteFromClipboard", &TfmMain::ActPaste,
     QStyle::SP_DialogOpenButton},
    {&TfmMain::tbBackUpResotore, &TfmMain::gbtnBackup, "gbtnBackup", &TfmMain::ActBackUp,
     QStyle::SP_DriveHDIcon},
    {&TfmMain::tbBackUpResotore, &TfmMain::gBtnRestore, "gBtnRestore", &TfmMain::ActRestore,
     QStyle::SP_ArrowBack},
    {&TfmMain::tbImportFromScanner, &TfmMain::gbtnImportFromScanner, "gbtnImportFromScanner",
     &TfmMain::ActTwain, QStyle::SP_ComputerIcon},
    {&TfmMain::tbExport, &TfmMain::gbtnExportWord, "gbtnExportWord", &TfmMain::ActExportToWord,
     QStyle::SP_FileDialogDetailedView},
    {&TfmMain::tbExport, &TfmMain::gbtnExportExel, "gbtnExportExel", &TfmMain::ActExportToExel,
     QStyle::SP_FileDialogListView},
    {&TfmMain::tbExport, &TfmMain::gbtnExport, "gbtnExport", &TfmMain::ActExport, QStyle::SP_FileDialogEnd},
    {&TfmMain::tbExport, &TfmMain::gbtnExportToCSV, "gbtnExportToCSV", &TfmMain::ActExportToCSV,
     QStyle::SP_FileDialogContentsView},
    {&TfmMain::tbImport, &TfmMain::gbtnImportCSV, "gbtnImportCSV", &TfmMain::ActImport,
     QStyle::SP_FileDialogStart},
    {&TfmMain::tbImport, &TfmMain::gbtnImport, "gbtnImport", &TfmMain::ActImport, QStyle::SP_FileDialogStart},
    {&TfmMain::tbExportByGps, &TfmMain::gbtnExportToGoogleEarth, "gbtnExportToGoogleEarth",
     &TfmMain::ActExportGEarth, QStyle::SP_DriveNetIcon},
    {&TfmMain::tbExportByGps, &TfmMain::gbtnExportToGoogleMaps, "gbtnExportToGoogleMaps",
     &TfmMain::ActExportGMaps, QStyle::SP_DirLinkIcon},
    {&TfmMain::tbKeywording, &TfmMain::gbtnTranslateKeywords, "gbtnTranslateKeywords",
     &TfmMain::ActKeywordTrans, QStyle::SP_MessageBoxQuestion},
    {&TfmMain::tbKeywording, &TfmMain::gbtnAutoKeywords, "gbtnAutoKeywords", &TfmMain::ActAutoKeywords,
     QStyle::SP_MediaSeekForward},
    {&TfmMain::tbPrint, &TfmMain::gbtnPrintImage, "gbtnPrintImage", &TfmMain::ActPrintImage,
     QStyle::SP_DesktopIcon},
    {&TfmMain::tbPrint, &TfmMain::gbtnPrintInfo, "gbtnPrintInfo", &TfmMain::ActPrintInfo,
     QStyle::SP_FileDialogInfoView},
    {&TfmMain::tbLanguages, &TfmMain::gBtnLanguages, "gBtnLanguages", nullptr,
     QStyle::SP_MessageBoxInformation},
    {&TfmMain::tbStyles, &TfmMain::gbtnColorScheme, "gbtnColorScheme", nullptr, QStyle::SP_DesktopIcon},
    {&TfmMain::tbStyles, &TfmMain::gbtnGlow, "gbtnGlow", nullptr, QStyle::SP_MediaPlay},
    {&TfmMain::tbHelp, &TfmMain::gbtnHelp, "gbtnHelp", &TfmMain::ActHelp, QStyle::SP_DialogHelpButton},
    {&TfmMain::tbHelp, &TfmMain::gbtnAbout, "gbtnAbout", nullptr, QStyle::SP_MessageBoxInformation},
    {&TfmMain::tbHomePage, &TfmMain::gbtnHomePage, "gbtnHomePage", nullptr, QStyle::SP_DirHomeIcon},
    // The history buttons of the quick-access bar.
    {nullptr, &TfmMain::btnPrev, "btnPrev", nullptr, QStyle::SP_ArrowLeft},
    {nullptr, &TfmMain::btnNext, "btnNext", nullptr, QStyle::SP_ArrowRight},
}};

// Ribbon buttons that show their icon and a hint only: no caption is ever given to them.
const std::array<TAdvGlowButton* TfmMain::*, 4> IconOnlyButtons{{
    &TfmMain::gbtnTranslateKeywords,
    &TfmMain::gbtnAutoKeywords,
    &TfmMain::gbtnExportToGoogleEarth,
    &TfmMain::gbtnExportToGoogleMaps,
}};

constexpr int RibbonIconSize = 24;

// Buttons follow their action's enabled and visible state; the caption stays the button's own,
// since the ribbon captions and the menu titles of one action differ.
void BindAction(TAdvGlowButton* button, QAction* action)
{
    auto sync = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setCheckable(action->isCheckable());
    };
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    sync();
}

} // namespace

void TfmMain::CreateRibbon()
{
    tbPager = new TAdvToolBarPager(this);
    tbPager->setObjectName(QStringLiteral("tbPager"));

    const std::array<std::pair<TAdvPage * TfmMain::*, const char*>, 4> pages{{
        {&TfmMain::PageWrite, "Write"},
        {&TfmMain::PageExport, "Export"},
        {&TfmMain::PagePrinting, "Printing"},
        {&TfmMain::PageTools, "Tools"},
    }};
    const char* pageNames[] = {"PageWrite", "PageExport", "PagePrinting", "PageTools"};
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* page = new TAdvPage;
        page->setObjectName(QString::fromLatin1(pageNames[i]));
        page->Caption = QString::fromLatin1(pages[i].second);
        this->*pages[i].first = page;
    }
    for (const TToolBarRow& row : ToolBarRows) {
        auto* bar = new TAdvToolBar;
        bar->setObjectName(QString::fromLatin1(row.Name));
        bar->SetCaption(QString::fromLatin1(row.Caption));
        (this->*row.Page)->AddToolBar(bar);
        this->*row.Bar = bar;
    }

    AdvQuickAccessToolBar1 = new QWidget;
    AdvQuickAccessToolBar1->setObjectName(QStringLiteral("AdvQuickAccessToolBar1"));
    auto* quick = new QHBoxLayout(AdvQuickAccessToolBar1);
    quick->setContentsMargins(0, 0, 0, 0);
    quick->setSpacing(1);

    for (const TButtonRow& row : ButtonRows) {
        auto* button = new TAdvGlowButton;
        button->setObjectName(QString::fromLatin1(row.Name));
        const int size = row.Bar ? RibbonIconSize : 16;
        // Some themes have small sizes only; scaled up, every caption sits on the same line.
        QPixmap picture = style()->standardIcon(row.Icon).pixmap(size, size);
        if (picture.width() != size)
            picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        button->setIcon(QIcon(picture));
        if (row.Bar) {
            button->setIconSize(QSize(RibbonIconSize, RibbonIconSize));
            const bool iconOnly = std::ranges::find(IconOnlyButtons, row.Button) != IconOnlyButtons.end();
            button->setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
            button->setMinimumWidth(52);
            (this->*row.Bar)->AddButton(button);
        } else {
            button->setIconSize(QSize(16, 16));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            button->setFixedSize(32, 22);
            quick->addWidget(button);
        }
        if (row.Action)
            BindAction(button, this->*row.Action);
        else
            button->setEnabled(false); // events of their own are enabled where they are connected
        this->*row.Button = button;
    }
    gbtnImportCSV->hide();

    for (TAdvPage* page : {PageWrite, PageExport, PagePrinting, PageTools})
        tbPager->AddPage(page);

    sbtnFileMenu = new TAdvGlowButton;
    sbtnFileMenu->setObjectName(QStringLiteral("sbtnFileMenu"));
    sbtnFileMenu->setIcon(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DirOpenIcon)
                                                              : QApplication::windowIcon());
    sbtnFileMenu->setIconSize(QSize(18, 18));
    sbtnFileMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtnFileMenu->setFixedSize(30, 22);
    sbtnFileMenu->setPopupMode(QToolButton::InstantPopup);
    tbPager->SetFileMenuButton(sbtnFileMenu);
    tbPager->SetQuickAccessBar(AdvQuickAccessToolBar1);
    tbPager->SetActivePage(PageWrite);
}

void TfmMain::CreateFileMenu()
{
    AdvPreviewMenu1 = new QMenu(this);
    AdvPreviewMenu1->setObjectName(QStringLiteral("AdvPreviewMenu1"));
    AdvPreviewMenu1->setMinimumWidth(200);
    const std::array<std::pair<const char*, QList<QAction*>>, 5> groups{{
        {"&Open", {ActOpenFolder, ActOpenFile}},
        {"&Edit",
         {ActCopyImageToClipboard, ActCut, ActCopy, ActPaste, ActSelectAll, ActSelectClear, ActSelectInvert}},
        {"E&xport", {ActExport, ActExportToExel, ActExportToWord}},
        {"&Import", {ActImport, ActTwain}},
        {"&Print", {ActPrintImage, ActPrintInfo}},
    }};
    for (const auto& [caption, actions] : groups) {
        QMenu* sub = AdvPreviewMenu1->addMenu(QString::fromLatin1(caption));
        sub->setMinimumWidth(300);
        sub->addActions(actions);
    }
    AdvPreviewMenu1->addAction(ActPreferences);
    // The last entry ends the program: its caption ("Exit") would otherwise stand twice in the
    // menu, once without anything behind it.
    QAction* exit = AdvPreviewMenu1->addAction(QStringLiteral("&Close"));
    exit->setObjectName(QStringLiteral("AdvPreviewMenu1Buttons0"));
    connect(exit, &QAction::triggered, this, &TfmMain::AdvPreviewMenu1Buttons0Click);
    sbtnFileMenu->setMenu(AdvPreviewMenu1);
}

void TfmMain::CreateMenus()
{
    pmScheme = new QMenu(this);
    pmScheme->setObjectName(QStringLiteral("pmScheme"));
    QAction* TfmMain::*const items[ColorSchemeCount] = {
        &TfmMain::miLuna,    &TfmMain::miObsidian, &TfmMain::miBlue,  &TfmMain::miOlive,
        &TfmMain::miClassic, &TfmMain::miXP,       &TfmMain::miSilver};
    for (int tag = 0; tag < ColorSchemeCount; ++tag) {
        auto* item = new QAction(QString::fromLatin1(ColorSchemes[tag].MenuItem).mid(2), this);
        item->setObjectName(QString::fromLatin1(ColorSchemes[tag].MenuItem));
        item->setData(tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { miLunaClick(item); });
        this->*items[tag] = item;
    }
    // The menu's order differs from the scheme numbers.
    for (QAction* item : {miLuna, miObsidian, miSilver, miBlue, miOlive, miClassic, miXP})
        pmScheme->addAction(item);
    connect(pmScheme, &QMenu::aboutToShow, this, &TfmMain::gbtnColorSchemeDropDown);
    gbtnColorScheme->setMenu(pmScheme);
    gbtnColorScheme->setPopupMode(QToolButton::InstantPopup);
    gbtnColorScheme->setEnabled(true);

    pmLanguages = new QMenu(this);
    pmLanguages->setObjectName(QStringLiteral("pmLanguages"));
    connect(pmLanguages, &QMenu::aboutToShow, this, &TfmMain::gBtnLanguagesDropDown);
    gBtnLanguages->setMenu(pmLanguages);
    gBtnLanguages->setPopupMode(QToolButton::InstantPopup);
    gBtnLanguages->setEnabled(true);

    gbtnGlow->setCheckable(true);
    gbtnGlow->setEnabled(true);
    connect(gbtnGlow, &QToolButton::clicked, this, &TfmMain::GlowBtnClick);

    // Filled by the folder history when it drops down.
    pmPrev = new QMenu(this);
    pmPrev->setObjectName(QStringLiteral("pmPrev"));
    pmNext = new QMenu(this);
    pmNext->setObjectName(QStringLiteral("pmNext"));
    btnPrev->setMenu(pmPrev);
    btnNext->setMenu(pmNext);

    ohStyler = new TAdvOfficeHint(this);
    ohStyler->setObjectName(QStringLiteral("ohStyler"));
}

void TfmMain::CreateClientArea()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("plClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tbPager);

    AdvSplitter1 = new QSplitter(Qt::Horizontal, central);
    AdvSplitter1->setObjectName(QStringLiteral("AdvSplitter1"));
    AdvSplitter1->setChildrenCollapsible(false);
    AdvSplitter1->setHandleWidth(4);
    column->addWidget(AdvSplitter1, 1);

    opMain = new QTabWidget(AdvSplitter1);
    opMain->setObjectName(QStringLiteral("opMain"));
    opageFolders = new QWidget;
    opageFolders->setObjectName(QStringLiteral("opageFolders"));
    new QVBoxLayout(opageFolders);
    opageFolders->layout()->setContentsMargins(0, 0, 0, 0);
    opageSearch = new QWidget;
    opageSearch->setObjectName(QStringLiteral("opageSearch"));
    new QVBoxLayout(opageSearch);
    opageSearch->layout()->setContentsMargins(0, 0, 0, 0);
    opMain->addTab(opageFolders, QStringLiteral("Folders"));
    opMain->addTab(opageSearch, QStringLiteral("Search"));

    plBrowser = new QFrame(AdvSplitter1);
    plBrowser->setObjectName(QStringLiteral("plBrowser"));
    auto* browserLayout = new QHBoxLayout(plBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    SpRigth = new QSplitter(Qt::Horizontal, plBrowser);
    SpRigth->setObjectName(QStringLiteral("SpRigth"));
    SpRigth->setChildrenCollapsible(false);
    SpRigth->setHandleWidth(4);
    browserLayout->addWidget(SpRigth);
    plBrowserArea = new QWidget(SpRigth);
    plBrowserArea->setObjectName(QStringLiteral("plBrowserArea"));
    new QStackedLayout(plBrowserArea);

    AdvNavBar = new TAdvNavBar(SpRigth);
    AdvNavBar->setObjectName(QStringLiteral("AdvNavBar"));
    AdvNavBar->setMinimumWidth(150);
    // The tab indexes are fixed: the panels are looked up by them.
    const std::array<
        std::tuple<TAdvNavBarPanel * TfmMain::*, const char*, const char*, QStyle::StandardPixmap>, 4>
        panels{{
            {&TfmMain::nbPanelMakerNotes, "nbPanelMakerNotes", "Maker Notes", QStyle::SP_FileDialogListView},
            {&TfmMain::nbPanelIPTCInfo, "nbPanelIPTCInfo", "IPTC Info", QStyle::SP_FileDialogContentsView},
            {&TfmMain::nbPanelExifInfo, "nbPanelExifInfo", "EXIF Info", QStyle::SP_FileDialogDetailedView},
            {&TfmMain::nbPanelMainInfo, "nbPanelMainInfo", "Main  Info", QStyle::SP_FileDialogInfoView},
        }};
    for (const auto& [member, name, caption, icon] : panels) {
        auto* panel = new TAdvNavBarPanel;
        panel->setObjectName(QString::fromLatin1(name));
        panel->SetCaption(QString::fromLatin1(caption));
        panel->SetIcon(style()->standardIcon(icon));
        new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        AdvNavBar->AddPanel(panel);
        this->*member = panel;
    }

    // The side panels keep their widths when the window is resized; the browser takes the rest.
    AdvSplitter1->setStretchFactor(0, 0);
    AdvSplitter1->setStretchFactor(1, 1);
    SpRigth->setStretchFactor(0, 1);
    SpRigth->setStretchFactor(1, 0);
    connect(AdvSplitter1, &QSplitter::splitterMoved, this, [this] { treeSize_ = opMain->width(); });
    connect(SpRigth, &QSplitter::splitterMoved, this, [this] { infoTreeSize_ = AdvNavBar->width(); });

    CreateStatusBar();
    column->addWidget(StatusBar);
    setCentralWidget(central);
}

void TfmMain::CreateStatusBar()
{
    StatusBar = new TAdvOfficeStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->AddPanel(TStatusPanelKind::Text, 200, true, false);
    StatusBar->AddPanel(TStatusPanelKind::Progress, 95, false, true);
    StatusBar->AddPanel(TStatusPanelKind::Text, 20, true, false);
    // The design's 930 pixels are what the other panels leave of the design width: the last panel
    // takes the rest, so that the window can still shrink to its minimum size.
    StatusBar->AddPanel(TStatusPanelKind::Text, 0, true, false);
    StatusBar->SetPanelAlignment(3, Qt::AlignVCenter | Qt::AlignRight);
    StatusBar->SetPanelText(3, QStringLiteral("<b><i><font color=\"#ffffff\">Norvale</font></i></b>&nbsp;"));
    StatusBar->SetProgress(1, -1);
    StatusBar->PanelLabel(0)->setOpenExternalLinks(true);
}
