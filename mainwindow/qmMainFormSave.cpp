// Saving the panels' edits into files, the batch protocol every loop over selected files runs under,
// and the backup and restore of a file's metadata.
#include "base/MultiLang.h"
#include "core/BatchWrites.h"
#include "core/BusyCursor.h"
#include "core/DirWatch.h"
#include "core/MesssagDlg.h"
#include "core/SqliteDb.h"
#include "core/qmConst.h"
#include "core/qmDataHelper.h"
#include "core/qmDm.h"
#include "core/qmGougeForm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/JpegRewrite.h"
#include "mainwindow/qmMainForm.h"
#include "platform/FileStamp.h"
#include "platform/LocalPath.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/OfficeStatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <sys/stat.h>

namespace {

// Status-bar panel of the batch progress.
constexpr int ProgressPanel = 1;

} // namespace

// ---- The batch protocol ----

TfmGouge* TfmMain::CreateWaitForm()
{
    auto* form = TfmParent::Create<TfmGouge>(this);
    const QRect area = geometry();
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    return form;
}

void TfmMain::SetWaitFormMax(int n, TfmGouge* form)
{
    if (form)
        form->GaugeProgress->setMaximum(n);
}

void TfmMain::StepWaitForm(TfmGouge* form, bool processMessages)
{
    // The Cancel click waits in the queue until here.
    if (processMessages)
        QCoreApplication::processEvents();
    if (!form)
        return;
    form->GaugeProgress->setValue(form->GaugeProgress->value() + 1);
    form->lbCaption->repaint();
}

void TfmMain::ShowWaitForm(TfmGouge* form)
{
    if (!form)
        return;
    if (!form->isVisible()) {
        form->setAttribute(Qt::WA_ShowWithoutActivating);
        form->show();
        form->repaint();
    }
    QCoreApplication::processEvents();
}

void TfmMain::SetStatusProgress(int percent)
{
    // Each tenth at most: repainting the bar for every file of a long batch costs more than the file.
    if (percent == 0 || percent % 10 != 0 || percent == StatusBar->Progress(ProgressPanel))
        return;
    StatusBar->SetProgress(ProgressPanel, percent);
    StatusBar->repaint();
}

void TfmMain::ResetStatusProgress()
{
    StatusBar->SetProgress(ProgressPanel, -1);
}

void TfmMain::ShowFileError(const QString& path, const QString& reason)
{
    QString text = LangObj->Translate(QStringLiteral("mess_error"));
    if (!path.isEmpty())
        text += QStringLiteral("\n\n") + path;
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    ShowMsgDlg(text, MsgKindError, MsgBtnOk);
}

// ---- Actions ----

void TfmMain::ConnectSaveActions()
{
    connect(ActSave, &QAction::triggered, this, &TfmMain::ActSaveExecute);
    connect(ActBackUp, &QAction::triggered, this, &TfmMain::ActBackUpExecute);
    connect(ActRestore, &QAction::triggered, this, &TfmMain::ActRestoreExecute);
    connect(ActRefresh, &QAction::triggered, this, &TfmMain::ActRefreshExecute);
}

void TfmMain::ActSaveExecute()
{
    const bool several = editTarget_.size() > 1;
    SaveChanges(editTarget_);
    UpdatePanelIcons(several, false);
}

void TfmMain::ActBackUpExecute()
{
    const QString path = GetFocusedPath();
    if (!BackupMetadata(path))
        ShowFileError(path, QStringLiteral("The backup could not be stored."));
}

void TfmMain::ActRestoreExecute()
{
    const TBusyCursor busy;
    QStringList lines;
    bool found = false;
    try {
        TDataHelper helper;
        found = helper.LoadBackup(GetFocusedPath(), lines);
    } catch (const ESqliteError& error) {
        ShowFileError(GetFocusedPath(), QString::fromUtf8(error.what()));
        return;
    }
    if (!found)
        return;
    // Nothing is written here: the user saves the restored values, or Refresh drops them.
    const bool applied = ExifPanel->SetValuesAndMark(lines);
    IptcPanel->SetValuesAndMark(lines);
    ActSave->setEnabled(true);
    ActRefresh->setEnabled(true);
    if (!applied)
        ShowFileError(GetFocusedPath(), ExifPanel->errorString());
}

void TfmMain::ActRefreshExecute()
{
    // Restored and template values live in the record and the IPTC table only: the file is read again
    // so that they go.
    TemplateApplied = false;
    if (GetSelectedFiles().size() < 2 && DM) {
        const QString path = QString::fromStdU16String(DM->ImageMain.Params.FILENAME);
        if (!path.isEmpty())
            LoadFile(path);
    }
    RefreshFrames();
    ActSave->setEnabled(false);
    ActRefresh->setEnabled(false);
}

// ---- Saving ----

bool TfmMain::SaveChanges(const QStringList& targets)
{
    PauseFolderWatch();
    bool saved = true;
    try {
        if (targets.size() == 1)
            saved = SaveCurrentFile();
        else if (targets.size() > 1)
            saved = SaveSelection(targets);
    } catch (...) {
        ResumeFolderWatch();
        ResetStatusProgress();
        throw;
    }
    ResumeFolderWatch();
    ResetStatusProgress();
    ActSave->setEnabled(false);
    ActRefresh->setEnabled(false);
    TemplateApplied = false;
    return saved;
}

bool TfmMain::SaveCurrentFile()
{
    // The edits were made in the panels for the record they show.
    const QString path = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    if (path.isEmpty())
        return false;
    if (!BackupMetadataOnce(path)) {
        ShowFileError(path, QStringLiteral("The backup could not be stored."));
        return false;
    }
    RememberFileStamp(path);
    QString reason;
    const bool written = WritePanelEdits(true, reason);
    if (!written) {
        // The panels show what the file now really holds, not the edits that did not reach it.
        LoadFile(path);
        RefreshFrames();
    }
    // Also after a failure (and after the reads of the reload): a write that got half-way must not
    // leave the file with new times or made writable.
    RestoreFileStamp(path);
    if (!written) {
        ShowFileError(path, reason);
        return false;
    }
    ExifPanel->ClearModified();
    IptcPanel->ClearModified();
    return true;
}

bool TfmMain::SaveSelection(const QStringList& files)
{
    const bool utf8 = TfrIPTC::IsUtf8();
    TBatchWrites writes;
    const TBatchRun run = RunBatch(
        files, QStringLiteral("mess_saving_data"),
        [&](const QString& path, QString& error) { return SaveSelectedFile(path, utf8, writes, error); },
        &writes);
    if (run.Cancelled) {
        ShowMultiSelection();
    } else {
        ExifPanel->ClearModified();
        IptcPanel->ClearModified();
    }
    return run.Failed == 0 && !run.Cancelled;
}

TBatchResult TfmMain::SaveSelectedFile(const QString& path, bool utf8, TBatchWrites& writes, QString& error)
{
    if (!QFileInfo(path).isFile() || !CanWriteMetadata(path))
        return TBatchResult::Skipped;
    // Before the load, whose read would pass for the last access.
    RememberFileStamp(path);
    // A backup is only taken of what the file really holds: a record half read would stand as the
    // file's old values for good.
    if (!LoadFile(path)) {
        error = DM->ImageMain.errorString();
        RestoreFileStamp(path);
        return TBatchResult::Failed;
    }
    IptcPanel->ReadFromParams(utf8 ? 1 : 0);
    if (!BackupMetadataOnce(path)) {
        error = QStringLiteral("The backup could not be stored.");
        RestoreFileStamp(path);
        return TBatchResult::Failed;
    }
    // The grid's marked rows hold the values typed for every file; each file keeps its other values.
    if (DM->ImageMain.Params.FILETYPE != FormatJpeg) {
        const bool written = WritePanelEdits(false, error);
        RestoreFileStamp(path);
        return written ? TBatchResult::Done : TBatchResult::Failed;
    }
    TJpegSegmentEdit edit;
    if (!JpegEditOfPanels(edit, error)) {
        RestoreFileStamp(path);
        return TBatchResult::Failed;
    }
    // The rewrite needs nothing of the record any more: it goes to disk while the next file is read.
    writes.Add(path, [path, edit = std::move(edit), stamp = SavedStamp](QString& reason) {
        std::string why;
        const bool written = RewriteJpegSegments(path, edit, &why);
        if (stamp)
            platform::WriteFileStamp(platform::LocalPath(path), *stamp);
        reason = QString::fromStdString(why);
        return written;
    });
    return TBatchResult::Queued;
}

bool TfmMain::JpegEditOfPanels(TJpegSegmentEdit& edit, QString& reason)
{
    const bool exif = ExifPanel->HasModifiedRows();
    const bool iptc = IptcPanel->HasModifiedRows();
    if (exif && !ExifPanel->ApplyModifiedRows()) {
        reason = ExifPanel->errorString();
        return false;
    }
    if (iptc) {
        IptcPanel->GridToTable();
        IptcPanel->TableToParams();
    }
    // Exif rows marked but equal to what the file holds leave its Exif segment as it is.
    edit = JpegSegmentEdit(DM->ImageMain.Params, iptc, exif && ExifPanel->PrepareExifToWrite());
    if (iptc)
        IptcPanel->TakeWrittenValues();
    return true;
}

bool TfmMain::WritePanelEdits(bool iptcFirst, QString& reason)
{
    TImageIO& image = DM->ImageMain;
    if (image.Params.FILETYPE == FormatJpeg) {
        // A JPEG takes the edits of both panels in one rewrite of the file.
        TJpegSegmentEdit edit;
        if (!JpegEditOfPanels(edit, reason))
            return false;
        std::string why;
        if (RewriteJpegSegments(QString::fromStdU16String(image.Params.FILENAME), edit, &why))
            return true;
        reason = QString::fromStdString(why);
        return false;
    }
    const bool exif = ExifPanel->HasModifiedRows();
    const bool iptc = IptcPanel->HasModifiedRows();
    const auto writeIptc = [&] {
        if (!iptc || IptcPanel->WriteChanges())
            return true;
        reason = image.errorString();
        return false;
    };
    const auto writeExif = [&] {
        if (!exif || ExifPanel->WriteChanges())
            return true;
        reason = ExifPanel->errorString();
        return false;
    };
    return iptcFirst ? writeIptc() && writeExif() : writeExif() && writeIptc();
}

// ---- File stamps and the folder watch ----

void TfmMain::RememberFileStamp(const QString& path)
{
    const std::string local = platform::LocalPath(path);
    SavedStamp = platform::ReadFileStamp(local);
    // The rewrite needs the file writable; RestoreFileStamp makes it read-only again.
    if (SavedStamp && !(SavedStamp->Mode & S_IWUSR)) {
        platform::TFileStamp writable = *SavedStamp;
        writable.Mode |= S_IWUSR;
        platform::WriteFileStamp(local, writable);
    }
}

void TfmMain::RestoreFileStamp(const QString& path)
{
    if (SavedStamp)
        platform::WriteFileStamp(platform::LocalPath(path), *SavedStamp);
}

void TfmMain::PauseFolderWatch()
{
    if (watchPauses_++ > 0 || !Browser || !Browser->Watch)
        return;
    watchWasEnabled_ = Browser->Watch->Enabled();
    // Stopping the watch also drops the notices it has queued but not yet handed over.
    Browser->SetWatchEnabled(false);
}

void TfmMain::ResumeFolderWatch()
{
    if (watchPauses_ == 0 || --watchPauses_ > 0 || !Browser)
        return;
    if (watchWasEnabled_)
        Browser->SetWatchEnabled(true);
}

// ---- Backups ----

QStringList TfmMain::GetMetadataList() const
{
    QStringList lines;
    ExifPanel->GetValues(lines, true);
    IptcPanel->GetValues(lines, true);
    return lines;
}

bool TfmMain::BackupMetadata(const QString& path)
{
    if (path.isEmpty() || !DM || !DM->Connected)
        return false;
    const TBusyCursor busy;
    bool stored = false;
    try {
        TDataHelper helper;
        stored = helper.StoreBackup(path, GetMetadataList());
    } catch (const ESqliteError&) {
        stored = false;
    }
    // Restore offers itself only for the one file selected: a backup restored into a multi-selection
    // would be saved into every file of it.
    if (stored && ActBackUp->isEnabled() && path == GetFocusedPath())
        ActRestore->setEnabled(true);
    return stored;
}

bool TfmMain::BackupMetadataOnce(const QString& path)
{
    if (path.isEmpty() || !DM || !DM->Connected)
        return false;
    try {
        TDataHelper helper;
        if (helper.HasBackup(path))
            return true;
    } catch (const ESqliteError&) {
        return false;
    }
    return BackupMetadata(path);
}
