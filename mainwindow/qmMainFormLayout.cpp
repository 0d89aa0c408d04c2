// The main window's components: ribbon, file menu, popup menus, the pager, browser area and
// navigation bar, and the status bar.
#include "mainwindow/qmMainForm.h"
#include "widgets/GlowButton.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeHint.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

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

} // namespace

void TfmMain::CreateFileMenu()
{
    // The ribbon's file menu; the window owns it and every sub-menu.
    AdvPreviewMenu1 = new QMenu(this);
    AdvPreviewMenu1->setObjectName(QStringLiteral("AdvPreviewMenu1"));
    AdvPreviewMenu1->setMinimumWidth(200);
    // English captions that ApplyLanguage retitles by position, so this order must stay that of
    // FileMenuKeys.
    const std::array<std::pair<const char*, QList<QAction*>>, 5> groups{{
        {"&Open", {ActOpenFolder, ActOpenFile}},
        {"&Edit",
         {ActCopyImageToClipboard, ActCut, ActCopy, ActPaste, ActSelectAll, ActSelectClear, ActSelectInvert}},
        {"E&xport", {ActExport, ActExportToExel, ActExportToWord}},
        {"&Import", {ActImport, ActTwain}},
        {"&Print", {ActPrintImage, ActPrintInfo}},
    }};
    // Each group becomes a sub-menu holding its actions in the order listed.
    for (const auto& [caption, actions] : groups) {
        QMenu* sub = AdvPreviewMenu1->addMenu(QString::fromLatin1(caption));
        sub->setMinimumWidth(300);
        sub->addActions(actions);
    }
    // Preferences and Close come sixth and seventh, matching the two rows without entries in
    // FileMenuKeys.
    AdvPreviewMenu1->addAction(ActPreferences);
    // The last entry ends the program: its caption ("Exit") would otherwise stand twice in the
    // menu, once without anything behind it.
    QAction* exit = AdvPreviewMenu1->addAction(QStringLiteral("&Close"));
    exit->setObjectName(QStringLiteral("AdvPreviewMenu1Buttons0"));
    connect(exit, &QAction::triggered, this, &TfmMain::AdvPreviewMenu1Buttons0Click);
    ribbon_.sbtnFileMenu->setMenu(AdvPreviewMenu1);
}

void TfmMain::CreateMenus()
{
    pmScheme = new QMenu(this);
    pmScheme->setObjectName(QStringLiteral("pmScheme"));
    // Member pointers indexed by scheme number, so each created item lands in its own field.
    QAction* TfmMain::*const items[ColorSchemeCount] = {
        &TfmMain::miLuna,    &TfmMain::miObsidian, &TfmMain::miBlue,  &TfmMain::miOlive,
        &TfmMain::miClassic, &TfmMain::miXP,       &TfmMain::miSilver};
    for (int tag = 0; tag < ColorSchemeCount; ++tag) {
        // The object name keeps the whole MenuItem name; the caption drops its first two
        // characters.
        auto* item = new QAction(QString::fromLatin1(ColorSchemes[tag].MenuItem).mid(2), this);
        item->setObjectName(QString::fromLatin1(ColorSchemes[tag].MenuItem));
        // The scheme number travels in the action's data: all seven items share one handler, which
        // reads it from there.
        item->setData(tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { miLunaClick(item); });
        this->*items[tag] = item;
    }
    // The menu's order differs from the scheme numbers.
    for (QAction* item : {miLuna, miObsidian, miSilver, miBlue, miOlive, miClassic, miXP})
        pmScheme->addAction(item);
    // The check marks are set again just before the menu opens.
    connect(pmScheme, &QMenu::aboutToShow, this, &TfmMain::gbtnColorSchemeDropDown);
    ribbon_.gbtnColorScheme->setMenu(pmScheme);
    // A click on the button opens the menu at once, with no separate arrow to press.
    ribbon_.gbtnColorScheme->setPopupMode(QToolButton::InstantPopup);
    ribbon_.gbtnColorScheme->setEnabled(true);

    pmLanguages = new QMenu(this);
    pmLanguages->setObjectName(QStringLiteral("pmLanguages"));
    connect(pmLanguages, &QMenu::aboutToShow, this, &TfmMain::gBtnLanguagesDropDown);
    ribbon_.gBtnLanguages->setMenu(pmLanguages);
    ribbon_.gBtnLanguages->setPopupMode(QToolButton::InstantPopup);
    ribbon_.gBtnLanguages->setEnabled(true);

    ribbon_.gbtnGlow->setCheckable(true);
    ribbon_.gbtnGlow->setEnabled(true);
    connect(ribbon_.gbtnGlow, &QToolButton::clicked, this, &TfmMain::GlowBtnClick);

    // Filled by the folder history when it drops down.
    pmPrev = new QMenu(this);
    // Both menus start empty.
    pmPrev->setObjectName(QStringLiteral("pmPrev"));
    pmNext = new QMenu(this);
    pmNext->setObjectName(QStringLiteral("pmNext"));
    ribbon_.btnPrev->setMenu(pmPrev);
    ribbon_.btnNext->setMenu(pmNext);

    ohStyler = new TAdvOfficeHint(this);
    ohStyler->setObjectName(QStringLiteral("ohStyler"));
}

void TfmMain::CreateClientArea()
{
    // One column holding, top to bottom: the pager, the splitter with the work area (which takes
    // all spare height), and the status bar.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("plClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ribbon_.tbPager);

    // Left child, index 0, is the tab widget; right child, index 1, is the browser frame; the
    // stretch factors below rely on this order.
    AdvSplitter1 = new QSplitter(Qt::Horizontal, central);
    AdvSplitter1->setObjectName(QStringLiteral("AdvSplitter1"));
    AdvSplitter1->setChildrenCollapsible(false);
    AdvSplitter1->setHandleWidth(4);
    column->addWidget(AdvSplitter1, 1);

    opMain = new QTabWidget(AdvSplitter1);
    opMain->setObjectName(QStringLiteral("opMain"));
    opageFolders = new QWidget;
    opageFolders->setObjectName(QStringLiteral("opageFolders"));
    // Each page gets a margin-free layout so that what is later put into it fills the page.
    new QVBoxLayout(opageFolders);
    opageFolders->layout()->setContentsMargins(0, 0, 0, 0);
    opageSearch = new QWidget;
    opageSearch->setObjectName(QStringLiteral("opageSearch"));
    new QVBoxLayout(opageSearch);
    opageSearch->layout()->setContentsMargins(0, 0, 0, 0);
    // ApplyLanguage finds these tabs by page, not by position, to give them their translated
    // titles.
    opMain->addTab(opageFolders, QStringLiteral("Folders"));
    opMain->addTab(opageSearch, QStringLiteral("Search"));

    plBrowser = new QFrame(AdvSplitter1);
    plBrowser->setObjectName(QStringLiteral("plBrowser"));
    auto* browserLayout = new QHBoxLayout(plBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    // Inside the browser frame: the browser area at index 0, the navigation bar at index 1.
    SpRigth = new QSplitter(Qt::Horizontal, plBrowser);
    SpRigth->setObjectName(QStringLiteral("SpRigth"));
    SpRigth->setChildrenCollapsible(false);
    SpRigth->setHandleWidth(4);
    browserLayout->addWidget(SpRigth);
    plBrowserArea = new QWidget(SpRigth);
    plBrowserArea->setObjectName(QStringLiteral("plBrowserArea"));
    // The browser area shows one child at a time.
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
    // Panels are added in array order, giving Maker Notes tab 0, IPTC 1, EXIF 2 and Main Info 3,
    // the indexes the quick search looks grids up by.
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
    // Each drag stores the side panel's new width in the window state: the tree's width for the
    // left splitter, the navigation bar's for the right.
    connect(AdvSplitter1, &QSplitter::splitterMoved, this, [this] { state_.TreeSize = opMain->width(); });
    connect(SpRigth, &QSplitter::splitterMoved, this, [this] { state_.InfoTreeSize = AdvNavBar->width(); });

    CreateStatusBar();
    column->addWidget(StatusBar);
    setCentralWidget(central);
}

void TfmMain::CreateStatusBar()
{
    StatusBar = new TAdvOfficeStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Panel indexes follow the order added: 0 text with the link, 1 progress, 2 a narrow text
    // panel, 3 the last text panel.
    StatusBar->AddPanel(TStatusPanelKind::Text, 200, true, false);
    StatusBar->AddPanel(TStatusPanelKind::Progress, 95, false, true);
    StatusBar->AddPanel(TStatusPanelKind::Text, 20, true, false);
    // The design's 930 pixels are what the other panels leave of the design width: the last panel
    // takes the rest, so that the window can still shrink to its minimum size.
    StatusBar->AddPanel(TStatusPanelKind::Text, 0, true, false);
    StatusBar->SetPanelAlignment(3, Qt::AlignVCenter | Qt::AlignRight);
    StatusBar->SetPanelText(3, QStringLiteral("<b><i><font color=\"#ffffff\">Norvale</font></i></b>&nbsp;"));
    // A progress of -1 is the empty state the batch progress also returns to when it is cleared.
    StatusBar->SetProgress(1, -1);
    // The web-site link that ApplyLanguage puts into panel 0 opens in the system browser.
    StatusBar->PanelLabel(0)->setOpenExternalLinks(true);
}
