// The main window's answer to the browser's selection: which file is current, what the metadata
// panels show, which actions are enabled, and what the ribbon caption and the status bar say.
#include "base/MultiLang.h"
#include "core/BusyCursor.h"
#include "core/FileRecord.h"
#include "core/ImageLoader.h"
#include "core/MesssagDlg.h"
#include "core/ParentForm.h"
#include "core/SqliteDb.h"
#include "core/qmConst.h"
#include "core/qmDataHelper.h"
#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "mainwindow/PanelIcons.h"
#include "mainwindow/SelectionNotice.h"
#include "mainwindow/qmMainForm.h"
#include "metadata/ExifFields.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "ui/qmFrTree.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"
#include "widgets/OfficeStatusBar.h"
#include "widgets/ThumbListView.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <initializer_list>

namespace {

// Navigation-bar tabs (fixed by the layout).
constexpr int TabMakerNotes = 0;
constexpr int TabExif = 2;
constexpr int TabInfo = 3;
// The left pager's page of the folder tree and the folder list (browser mode 0).
constexpr int FolderPage = 0;
// How often a folder gone during a batch or a question looks again whether it may be said.
constexpr int FolderGoneRetryMs = 200;

bool ReadableExtension(const QString& path)
{
    return TFormatRegistry::Instance().CanReadExtension(QFileInfo(path).suffix());
}

// The language text's "%d" places filled in order. The text comes from a file beside the program,
// so it is never handed to printf as a format.
QString FillCounts(QString text, std::initializer_list<int> values)
{
    qsizetype at = 0;
    for (int value : values) {
        at = text.indexOf(QLatin1String("%d"), at);
        if (at < 0)
            break;
        const QString number = QString::number(value);
        text.replace(at, 2, number);
        at += number.size();
    }
    return text;
}

// The headline of a file that could not be read: gone, out of reach (and why), or damaged.
QString UnreadHeadline(const TImageIO& image)
{
    if (!image.Unopened)
        return LangTextOr("mess_file_unreadable", "This file cannot be read or is damaged.");
    if (image.Unopened->Gone())
        return LangTextOr("mess_file_no_longer_exists", "This file no longer exists.");
    return LangTextOr("mess_file_unreachable", "This file cannot be reached: %s")
        .replace(QLatin1String("%s"), QString::fromLocal8Bit(platform::UnreachableCause(*image.Unopened)));
}

} // namespace

void TfmMain::ConnectSelection()
{
    recordLoader_ = std::make_unique<TImageLoader>();
    pictureLoader_ = std::make_unique<TImageLoader>();
    // The panels follow the selection once a burst of changes has settled.
    selectionNotice_ = new TSelectionNotice(this);
    // While a batch runs the selection is followed only once it has ended: a relist between its
    // files must not ask about edits, save or show another file inside it.
    connect(selectionNotice_, &TSelectionNotice::Settled, this, [this](const QString& node) {
        if (BatchRunning()) {
            selectionNotice_->Hold();
            return selectionNotice_->Notify(node);
        }
        // Held through a batch, the selection may have emptied meanwhile.
        if (Browser->SelectedPaths().isEmpty())
            SelectionCleared();
        else
            SelectionChanged(node);
    });
    connect(&BatchProgress(), &TBatchProgress::Ended, selectionNotice_, &TSelectionNotice::Release);
    connect(Browser, &TFrBrowser::OnSelect, this, [this](const QString& node) {
        if (BatchRunning())
            selectionNotice_->Hold();
        selectionNotice_->Notify(node);
    });
    connect(Browser, &TFrBrowser::OnCleared, this, [this] {
        if (BatchRunning()) {
            selectionNotice_->Hold();
            return selectionNotice_->Notify(QString());
        }
        selectionNotice_->Cancel();
        SelectionCleared();
    });
    connect(Browser, &TFrBrowser::OnSelectionChanging, this, [this](QWidget* list) {
        if (BatchRunning())
            return;
        if (list == Browser->VEEL)
            ResultSelectionChanging(list);
        else
            ConfirmPendingEdits();
    });
    connect(Browser, &TFrBrowser::OnOpen, this, &TfmMain::OpenInViewer);
    connect(Browser, &TFrBrowser::OnCount, this, &TfmMain::ShowSelectionCount);
    connect(FolderTree, &TFrTree::OnFolderChanged, this, &TfmMain::FolderChanged);
    connect(FolderTree, &TFrTree::ShownFolderGone, this,
            [this](const QString& gone, const QString&) { ShownFolderGone(gone); });
    connect(ExifPanel, &TfrExif::OnCellsChanged, this, &TfmMain::MetadataModified);
    connect(IptcPanel, &TfrIPTC::OnCellsChanged, this, &TfmMain::MetadataModified);
    connect(opMain, &QTabWidget::currentChanged, this, &TfmMain::opMainChange);
}

bool TfmMain::LoadFile(const QString& path)
{
    // A load of the file shown still on its way would replace what this read leaves.
    if (recordLoader_)
        recordLoader_->Cancel();
    if (!ResetCurrent(path))
        return false;
    // A failed read leaves what the reader filled before the error; it never reaches the caller.
    // Edits made on this record are saved only into the file read here (SaveOneFile).
    return ReadFileRecord(path, DM->ImageMain);
}

bool TfmMain::ResetCurrent(const QString& path)
{
    state_.Current.SetPath(path);
    if (!DM)
        return false;
    TImageIO& image = DM->ImageMain;
    // The record starts as a fresh reader's: a reader fills only what its file holds, and a file that
    // cannot be read fills nothing, so the previous photo's size, resolution or pixels would
    // otherwise stand as this file's. The viewer decodes a file's pixels itself; a TIFF file's read
    // puts its own back.
    image.Params.SetDefaults();
    image.Format = TImageFormatParams();
    image.Bitmap = QImage();
    image.Identity.reset();
    image.Params.FILENAME = path.toStdU16String();
    image.Unopened.reset();
    // A name that is no file (gone, a folder now) is read too: the read says why it is not.
    if (!ReadableExtension(path))
        return false;
    image.KeepIdentity = true;
    return true;
}

void TfmMain::UseRecordLoader(std::unique_ptr<TImageLoader> loader)
{
    recordLoader_ = std::move(loader);
}

bool TfmMain::CurrentLoading() const
{
    return recordLoader_ && recordLoader_->Busy();
}

QStringList TfmMain::GetSelectedFiles() const
{
    QStringList files;
    if (!Browser)
        return files;
    for (const QString& path : Browser->SelectedPaths())
        if (ReadableExtension(path))
            files.append(path);
    return files;
}

QString TfmMain::GetFocusedPath() const
{
    return Browser ? Browser->FirstSelectedPath() : QString();
}

void TfmMain::ConfirmPendingEdits()
{
    // Never inside a batch: its "Yes" would start a save within it. The edits stay marked and are
    // asked about when the selection held meanwhile is followed.
    if (BatchRunning())
        return;
    if (HasModifiedRows()) {
        const int answer = ShowMsgDlg(LangObj->Translate(QStringLiteral("mess_save_changes")),
                                      MsgKindConfirmation, MsgBtnYes | MsgBtnNo);
        // The edits belong to the file shown, or to the selection shown, whatever is selected now.
        if (answer == MsgResultYes)
            SaveChanges(state_.Current.EditTarget());
        // Saved or not, the marks go: the next file's values replace the edited texts, and Save has
        // nothing left to write.
        ClearModified();
        ActSave->setEnabled(false);
    }
    state_.TemplateApplied = false;
}

QStringList TfmMain::PendingEditFiles() const
{
    return HasModifiedRows() ? state_.Current.EditTarget() : QStringList();
}

bool TfmMain::SettlePendingEdits()
{
    ConfirmPendingEdits();
    return true;
}

// The browser clears the list's mouse state itself once the question is over.
void TfmMain::ResultSelectionChanging(QWidget*)
{
    if (HasModifiedRows())
        ConfirmPendingEdits();
}

namespace {

// Metadata that deleting would remove: Exif or IPTC of a JPEG or TIFF file.
bool HasRemovableMetadata(const TIOParamsVals& record, const QString& path)
{
    return IsJpegOrTiffFile(path) && (record.EXIF_HASEXIF || record.IPTC_INFO.Count() > 0 ||
                                      (record.FILETYPE == FormatTiff && HasFirstDirectoryFields(record)));
}

} // namespace

void TfmMain::UpdateDeleteAction(const QStringList& files)
{
    // The whole selection counts, whichever file was clicked first: Delete works while any file
    // of it has something to delete. The shown file's record is current; the others are read.
    const QString shown = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    const bool any = std::ranges::any_of(files, [&](const QString& path) {
        if (path == shown)
            return HasRemovableMetadata(DM->ImageMain.Params, path);
        // Other formats are not read at all: a large selection costs only its JPEG and TIFF files.
        TImageIO image;
        return IsJpegOrTiffFile(path) && image.ReadParamsFromFile(path) &&
               HasRemovableMetadata(image.Params, path);
    });
    ActDelete->setEnabled(any);
}

void TfmMain::UpdateFileActions(const QStringList& files)
{
    const qsizetype n = files.size();
    for (QAction* action :
         {ActCopyImageToClipboard, ActExportGMaps, ActExportGEarth, ActPrintImage, ActExportToExel,
          ActExportToWord, ActExportToCSV, ActKeywordTrans, ActAutoKeywords, ActImport})
        action->setEnabled(n > 0);
    ActPrintInfo->setEnabled(n == 1);
    ActExport->setEnabled(n == 1);
    ActBackUp->setEnabled(n == 1 && CanWriteMetadata(files.first()));
    bool hasBackup = false;
    if (ActBackUp->isEnabled() && DM && DM->Connected) {
        // An unreadable catalogue offers no restore; the selection is still shown.
        QString unreadable;
        hasBackup = TDataHelper().HasBackup(GetFocusedPath(), unreadable);
    }
    ActRestore->setEnabled(ActBackUp->isEnabled() && hasBackup);
}

void TfmMain::SelectionChanged(const QString& node)
{
    selectionNotice_->Cancel();
    const int selected = Browser->SelectedCount();
    ActCut->setEnabled(selected > 0);
    ActCopy->setEnabled(selected > 0);

    const TBusyCursor busy;
    const QStringList files = GetSelectedFiles();
    const qsizetype n = files.size();
    // The file is already shown: a click on it again reloads nothing, unless it went meanwhile.
    if (n == 1 && DM && files.first() == QString::fromStdU16String(DM->ImageMain.Params.FILENAME) &&
        !InfoPanel->StrGrid->isHidden() && QFileInfo(files.first()).isFile())
        return;

    // Loads on their way belong to the selection before.
    recordLoader_->Cancel();
    pictureLoader_->Cancel();
    // The question comes before another file replaces the edited one.
    ConfirmPendingEdits();
    UpdateFileActions(files);
    if (n > 0) {
        ShowFrames();
        if (HasModifiedRows())
            ActRefresh->setEnabled(true);
        if (n == 1) {
            ShowFile(files.first(), node);
        } else {
            ShowMultiSelection();
            UpdatePanelIcons(true, false);
        }
    } else {
        // Nothing readable selected: no file is shown, and the caption names none; the icons keep
        // what they showed.
        HideFrames();
        ribbon_.tbPager->SetCaption(QString());
        UpdateDeleteAction(files);
    }
}

void TfmMain::ShowFile(const QString& path, const QString& node)
{
    // The histogram is made from the browser's thumbnail of the file (not of node: the focus may
    // rest on another item of the selection).
    Q_UNUSED(node);
    // Whatever is on its way belongs to the file selected before.
    recordLoader_->Cancel();
    pictureLoader_->Cancel();
    // A TIFF file's record comes with its pixels: a whole-image load, which runs off the window thread
    // while the window says the file is loading. Other files' records are their metadata, read at once.
    const bool whole = DM && ReadableExtension(path) && TImageIO::ContentFormatOf(path) == FormatTiff;
    if (!whole) {
        LoadFile(path);
        ShowCurrentFile(path);
        return;
    }
    ResetCurrent(path);
    ShowLoading(path);
    recordLoader_->Load(TImageLoader::TKind::Record, path, [this, path](TImageIO& image, bool) {
        DM->ImageMain.TakeLoaded(std::move(image));
        DM->ImageMain.Params.FILENAME = path.toStdU16String();
        UpdateFileActions(GetSelectedFiles());
        ShowFrames();
        ShowCurrentFile(path);
        // The viewer shows the pixels the window now holds, unless its own decode came first; then
        // the histogram the panel just reset is made from that again.
        if (state_.View.ViewerMode && Viewer && Viewer->CurrentFile() == path) {
            if (Viewer->WholePicture().isNull())
                Viewer->ShowCurrentImage(true);
            else
                InfoPanel->WholePictureShown(path, Viewer->WholePicture());
        }
    });
}

void TfmMain::ShowLoading(const QString& path)
{
    // Nothing of the file shown before stays on screen, nor is offered for it: the panels are empty
    // and hidden, and the actions that need the file's content wait for it.
    InfoPanel->Thumbnail = QImage();
    ClearFrameValues();
    HideFrames();
    UpdatePanelIcons(false, true);
    DisableContentActions();
    ActSave->setEnabled(false);
    state_.Current.ShowOne(path);
    setWindowTitle(state_.Current.Title(DM ? DM->GetTitle() : QString()));
    ribbon_.tbPager->SetCaption(LangTextOr("mess_file_loading", "Loading %s ...")
                                    .replace(QLatin1String("%s"), QFileInfo(path).fileName()));
}

void TfmMain::ShowCurrentFile(const QString& path)
{
    // The information panel makes a histogram off the window thread when the browser has no
    // thumbnail yet. In viewer mode the viewer's whole picture replaces it.
    InfoPanel->Thumbnail = Browser->CachedThumbnail(path);
    InfoPanel->ShowCurrent();
    ExifPanel->ShowCurrent();
    IptcPanel->ShowCurrent();
    MakerNotesPanel->ShowCurrent();
    state_.Current.ShowOne(path);
    ActSave->setEnabled(false);
    UpdatePanelIcons(false, false);
    // A file that cannot be read has no metadata to back up, and a restore would write into it blind.
    if (!DM || DM->ImageMain.Params.FILETYPE == FormatUnknown) {
        ActBackUp->setEnabled(false);
        ActRestore->setEnabled(false);
    }
    if (DM && DM->ImageMain.Unopened) {
        // Gone or out of reach: the panels are emptied above and stay hidden, and nothing that needs
        // the file's content is offered. A file that cannot be opened can still be moved; one that is
        // gone cannot.
        HideFrames();
        UpdatePanelIcons(false, true);
        DisableContentActions();
        if (DM->ImageMain.Unopened->Gone()) {
            ActCut->setEnabled(false);
            ActCopy->setEnabled(false);
        }
    }
    setWindowTitle(state_.Current.Title(DM ? DM->GetTitle() : QString()));
    ShowHeadline(path);
}

QString TfmMain::LoadFailure(const TImageIO& image)
{
    // A picture a limit stopped (its size, the decoder's memory or time) is not said to be damaged.
    const QString headline = image.ReaderLimit ? LangTextOr("mess_picture_not_decoded",
                                                            "The picture of this file was not decoded:")
                                               : UnreadHeadline(image);
    return image.Unopened || image.errorString().isEmpty() ? headline
                                                           : headline + u'\n' + image.errorString();
}

void TfmMain::ShowHeadline(const QString& path)
{
    // The summary line is made from the record of path only; a file that could not be read says so.
    const bool current = DM && QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == path;
    if (current && DM->ImageMain.Params.FILETYPE != FormatUnknown)
        ribbon_.tbPager->SetCaption(DM->GetStatusText());
    else if (current && !path.isEmpty())
        ribbon_.tbPager->SetCaption(UnreadHeadline(DM->ImageMain));
    else
        ribbon_.tbPager->SetCaption(QString());
}

void TfmMain::ShowMultiSelection()
{
    ribbon_.tbPager->SetCaption(QString());
    const int tab = AdvNavBar->ActiveTabIndex();
    if (tab == TabMakerNotes || tab == TabInfo)
        AdvNavBar->SetActiveTabIndex(TabExif);
    InfoPanel->HidePanel();
    // Maker notes are one file's: its captions must not stand for the others.
    MakerNotesPanel->HideGrid();
    // The values typed now apply to every file selected now.
    state_.Current.ShowSeveral(GetSelectedFiles());
    if (!state_.TemplateApplied) {
        ClearFrameValues();
        ExifPanel->ClearModified();
        ExifPanel->SetReadOnly(false);
        IptcPanel->ClearModified();
        IptcPanel->SetReadOnly(false);
    }
}

void TfmMain::SelectionCleared()
{
    recordLoader_->Cancel();
    pictureLoader_->Cancel();
    ExifPanel->HideGrid();
    IptcPanel->HideGrid();
    MakerNotesPanel->HideGrid();
    InfoPanel->HidePanel();
    DisableContentActions();
    ActCut->setEnabled(false);
    ActCopy->setEnabled(false);
    UpdatePanelIcons(false, true);
    ribbon_.tbPager->SetCaption(QString());
}

void TfmMain::DisableContentActions()
{
    for (QAction* action :
         {ActRefresh, ActCopyImageToClipboard, ActPrintImage, ActPrintInfo, ActBackUp, ActRestore, ActExport,
          ActImport, ActExportToExel, ActExportToWord, ActKeywordTrans, ActAutoKeywords, ActExportToCSV,
          ActDelete, ActExportGMaps, ActExportGEarth})
        action->setEnabled(false);
}

void TfmMain::RefreshFrames()
{
    if (GetSelectedFiles().size() < 2) {
        ExifPanel->ShowCurrent();
        IptcPanel->ShowCurrent();
        MakerNotesPanel->ShowCurrent();
        ActSave->setEnabled(false);
        UpdatePanelIcons(false, false);
        // A file gone or out of reach stays shown as nothing.
        if (DM && DM->ImageMain.Unopened) {
            HideFrames();
            UpdatePanelIcons(false, true);
        }
        // A save or a deletion changed what the file holds.
        if (DM)
            ShowHeadline(QString::fromStdU16String(DM->ImageMain.Params.FILENAME));
    } else {
        ShowMultiSelection();
    }
}

void TfmMain::ShowFrames()
{
    InfoPanel->ShowPanel();
    ExifPanel->ShowGrid();
    IptcPanel->ShowGrid();
    MakerNotesPanel->ShowGrid();
}

void TfmMain::HideFrames()
{
    InfoPanel->HidePanel();
    ExifPanel->HideGrid();
    IptcPanel->HideGrid();
    MakerNotesPanel->HideGrid();
}

void TfmMain::ClearFrameValues()
{
    InfoPanel->ClearValues();
    ExifPanel->ClearValues();
    IptcPanel->ClearValues();
    MakerNotesPanel->ClearValueColumn();
}

int TfmMain::PanelIcon(TAdvNavBarPanel* panel) const
{
    return panelIcons_.Of(panel);
}

void TfmMain::UpdatePanelIcons(bool several, bool empty)
{
    if (several || empty) {
        const int base = several ? 0 : TPanelIcons::EmptyLook;
        panelIcons_.Set(nbPanelMainInfo, base);
        panelIcons_.Set(nbPanelExifInfo, base + 1);
        panelIcons_.Set(nbPanelIPTCInfo, base + 2);
        panelIcons_.Set(nbPanelMakerNotes, base + 3);
        UpdateDeleteAction(GetSelectedFiles());
        return;
    }
    panelIcons_.Set(nbPanelMainInfo, 0);
    panelIcons_.Set(nbPanelExifInfo, ExifPanel->HasNoExif() ? TPanelIcons::EmptyLook + 1 : 1);
    panelIcons_.Set(nbPanelIPTCInfo, IptcPanel->IsEmpty() ? TPanelIcons::EmptyLook + 2 : 2);
    panelIcons_.Set(nbPanelMakerNotes, MakerNotesPanel->IsEmpty() ? TPanelIcons::EmptyLook + 3 : 3);
    // Also after every save: the file may have gained or lost what Delete removes.
    UpdateDeleteAction(GetSelectedFiles());
}

void TfmMain::ShowSelectionCount()
{
    int items = 0;
    int selected = 0;
    Browser->GetCounts(items, selected);
    StatusBar->SetPanelText(
        2, FillCounts(LangObj->Translate(QStringLiteral("cap_obj_selected")), {items, selected}));
}

void TfmMain::MetadataModified()
{
    ActSave->setEnabled(true);
    ActRefresh->setEnabled(true);
}

void TfmMain::FolderChanged()
{
    ConfirmPendingEdits();
    SetViewerMode(false);
    update();
    SelectionCleared();
}

void TfmMain::ShownFolderGone(const QString& gone)
{
    // Never inside a running batch or over another question: said once that is over, after the
    // batch's own closing message and once its marks are cleared.
    if (BatchRunning())
        return AfterBatch(this, [this, gone] { ShownFolderGone(gone); });
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(FolderGoneRetryMs, this, [this, gone] { ShownFolderGone(gone); });
        return;
    }
    // What the panels showed is not in the folder shown now: they let go of it before the box, unless
    // it holds edits, which are asked about (as for any folder left) once the box has said why.
    const auto leave = [this, gone] {
        selectionNotice_->Cancel();
        FolderChanged();
        // A photo opened from there no longer names the window.
        if (const QString opened = state_.Current.Title(QString()); opened.startsWith(gone + u'/')) {
            state_.Current.Open(QString());
            setWindowTitle(state_.Current.Title(DM ? DM->GetTitle() : QString()));
        }
    };
    const bool edits = HasModifiedRows();
    if (!edits)
        leave();
    ShowMsgDlg(LangTextOr("mess_folder_gone",
                          "The folder %s no longer exists. Its nearest existing parent folder is shown.")
                   .replace(QStringLiteral("%s"), QDir::toNativeSeparators(gone)),
               MsgKindWarning, MsgBtnOk);
    if (edits)
        leave();
}

void TfmMain::opMainChange(int index)
{
    if (state_.View.ViewerMode) {
        // Text still in a cell editor counts as an edit: it goes into its row before the question.
        if (HasPendingEdits()) {
            ExifPanel->StrGrid->CommitOpenEditor();
            IptcPanel->StrGrid->CommitOpenEditor();
            ConfirmPendingEdits();
        }
        // The close button ends viewer mode; without a viewer any more it is ended here.
        if (Viewer)
            Viewer->btnCloseClick();
        LeaveViewerMode();
    }
    SetBrowserMode(uint8_t(index));
    SelectionChanged(QString());
    ShowSelectionCount();
}

void TfmMain::ShowFolderPage()
{
    // As the user's click on the page: viewer mode ends and pending edits are asked about first.
    if (state_.View.BrowserMode != FolderPage)
        opMain->setCurrentIndex(FolderPage);
}

void TfmMain::SetBrowserMode(uint8_t mode)
{
    state_.View.BrowserMode = mode;
    if (opMain->currentIndex() != mode) {
        const QSignalBlocker blocker(opMain);
        opMain->setCurrentIndex(mode);
    }
    Browser->SetListMode(mode);
}
