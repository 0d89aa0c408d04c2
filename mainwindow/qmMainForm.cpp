#include "mainwindow/qmMainForm.h"

#include "base/MultiLang.h"
#include "base/qmIniRegistry.h"
#include "core/MesssagDlg.h"
#include "core/ThreadSyncObj.h"
#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "mainwindow/WindowPlace.h"
#include "platform/XdgFolders.h"
#include "ui/FileActions.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "ui/qmFrTree.h"
#include "widgets/GlowButton.h"
#include "widgets/HistogramBox.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ToolBarPager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <memory>

namespace {

void ShowStartMessage(const QString& text)
{
    if (TDM::ShowFatalMessage)
        TDM::ShowFatalMessage(text);
}

QString LanguageName(const QString& entry)
{
    return entry.left(entry.indexOf(QLatin1Char('=')));
}

// The language texts and the lock object the main window sets up; LangObj, DicObj and ThreadSync
// are views of them.
std::unique_ptr<TMultiLangObj> LangTexts;
std::unique_ptr<TMultiLangObj> DicTexts;
std::unique_ptr<TThreadSync> FormLock;

void ReleaseLanguages()
{
    LangObj = DicObj = nullptr;
    LangTexts.reset();
    DicTexts.reset();
}

} // namespace

bool TfmMain::LoadLanguages(const QString& languageFolder)
{
    const QString folder = languageFolder.isEmpty()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/Languages/")
                               : languageFolder;
    ReleaseLanguages();
    LangTexts = std::make_unique<TMultiLangObj>();
    LangObj = LangTexts.get();
    LangObj->ScanFolder(folder);
    if (LangObj->Languages.isEmpty()) {
        // Nothing could be captioned: end before any window exists.
        ShowStartMessage(QStringLiteral("Error. Lang files not found"));
        ReleaseLanguages();
        return false;
    }

    const TRegestrySettings settings;
    const QString chosen = settings.ReadLanguage();
    if (chosen != QLatin1String(NoLanguage)) {
        LangObj->SelectLanguage(chosen);
    } else {
        LangObj->SelectSystemLanguage();
        settings.WriteLanguage(LangObj->Language);
    }
    if (LangObj->Language == QLatin1String(NoLanguage))
        LangObj->SelectLanguage(LanguageName(LangObj->Languages.first()));

    bool ok = true;
    DicTexts = std::make_unique<TMultiLangObj>();
    DicObj = DicTexts.get();
    DicObj->SetExtension(QStringLiteral("dic"));
    DicObj->ScanFolder(folder);
    if (DicObj->Languages.isEmpty()) {
        ShowStartMessage(QStringLiteral("Error. Lang files not found"));
        ok = false;
    }
    DicObj->SelectLanguage(LangObj->Language);
    if (DicObj->Language == QLatin1String(NoLanguage)) {
        ShowStartMessage(LangObj->Language + QStringLiteral(" lang file not found"));
        ok = false;
    }
    if (!ok)
        ReleaseLanguages();
    return ok;
}

TfmMain* TfmMain::Create(QWidget* owner, const QString& languageFolder)
{
    if (!LoadLanguages(languageFolder))
        return nullptr;
    auto* window = new TfmMain(owner);
    window->AfterConstruction();
    return window;
}

TfmMain::TfmMain(QWidget* owner) : QMainWindow(owner), panelIcons_(*style())
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Quillon"));
    setMinimumSize(400, 300);
    resize(1030, 641);

    // Before any base form or frame: they register themselves in its list while they are made.
    FormLock = std::make_unique<TThreadSync>();
    ThreadSync = FormLock.get();
    MainWindow = this;
    // Before the panels: they leave the hidden fields out as they build their rows.
    LoadHiddenFields();

    CreateActions();
    ribbon_.Create(this);
    CreateFileMenu();
    CreateMenus();
    CreateClientArea();
    state_.TemplateApplied = false;
    ribbon_.tbPager->SetActivePage(ribbon_.PageWrite);
    ribbon_.gBtnLanguages->setText(LangObj->Language);
    FillLanguageMenu();

    FolderTree = TFrParent::Create<TFrTree>(opageFolders);
    FolderTree->setObjectName(QStringLiteral("FolderTree"));
    opageFolders->layout()->addWidget(FolderTree);
    Browser = TFrParent::Create<TFrBrowser>(plBrowserArea);
    Browser->setObjectName(QStringLiteral("Browser"));
    plBrowserArea->layout()->addWidget(Browser);
    BindBrowserKeys();
    // The folder list shows the tree's folder, and the tree follows the list into a sub-folder.
    connect(FolderTree, &TFrTree::OnChange, Browser, &TFrBrowser::SetFolder);
    connect(FolderTree, &TFrTree::OnRefresh, Browser, &TFrBrowser::Refresh);
    // The tree and the browser share one set of file operations; their failures go to the error box,
    // their notices to an information box.
    FolderTree->SetFileActions(Browser->FileActions());
    connect(Browser->FileActions(), &TFileActions::Failed, this,
            [](const QStringList& failures, const QString& heading) {
                ShowMsgDlg(heading + QStringLiteral("\n\n") + failures.join(u'\n'), MsgKindError, MsgBtnOk);
            });
    connect(Browser->FileActions(), &TFileActions::Noticed, this,
            [](const QStringList& lines, const QString& heading) {
                ShowMsgDlg(heading + QStringLiteral("\n\n") + lines.join(u'\n'), MsgKindInformation,
                           MsgBtnOk);
            });
    // A file put in the place of the one shown (a replace) is shown as it is on disk now: an edit
    // dropped before the replace leaves nothing of itself in the panels.
    const auto followReplaced = [this](const QString&, const QString& to) {
        if (DM && to == QString::fromStdU16String(DM->ImageMain.Params.FILENAME)) {
            LoadFile(to);
            RefreshFrames();
        }
    };
    connect(Browser->FileActions(), &TFileActions::Copied, this, followReplaced);
    connect(Browser->FileActions(), &TFileActions::Moved, this, followReplaced);
    connect(Browser, &TFrBrowser::FolderBrowsed, FolderTree, &TFrTree::BrowseTo);
    // A shown folder that went is followed by the tree, which the window then follows.
    connect(Browser, &TFrBrowser::FolderGone, FolderTree, &TFrTree::FollowGone);
    InfoPanel = TFrParent::Create<TFrMain>(nbPanelMainInfo);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    nbPanelMainInfo->layout()->addWidget(InfoPanel);
    ExifPanel = TFrParent::Create<TfrExif>(nbPanelExifInfo, DM ? &DM->ImageMain : nullptr);
    ExifPanel->setObjectName(QStringLiteral("ExifPanel"));
    nbPanelExifInfo->layout()->addWidget(ExifPanel);
    IptcPanel = TFrParent::Create<TfrIPTC>(nbPanelIPTCInfo, DM ? &DM->ImageMain : nullptr);
    IptcPanel->setObjectName(QStringLiteral("IptcPanel"));
    nbPanelIPTCInfo->layout()->addWidget(IptcPanel);
    Browser->SetViewState(&state_.View);
    InfoPanel->SetViewState(&state_.View);
    ExifPanel->SetViewState(&state_.View);
    IptcPanel->SetViewState(&state_.View);
    MakerNotesPanel = TFrParent::Create<TFrMakerNotes>(
        nbPanelMakerNotes, DM ? &DM->ImageMain.Params : nullptr, DM ? DM->MetaReader.get() : nullptr);
    MakerNotesPanel->setObjectName(QStringLiteral("MakerNotesPanel"));
    nbPanelMakerNotes->layout()->addWidget(MakerNotesPanel);
    CreateQuickSearch();
    CreateSearchFrame();
    ConnectSelection();
    ConnectHistory();
    ConnectSaveActions();
    ConnectBatchProgress();
    ConnectTools();
    CreateKeyPreview();
    ConnectDeletion();
    ConnectScanner();
    ConnectFileCommands();
    ConnectDiskChanges();
    ConnectPreferences();
    ConnectCsvExport();
    ConnectKeywordTools();
    CreateViewer();

    const TRegestrySettings settings;
    ApplyColorScheme(uint8_t(settings.ReadColorScheme()));
    state_.View.AutoShowEditor = settings.ReadAutoShowEditor();
    LinkDataModule();
    state_.View.ViewerMode = false;

    InitBrowser();
    LocalizeAll();
    ApplyViewerSettings();
    AdvNavBar->SetActiveTabIndex(3);
}

void TfmMain::AfterConstruction()
{
    FormCreate();
    ribbon_.tbKeywording->hide();
    state_.View.BrowserMode = 0;
    opMain->setCurrentIndex(0);
}

void TfmMain::FormCreate()
{
    // Format 15 (video) and the built-in camera-raw reader are not offered; the raw plug-in replaces
    // the latter when it is present.
    TFormatRegistry& registry = TFormatRegistry::Instance();
    registry.Unregister(FormatVideo);
    registry.Unregister(FormatCameraRaw);
    for (const char* library : {"jbiglib.dll", "dcrawlib.dll", "imagemagick.dll"})
        RegisterPluginLibrary(QString::fromLatin1(library));
}

TfmMain::~TfmMain()
{
    SaveLayout();
    // Stored already when the user changed it (ApplyHiddenFields), which said why it failed.
    QString stored;
    SaveHiddenFields(stored);
    // Every frame and dialog below this window goes now, while the form list they leave still
    // exists and while this window, whose slots their signals reach, is still whole; Qt would free
    // them only after this destructor.
    delete FolderTree;
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
    FolderTree = nullptr;
    Browser = nullptr;
    ExifPanel = nullptr;
    IptcPanel = nullptr;
    InfoPanel = nullptr;
    SearchFrame = nullptr;
    MakerNotesPanel = nullptr;
    Viewer = nullptr;
    QuickSearch = nullptr;
    if (MainWindow == this)
        MainWindow = nullptr;
    // The data module outlives the window.
    if (DM)
        DM->SetViewState(nullptr);
    ThreadSync = nullptr;
    FormLock.reset();
    ReleaseLanguages();
}

void TfmMain::LinkDataModule()
{
    if (!DM)
        return;
    DM->SetViewState(&state_.View);
    connect(DM, &TDM::StatusProgress, &BatchProgress(), &TBatchProgress::PercentChanged);
    connect(DM, &TDM::StatusProgressReset, &BatchProgress(), &TBatchProgress::PercentReset);
    connect(DM, &TDM::BusyChanged, this, [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TfmMain::InitBrowser()
{
    // The browser's folder list follows the tree once the browser exists.
    RestoreLayout();
}

void TfmMain::RestoreLayout()
{
    const TRegestrySettings settings;
    const QRect stored(settings.ReadMainFormLeft(), settings.ReadMainFormTop(), settings.ReadMainFormWidth(),
                       settings.ReadMainFormHeight());
    // A place stored with a screen that is gone (or a larger one) would leave the window where no
    // one can reach it.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect place = PlaceOnScreens(stored, screens, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    // The client area, as SaveLayout stores it: move() would place the frame there instead, and
    // the window would come back one title bar lower at every start.
    setGeometry(place);
    const int width = place.width();
    state_.TreeSize = settings.ReadTreeSize();
    state_.InfoTreeSize = settings.ReadInfoTreeSize();
    AdvSplitter1->setSizes({state_.TreeSize, qMax(1, width - state_.TreeSize)});
    SpRigth->setSizes({qMax(1, width - state_.TreeSize - state_.InfoTreeSize), state_.InfoTreeSize});

    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1 && QFileInfo(args.at(1)).isFile()) {
        state_.StartFolder = QFileInfo(args.at(1)).absolutePath();
        state_.StartFileGiven = true;
    } else if (args.size() > 1 && QFileInfo(args.at(1)).isDir()) {
        // "quillon FOLDER" (and ./run.sh FOLDER) opens that folder.
        state_.StartFolder = QFileInfo(args.at(1)).absoluteFilePath();
        state_.StartFileGiven = false;
    } else {
        state_.StartFolder = settings.ReadLastPath();
        state_.StartFileGiven = false;
    }
    // Network places answer slowly or not at all; the tree starts in the documents folder instead.
    if (state_.StartFolder.isEmpty() || state_.StartFolder.startsWith(QLatin1String("\\\\")) ||
        state_.StartFolder.startsWith(QLatin1String("//")))
        state_.StartFolder = platform::DocumentsFolder();
    // A folder that has gone since the last run opens the documents folder as well.
    if (!FolderTree->BrowseTo(state_.StartFolder))
        FolderTree->BrowseTo(platform::DocumentsFolder());
    if (state_.StartFileGiven)
        Browser->ShowFile(QFileInfo(args.at(1)).absoluteFilePath());
}

void TfmMain::SaveLayout()
{
    const TRegestrySettings settings;
    // A link to a folder is not remembered: the next start opens the folder itself or nothing.
    const QString folder = FolderTree ? FolderTree->SelectedPath() : QString();
    if (!folder.isEmpty() && !QFileInfo(folder).isSymLink())
        settings.WriteLastPath(folder);
    if (LangObj && LangObj->Language != QLatin1String(NoLanguage))
        settings.WriteLanguage(LangObj->Language);
    // The client area to come back to: maximised, that is the normal one, not the screen's.
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    settings.WriteMainFormWidth(bounds.width());
    settings.WriteMainFormHeight(bounds.height());
    settings.WriteMainFormTop(bounds.top());
    settings.WriteMainFormLeft(bounds.left());
    settings.WriteTreeSize(opMain->isVisible() ? opMain->width() : state_.TreeSize);
    settings.WriteInfoTreeSize(AdvNavBar->isVisible() ? AdvNavBar->width() : state_.InfoTreeSize);
    settings.WriteColorScheme(int8_t(state_.ColorScheme));
    settings.WriteMainFormMaximazed(isMaximized());
}

void TfmMain::ApplyViewerSettings()
{
    // Handed to the viewer (when there is one) and the histogram box.
    const TRegestrySettings settings;
    state_.ViewerSettings.UseTransitions = settings.ReadUseTransitition();
    state_.ViewerSettings.SlideDelayMs = settings.ReadSlideDelay() * 1000;
    state_.ViewerSettings.HistShowBar = settings.ReadHistShowBar();
    state_.ViewerSettings.HistLines = settings.ReadHistStyle() == 1;
    if (Viewer) {
        Viewer->SetUseTransitions(state_.ViewerSettings.UseTransitions);
        Viewer->SetSlideDelay(state_.ViewerSettings.SlideDelayMs);
    }
    if (InfoPanel) {
        InfoPanel->HistogramBox1->SetShowBar(state_.ViewerSettings.HistShowBar);
        InfoPanel->HistogramBox1->SetLines(state_.ViewerSettings.HistLines);
    }
}

bool TfmMain::HasModifiedRows() const
{
    return (ExifPanel && ExifPanel->HasModifiedRows()) || (IptcPanel && IptcPanel->HasModifiedRows());
}

void TfmMain::ClearModified()
{
    if (ExifPanel)
        ExifPanel->ClearModified();
    if (IptcPanel)
        IptcPanel->ClearModified();
}

void TfmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (state_.Shown)
        return;
    state_.Shown = true;
    if (TRegestrySettings().ReadMainFormMaximazed())
        setWindowState(windowState() | Qt::WindowMaximized);
    if (DM)
        setWindowTitle(DM->GetTitle());
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    // Unsaved edits are not dropped silently: Yes saves, No drops them, Cancel keeps the window.
    if (HasModifiedRows()) {
        const int answer = ShowMsgDlg(LangObj->Translate(QStringLiteral("mess_save_changes")),
                                      MsgKindConfirmation, MsgBtnYes | MsgBtnNo | MsgBtnCancel);
        if (answer == MsgResultYes) {
            if (!SaveChanges(state_.Current.EditTarget())) {
                event->ignore();
                return;
            }
        } else if (answer == MsgResultNo) {
            ClearModified();
        } else {
            event->ignore();
            return;
        }
    }
    hide();
    // In viewer mode the navigation bar lies on the viewer; it goes home before the window does.
    LeaveViewerMode();
    event->accept();
}

void TfmMain::AdvPreviewMenu1Buttons0Click()
{
    close();
}
