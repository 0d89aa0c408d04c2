// The main window's ribbon: the pager with its four pages, their tool bars and buttons, the file-menu
// button and the quick-access bar with the history buttons. A part the window holds to itself; its
// components keep their design names, also as objectNames.
#pragma once

class QWidget;
class TAdvGlowButton;
class TAdvPage;
class TAdvToolBar;
class TAdvToolBarPager;

class TMainRibbon
{
public:
    // Builds the ribbon as a child of window. The buttons follow the window's actions, found by their
    // design names, so the actions exist before.
    void Create(QWidget* window);
    // The captions and hints of the pages, tool bars and buttons in the current language.
    void Localize();

    TAdvToolBarPager* tbPager = nullptr;
    TAdvGlowButton* sbtnFileMenu = nullptr;
    QWidget* AdvQuickAccessToolBar1 = nullptr;
    TAdvGlowButton *btnPrev = nullptr, *btnNext = nullptr;
    TAdvPage *PageWrite = nullptr, *PageExport = nullptr, *PagePrinting = nullptr, *PageTools = nullptr;
    TAdvToolBar *tbSelection = nullptr, *AdvToolBar12 = nullptr, *tbClipboard = nullptr,
                *tbBackUpResotore = nullptr;
    TAdvToolBar *tbImportFromScanner = nullptr, *tbExport = nullptr, *tbImport = nullptr,
                *tbExportByGps = nullptr, *tbKeywording = nullptr;
    TAdvToolBar* tbPrint = nullptr;
    TAdvToolBar *tbLanguages = nullptr, *tbStyles = nullptr, *tbHelp = nullptr, *tbHomePage = nullptr;
    TAdvGlowButton *gbtnSelectAll = nullptr, *gbtnSelectNone = nullptr, *gbtnInvertSelect = nullptr;
    TAdvGlowButton *btnReload = nullptr, *btnSave = nullptr, *BtnDelete = nullptr;
    TAdvGlowButton *gbtnCopyImageToClipboard = nullptr, *gbtnCutToClipboard = nullptr,
                   *gbtnCopyToClipboard = nullptr, *gbtnPasteFromClipboard = nullptr;
    TAdvGlowButton *gbtnBackup = nullptr, *gBtnRestore = nullptr;
    TAdvGlowButton* gbtnImportFromScanner = nullptr;
    TAdvGlowButton *gbtnExportWord = nullptr, *gbtnExportExel = nullptr, *gbtnExport = nullptr,
                   *gbtnExportToCSV = nullptr;
    TAdvGlowButton *gbtnImportCSV = nullptr, *gbtnImport = nullptr;
    TAdvGlowButton *gbtnExportToGoogleEarth = nullptr, *gbtnExportToGoogleMaps = nullptr;
    TAdvGlowButton *gbtnTranslateKeywords = nullptr, *gbtnAutoKeywords = nullptr;
    TAdvGlowButton *gbtnPrintImage = nullptr, *gbtnPrintInfo = nullptr;
    TAdvGlowButton* gBtnLanguages = nullptr;
    TAdvGlowButton *gbtnColorScheme = nullptr, *gbtnGlow = nullptr;
    TAdvGlowButton *gbtnHelp = nullptr, *gbtnAbout = nullptr, *gbtnHomePage = nullptr;
};
