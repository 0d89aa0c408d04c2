// The main window: the ribbon, the folder/search pager, the browser with the navigation bar of the
// metadata panels, and the status bar; it owns the language texts and the lock object, and switches
// the colour scheme and the language of every registered window.
#pragma once

#include "core/BackupStore.h"
#include "core/ImageLoader.h"
#include "core/MainWindowIntf.h"
#include "core/ViewState.h"
#include "core/ViewerIntf.h"
#include "mainwindow/CurrentFile.h"
#include "mainwindow/MainRibbon.h"
#include "mainwindow/PanelIcons.h"
#include "ui/FolderHistory.h"
#include "widgets/OfficeStyles.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QImage;
class QMenu;
class QSplitter;
class QStackedLayout;
class QTabWidget;
class QTableView;
class TAdvGlowButton;
class TAdvNavBar;
class TAdvNavBarPanel;
class TAdvOfficeHint;
class TAdvOfficeStatusBar;
class TAdvPage;
class TAdvToolBar;
class TAdvToolBarPager;
class TSelectionNotice;

// Frames and windows of the other parts of the program; their places stay empty until they exist.
class TFrTree;
class TFrBrowser;
class TfrExif;
class TfrIPTC;
class TFrMain;
class TfmGouge;
class TFrSearch;
class TFrMakerNotes;
class TfmQuickSearch;
struct TMetaEdit;

// Number of colour schemes; ColorScheme indexes them.
inline constexpr int ColorSchemeCount = 7;

// The styles of the main window's stylers for one colour scheme.
struct TColorSchemeRow
{
    const char* CaptionKey;
    const char* MenuItem;
    TOfficeStyle Toolbar, Menu, PreviewMenu, StatusBar, NavBar, Panel, Pager;
};
extern const TColorSchemeRow ColorSchemes[ColorSchemeCount];

// The panel styler: the panels of the dialogs and frames take their look from it.
struct TPanelStyler
{
    TOfficeColors Colors;
    bool Bevels = true;
};

// The stylers' styles of the colour scheme in use.
struct TStylers
{
    TOfficeStyle tbStyler = TOfficeStyle::Office2003Blue, mnStyler = TOfficeStyle::Office2003Blue,
                 pmStyler = TOfficeStyle::Office2003Blue, sbStyler = TOfficeStyle::Office2003Blue,
                 opStyler = TOfficeStyle::Office2003Blue, NavBarStyle = TOfficeStyle::Office2003Blue;
    TPanelStyler plStyler{OfficeColors(TOfficeStyle::Office2003Blue)};
};

class TfmMain : public QMainWindow, public TMainWindowIntf
{
    Q_OBJECT

public:
    // Loads the language texts from languageFolder (empty: "Languages" beside the program) and builds
    // the window. None when the texts are missing: the reasons have been shown through
    // TDM::ShowFatalMessage and start-up must end.
    static TfmMain* Create(QWidget* owner = nullptr, const QString& languageFolder = {});
    ~TfmMain() override;

    // Creates and loads LangObj and DicObj; false (both freed, messages shown) when start-up must end.
    static bool LoadLanguages(const QString& languageFolder);

    // The viewer and histogram settings as last read.
    struct TViewerSettings
    {
        bool UseTransitions = false;
        int SlideDelayMs = 2000;
        bool HistShowBar = true;
        bool HistLines = false;
    };

    // What the window shows, for the tools and the tests; its parts are found by their design names
    // (objectName).
    QString GetCurrentPath() const override { return state_.Current.Path(); }
    // The list the browser shows: 0 the folder's, 1 the search result.
    uint8_t GetBrowserMode() const { return state_.View.BrowserMode; }
    const TViewerSettings& GetViewerSettings() const { return state_.ViewerSettings; }
    // A template's values are in the panels, waiting for the next save.
    bool IsTemplateApplied() const { return state_.TemplateApplied; }
    TViewerIntf* GetViewer() const { return Viewer; }
    uint8_t GetColorScheme() const { return state_.ColorScheme; }
    const TStylers& Stylers() const { return state_.Stylers; }
    // The folder the tree started in, and whether the command line named a file there.
    const QString& GetStartFolder() const { return state_.StartFolder; }
    bool IsStartFileGiven() const { return state_.StartFileGiven; }
    // The icon a panel of the navigation bar shows (TPanelIcons' index).
    int PanelIcon(TAdvNavBarPanel* panel) const;

    void ApplyColorScheme(uint8_t index);

    // The quick search (qmMainFormQuickSearch.cpp). ShowQuickSearch drops the box down at the mouse
    // and returns when it closes; a second call while it is open closes it.
    void ShowQuickSearch();
    // Selects the first row of the active panel's grid whose shown name begins with text; false when
    // none does.
    bool QuickSearchFind(const QString& text);
    // The navigation bar's menu button: the quick search.
    void AdvNavBarPopupMenuClick();

    // Selection and the current file (qmMainFormSelection.cpp).
    // Makes path the current image: parameters only, a TIFF file (or any file in viewer mode) whole.
    // False when the file could not be read (the record then holds what was read before the error).
    bool LoadFile(const QString& path) override;
    // The selected items of the active list whose extension can be read, in list order.
    QStringList GetSelectedFiles() const override;
    QString GetFocusedPath() const override;
    void SetCurrentPath(const QString& path) { state_.Current.SetPath(path); }
    // Asks whether pending edits go into the files they were made for (Yes) or are dropped (No).
    void ConfirmPendingEdits();
    // Files the tree and the browser move: the shown file's edits are asked about first.
    QStringList PendingEditFiles() const override;
    bool SettlePendingEdits() override;
    // The browser's selection settled (bursts are coalesced into one call).
    void SelectionChanged(const QString& node);
    void RefreshFrames();
    void SetBrowserMode(uint8_t mode);

    // Viewer mode (qmMainFormViewer.cpp). The window takes the viewer as a child; without one, viewer
    // mode is never entered. CreateViewer makes the program's own; SetViewer replaces it.
    void CreateViewer();
    void SetViewer(TViewerIntf* viewer);
    void SetViewerMode(bool on);
    void LeaveViewerMode();
    // The Exif or IPTC panel holds modified rows or has a cell editor open (the slide show stops).
    bool HasPendingEdits() const;

    // The folder of the hidden-field list "exif.rec" (qmMainFormTemplates.cpp).
    static QString HiddenFieldsFolder();
    // The whole image of path to the clipboard, once it is loaded off the window thread; false, after
    // saying why in a box, when that cannot start (the file is gone). A load that fails says why then.
    bool CopyImageToClipboard(const QString& path);
    // The print preview of the image of path (in viewer mode the image shown), the same way; false,
    // after saying why, also while the viewer's whole picture is still loading.
    bool PrintImageFile(const QString& path);
    // The load of the current image (a TIFF file's pixels come with its record) goes through loader
    // from now on (tests slow it down).
    void UseRecordLoader(std::unique_ptr<TImageLoader> loader);
    // The current image's record is still on its way.
    bool CurrentLoading() const;
    // Asks, then removes the metadata of every selected file that holds Exif or IPTC through the save
    // service (what describes the pixels stays, the image data is copied as stored); a failing file is
    // reported and the others go on. No backup is made (qmMainFormDelete.cpp).
    void DeleteMetadata();

    // TMainWindowIntf
    QStringList& GetHiddenFields() override { return state_.View.HiddenFields; }
    bool GetViewerMode() const override { return state_.View.ViewerMode; }
    bool GetAutoShowEditor() const override { return state_.View.AutoShowEditor; }
    void SetAutoShowEditor(bool value) override { state_.View.AutoShowEditor = value; }
    void ApplyViewerSettings() override;
    void LocalizeAll() override;
    void ReapplyDesign() override;
    // The browser's lists around a change of file associations (the preferences).
    void ActivateLists() override;
    void DeactivateLists() override;
    // Stores the panels' lines as the backup of path; false when it was not stored.
    bool BackupMetadata(const QString& path) override;
    // The browser's folder watch stops while the program writes files; pauses nest.
    void PauseFolderWatch() override;
    void ResumeFolderWatch() override;
    // The scanner's file made the current one (qmMainFormScanner.cpp).
    void ShowAcquiredFile(const QString& path) override;
    void ApplyHiddenFields() override;
    // The catalogue's backups, as the window's saves and its tools store them: a backup stored for the
    // file selected offers Restore at once.
    TBackupStore& Backups();

protected:
    explicit TfmMain(QWidget* owner);
    // Runs once the constructor chain is complete (the form's creation event).
    virtual void AfterConstruction();

    // The Exif or IPTC panel holds rows marked modified.
    virtual bool HasModifiedRows() const;
    // Writes the panels' edits into targets (the file shown, or every file of the multi-selection
    // shown); false, after telling the user why, when that failed.
    virtual bool SaveChanges(const QStringList& targets);
    // Drops the panels' modified marks.
    virtual void ClearModified();

    // The user's choice of a template file (forSave: where to export); empty when cancelled.
    virtual QString ChooseTemplateFile(bool forSave, const QString& proposed);
    // The image file to open, or the folder to browse to; empty when cancelled.
    virtual QString ChooseImageFile();
    virtual QString ChooseFolder();
    // Shows the print preview of image, printed under the task name title.
    virtual void ShowPrintPreview(const QImage& image, const QString& title);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // The command channel (qmMainFormCommands.cpp): WM_FILECOMMAND brings the window to the front and
    // reads every queued command; "v" and a path goes to that file.
    void customEvent(QEvent* event) override;

private:
    // Components, by their design names (also their objectNames).
    TMainRibbon ribbon_;
    QMenu *pmPrev, *pmNext;
    QSplitter* AdvSplitter1;
    QTabWidget* opMain;
    QWidget *opageFolders, *opageSearch;
    QFrame* plBrowser;
    QSplitter* SpRigth;
    // Holds the browser frame, or the viewer while it is docked.
    QWidget* plBrowserArea;
    TAdvNavBar* AdvNavBar;
    TAdvNavBarPanel *nbPanelMakerNotes, *nbPanelIPTCInfo, *nbPanelExifInfo, *nbPanelMainInfo;
    TAdvOfficeStatusBar* StatusBar;

    QMenu *AdvPreviewMenu1, *pmScheme, *pmLanguages;
    QAction *miLuna, *miObsidian, *miBlue, *miOlive, *miClassic, *miXP, *miSilver;
    TAdvOfficeHint* ohStyler;

    QAction *ActSave, *ActRefresh, *ActSelectAll, *ActSelectClear, *ActSelectInvert;
    QAction *ActCut, *ActCopy, *ActPaste, *ActCopyImageToClipboard;
    QAction *ActPrintImage, *ActPrintInfo, *ActExportToExel, *ActExportToWord, *ActExport, *ActImport;
    QAction *ActSelectNext, *SelectPrev, *ActBackUp, *ActRestore, *ActHelp;
    QAction *ActOpenFile, *ActOpenFolder, *ActDelete, *ActPreferences, *ActTwain;
    QAction *ActExportGMaps, *ActExportGEarth, *ActKeywordTrans, *ActShowNavigator, *ActAutoKeywords;
    QAction* ActExportToCSV;

    // The frames in the window; the tests find them by objectName.
    TFrTree* FolderTree = nullptr;
    TFrBrowser* Browser = nullptr;
    TfrExif* ExifPanel = nullptr;
    TfrIPTC* IptcPanel = nullptr;
    TFrMain* InfoPanel = nullptr;
    TFrSearch* SearchFrame = nullptr;
    TFrMakerNotes* MakerNotesPanel = nullptr;
    TfmQuickSearch* QuickSearch = nullptr;

    // The docked viewer's place; none until a viewer is handed over (SetViewer).
    QPointer<TViewerIntf> Viewer;
    TPanelIcons panelIcons_;

    // Handlers of the window's own actions, buttons and signals.
    // Layout, colour scheme and language (qmMainForm.cpp, qmMainFormStyle.cpp, qmMainFormLanguage.cpp).
    void RestoreLayout();
    void SaveLayout();
    static QString ColorSchemeName(uint8_t index);
    void ApplyLanguage();
    void FillLanguageMenu();
    void LanguageMenuClick(QAction* item);

    // Offers the quick search exactly when the active panel shows its grid.
    void AdvNavBarChange();
    // The grid of a navigation-bar tab that the quick search goes through; none for a tab without one.
    QTableView* QuickSearchGrid(int tab) const;

    // The result list's selection is about to change.
    void ResultSelectionChanging(QWidget* sender);
    void SelectionCleared();
    // Turns off every action that needs a file's content (all but moving it): nothing readable is shown.
    void DisableContentActions();
    void ShowSelectionCount();
    void MetadataModified();
    void FolderChanged();
    // The folder shown went (another program); the tree shows its nearest existing parent.
    void ShownFolderGone(const QString& gone);

    void opMainChange(int index);
    // Brings the folder page to the front (a file to be selected in the folder list).
    void ShowFolderPage();

    // "Show navigator": the viewer's navigator window on or off.
    void ActShowNavigatorExecute();
    // The viewer's deletion: takes the deleted file's item out of the search result list.
    void RemoveResultItem(const QString& path);
    void OpenInViewer(const QString& path);
    // Moves the active list's selection to the next (1) or previous (0) image and makes it current;
    // *moved: the viewer's file is no longer the one selected.
    void ViewerStep(int direction, bool* moved);
    // The folder history's buttons (qmMainFormHistory.cpp).
    void btnPrevClick();
    void btnNextClick();
    void btnPrevDropDown();
    void btnNextDropDown();
    void UpdateHistoryButtons();

    // Templates and the hidden-field list (qmMainFormTemplates.cpp).
    // The Exif and IPTC lines of the panels to a template file chosen by the user.
    void ActExportExecute();
    // A template's values into the panels, marked for the next save of the file or files selected.
    void ActImportExecute();
    // "exif.rec" of the user's Common folder into the hidden-field list, when the file exists.
    void LoadHiddenFields();
    // The hidden-field list into "exif.rec"; an empty list deletes the file. False with the reason when
    // that failed.
    bool SaveHiddenFields(QString& reason);

    // Clipboard (qmMainFormClipboard.cpp).
    void ActCopyExecute();
    void ActCutExecute();
    void ActPasteExecute();
    void ActCopyImageToClipboardExecute();
    // Paste is offered exactly while the clipboard holds a list of files.
    void ClipboardChanged();

    // Opening, links, the about box, selection and printing (qmMainFormTools.cpp).
    void ActOpenFileExecute();
    void ActOpenFolderExecute();
    void ActHelpExecute();
    void gbtnHomePageClick();
    void gbtnAboutClick();
    void ActSelectAllExecute();
    void ActSelectClearExecute();
    void ActSelectInvertExecute();
    void ActPrintImageExecute();
    // The information sheets of the selected files (qmMainFormPrintInfo.cpp): printed (mode 0), as a
    // spreadsheet (1) or as a rich-text document (2).
    void ActPrintInfoExecute();
    void ActExportToExelExecute();
    void ActExportToWordExecute();
    void ShowPrintInfo(uint8_t mode);
    // The globe export of the selected files and the map link of the current image (qmMainFormGps.cpp).
    void ActExportGEarthExecute();
    void ActExportGMapsExecute();
    // The CSV export of the selected files (qmMainFormCsv.cpp).
    void ActExportToCSVExecute();
    // A key pressed in the main window or the viewer, before the focused control
    // (qmMainFormKeys.cpp); true when the key is used up.
    bool ApplicationEvents1Message(int key);
    // The top-level windows whose keys ApplicationEvents1Message sees: the main window, the viewer
    // and the viewer's navigator.
    bool IsViewerKeyWindow(const QWidget* top) const;
    // Deleting metadata (qmMainFormDelete.cpp): the folder watch pauses around DeleteMetadata.
    void ActDeleteExecute();

    // Saving, backup and restore (qmMainFormSave.cpp).
    void ActSaveExecute();
    void ActBackUpExecute();
    void ActRestoreExecute();
    // Whether the backup of path may go into the file there now: it is the file the backup was made
    // of, or the user says so when asked. An unreadable catalogue says why (false).
    bool BackupBelongsTo(const QString& path);
    void ActRefreshExecute();
    // The Exif and then the IPTC name and value lines of the panels, raw, as a backup stores them.
    QStringList GetMetadataList() const;

    // The scanner dialog over the folder shown (qmMainFormScanner.cpp).
    void ActTwainExecute();
    // The preferences dialog (qmMainFormPreferences.cpp); its changes show at once.
    void ActPreferencesExecute();
    // The keyword translation and the automatic keywords (qmMainFormKeywords.cpp).
    void ActKeywordTransExecute();
    void ActAutoKeywordsExecute();

    // The form's creation, once the constructor chain is complete (AfterConstruction).
    void FormCreate();
    // What others change on the disk while the window works (qmMainFormDiskChanges.cpp).
    void ConnectDiskChanges();
    // Files written by another program: the file shown alone among them is read again, or its
    // pending edits asked about when another file now stands under its name.
    void ShownFileRewritten(const QStringList& paths);
    // The viewer, when it shows path, shows the picture the file holds now.
    void ShowPictureAgain(const QString& path);
    // The command channel's side of the window (qmMainFormCommands.cpp).
    void ConnectFileCommands();
    void WMFileCommand();
    // The next queued command; empty when none is queued.
    std::string ReadFileCommand();
    void RestoreApplication();

    // Construction, one helper per area (qmMainFormLayout.cpp, qmMainFormActions.cpp).
    void CreateActions();
    // Cut, Copy and Paste take their keys while the browser has the focus.
    void BindBrowserKeys();
    void CreateFileMenu();
    void CreateMenus();
    void CreateClientArea();
    void CreateStatusBar();
    void LinkDataModule();

    void InitBrowser();
    void ConnectTools();
    void ConnectPrintInfo();
    void CreateKeyPreview();
    void gbtnColorSchemeDropDown();
    void gBtnLanguagesDropDown();
    void miLunaClick(QAction* sender);
    void GlowBtnClick();
    void AdvPreviewMenu1Buttons0Click();
    void StyleMenus();
    void CreateQuickSearch();
    // The search frame on the folder pane's Search page (qmMainFormSearch.cpp).
    void CreateSearchFrame();

    void ConnectSelection();
    void ConnectHistory();
    void GoToHistoryEntry(int index);
    // Fills menu with the history's folders from index from to index to (either way round).
    void FillHistoryMenu(QMenu* menu, int from, int to);
    void ConnectSaveActions();
    // The batch protocol (qmMainFormSave.cpp): what the batch loops report, shown in the wait form,
    // the status bar and the error box.
    void ConnectBatchProgress();
    void OpenWaitForm(int total);
    void StepWaitForm();
    void SetWaitFormCaption(const QString& caption);
    void CloseWaitForm();
    void ShowStatusProgress(int percent);
    void ClearStatusProgress();
    void ShowFileErrorBox(const QString& path, const QString& reason);
    // The closing message of a batch that left files unchanged.
    void ShowUnchangedFiles(const QList<TBatchFile>& files);
    void ConnectDeletion();
    void ConnectScanner();
    void ConnectPreferences();
    void ConnectCsvExport();
    void ConnectKeywordTools();
    void ShowFile(const QString& path, const QString& node);
    // The current image made path's, as a fresh reader's record; false when path has no readable
    // extension (nothing to read).
    bool ResetCurrent(const QString& path);
    // While path's record loads: panels empty and hidden, content actions off, the caption says so.
    void ShowLoading(const QString& path);
    // The panels, actions and caption for the current record, which is path's.
    void ShowCurrentFile(const QString& path);
    // Why a load of image failed, in the user's words, with the reader's own reason when it gave one.
    static QString LoadFailure(const TImageIO& image);
    // The ribbon's caption: the summary of path when the current record holds it, else nothing.
    void ShowHeadline(const QString& path);
    void ShowMultiSelection();
    // Enables Delete while any of files has metadata that deleting removes.
    void UpdateDeleteAction(const QStringList& files);
    void UpdatePanelIcons(bool several, bool empty);
    void ShowFrames();
    void HideFrames();
    void ClearFrameValues();
    void UpdateFileActions(const QStringList& files);

    // The wait form of the batch running; none between batches.
    QPointer<TfmGouge> waitForm_;
    // The browser's selection notices, handled once a burst has settled.
    TSelectionNotice* selectionNotice_ = nullptr;
    // Whole-image loads off the window thread: the current image's, and Copy image's and Print
    // image's pictures. A new selection drops both.
    std::unique_ptr<TImageLoader> recordLoader_;
    std::unique_ptr<TImageLoader> pictureLoader_;

    // Saving (qmMainFormSave.cpp). The panels' marked rows as one edit, submitted as a save job for
    // the file they were made for or for every file of the selection.
    TMetaEdit PanelEdit();
    bool SaveOneFile(const QString& path, const TMetaEdit& edit);
    bool SaveSelection(const QStringList& files, const TMetaEdit& edit);
    // Stores lines as the backup of path, replacing one; false with the catalogue's reason.
    bool StoreBackup(const QString& path, const QStringList& lines, QString& reason);
    std::unique_ptr<TBackupStore> backups_;

    // The window's state: what it remembers besides its components and parts.
    struct TWindowState
    {
        // What is shown, what a save goes to, and what the title names.
        TCurrentFile Current;
        // The display state the panels, the browser and the data module read (their views are set
        // once, to this).
        TViewState View;
        uint8_t ColorScheme = 2;
        // The stylers' styles of the current scheme.
        TStylers Stylers;
        bool StartFileGiven = false;
        // Where the folder tree starts: the command-line file's folder, else "LastPath".
        QString StartFolder;
        bool TemplateApplied = false;
        // Where the last template was saved; the template dialogs start there.
        QString TemplateFolder;
        TViewerSettings ViewerSettings;
        // The folder history of the back and forward buttons (qmMainFormHistory.cpp).
        TFolderHistory VirtualShellHistory;
        // Pauses of the browser's folder watch (they nest), and whether it ran before the first.
        int WatchPauses = 0;
        bool WatchWasEnabled = false;
        // The first show has happened.
        bool Shown = false;
        // The folder pane's and the navigation bar's widths, kept while they are hidden.
        int TreeSize = 220;
        int InfoTreeSize = 400;
    };
    TWindowState state_;
};
