// Saving the panels' edits into files, the batch protocol every loop over selected files runs under,
// and the backup and restore of a file's metadata.
#include "base/MultiLang.h"
#include "core/BusyCursor.h"
#include "core/DirWatch.h"
#include "core/MesssagDlg.h"
#include "core/MetaLines.h"
#include "core/ParentForm.h"
#include "core/SaveJob.h"
#include "core/SqliteDb.h"
#include "core/qmDataHelper.h"
#include "core/qmDm.h"
#include "core/qmGougeForm.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/OfficeStatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>

namespace {

// Status-bar panel of the batch progress.
constexpr int ProgressPanel = 1;

// The saves that were made but had to cut a text to the room a camera-raw file holds for it (a batch
// writes no raw file), in one warning: each file with the fields cut and what was kept.
void ShowCutTexts(const std::vector<TSaveOutcome>& outcomes)
{
    QString files;
    for (const TSaveOutcome& outcome : outcomes)
        if (outcome.State == TSaveState::Done && !outcome.Reason.isEmpty())
            files += QStringLiteral("\n\n") + outcome.Path + QStringLiteral("\n") + outcome.Reason;
    if (!files.isEmpty())
        ShowMsgDlg(LangObj->Translate(QStringLiteral("mess_text_cut")) + files, MsgKindWarning, MsgBtnOk);
}

} // namespace

// ---- The batch protocol ----

void TfmMain::ConnectBatchProgress()
{
    TBatchProgress* progress = &BatchProgress();
    connect(progress, &TBatchProgress::Started, this, &TfmMain::OpenWaitForm);
    connect(progress, &TBatchProgress::Stepping, this, &TfmMain::StepWaitForm);
    connect(progress, &TBatchProgress::CaptionChanged, this, &TfmMain::SetWaitFormCaption);
    connect(progress, &TBatchProgress::Finished, this, &TfmMain::CloseWaitForm);
    connect(progress, &TBatchProgress::PercentChanged, this, &TfmMain::ShowStatusProgress);
    connect(progress, &TBatchProgress::PercentReset, this, &TfmMain::ClearStatusProgress);
    connect(progress, &TBatchProgress::FileFailed, this, &TfmMain::ShowFileErrorBox);
    connect(progress, &TBatchProgress::UnchangedFiles, this, &TfmMain::ShowUnchangedFiles);
}

void TfmMain::OpenWaitForm(int total)
{
    // One form per batch: none may stay on screen under a new one with a Cancel nobody hears.
    CloseWaitForm();
    auto* form = TfmParent::Create<TfmGouge>(this);
    const QRect area = geometry();
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    form->GaugeProgress->setMaximum(total);
    // Cancel, or the form gone from under the loop (its owner closed), ends the batch before the
    // next file.
    connect(form, &TfmGouge::CancelRequested, &BatchProgress(), &TBatchProgress::Cancel);
    connect(form, &QObject::destroyed, &BatchProgress(), &TBatchProgress::Cancel);
    waitForm_ = form;
    form->setAttribute(Qt::WA_ShowWithoutActivating);
    form->show();
    form->repaint();
    QCoreApplication::processEvents();
}

void TfmMain::StepWaitForm()
{
    // The Cancel click waits in the queue until here.
    QCoreApplication::processEvents();
    if (!waitForm_)
        return;
    waitForm_->GaugeProgress->setValue(waitForm_->GaugeProgress->value() + 1);
    waitForm_->lbCaption->repaint();
}

void TfmMain::SetWaitFormCaption(const QString& caption)
{
    if (waitForm_)
        waitForm_->lbCaption->setText(caption);
}

void TfmMain::CloseWaitForm()
{
    if (!waitForm_)
        return;
    TfmGouge* form = waitForm_;
    waitForm_ = nullptr;
    // The batch is over: the form's going is no Cancel of the next one.
    disconnect(form, nullptr, &BatchProgress(), nullptr);
    if (form->isVisible())
        form->close();
    else
        delete form;
}

void TfmMain::ShowUnchangedFiles(const QList<TBatchFile>& files)
{
    ShowMsgDlg(UnchangedFilesText(files), MsgKindWarning, MsgBtnOk);
}

void TfmMain::ShowStatusProgress(int percent)
{
    // Each tenth at most: repainting the bar for every file of a long batch costs more than the file.
    if (percent == 0 || percent % 10 != 0 || percent == StatusBar->Progress(ProgressPanel))
        return;
    StatusBar->SetProgress(ProgressPanel, percent);
    StatusBar->repaint();
}

void TfmMain::ClearStatusProgress()
{
    StatusBar->SetProgress(ProgressPanel, -1);
}

void TfmMain::ShowFileErrorBox(const QString& path, const QString& reason)
{
    QString text = LangObj->Translate(QStringLiteral("mess_error"));
    // Most reasons name the file already (a refused write, a file gone): once is enough.
    if (!path.isEmpty() && !reason.contains(path))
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
    const bool several = state_.Current.EditTarget().size() > 1;
    SaveChanges(state_.Current.EditTarget());
    UpdatePanelIcons(several, false);
}

void TfmMain::ActBackUpExecute()
{
    const QString path = GetFocusedPath();
    QString reason;
    if (!StoreBackup(path, GetMetadataList(), reason))
        ShowFileError(path, reason);
}

void TfmMain::ActRestoreExecute()
{
    if (!DM || !DM->Connected)
        return;
    const QString path = GetFocusedPath();
    QStringList lines;
    QString reason;
    {
        const TBusyCursor busy;
        if (!TDataHelper().LoadBackup(path, lines, reason)) {
            if (!reason.isEmpty())
                ShowFileError(path, reason);
            return;
        }
    }
    if (!BackupBelongsTo(path))
        return;
    const TBusyCursor busy;
    // Nothing is written here: the user saves the restored values, or Refresh drops them. A backup
    // that tells which fields the file held returns every field to that state; one stored by an
    // earlier version puts back what it can tell, and a line of it that cannot be applied refuses it
    // whole, as a template is.
    if (HoldsFieldsAsStored(lines)) {
        ExifPanel->RestoreValuesAndMark(lines);
    } else {
        lines = BackupLinesToRestore(lines);
        if (!ExifPanel->SetValuesAndMark(lines, reason)) {
            ShowFileError(GetFocusedPath(), reason);
            return;
        }
    }
    IptcPanel->SetValuesAndMark(lines);
    ActSave->setEnabled(true);
    ActRefresh->setEnabled(true);
}

bool TfmMain::BackupBelongsTo(const QString& path)
{
    QString reason;
    const std::optional<TBackupInfo> info = TDataHelper().BackupInfo(path, reason);
    if (!info) {
        ShowFileError(path, reason);
        return false;
    }
    // The backup was made of the file at path as the program last read or saved it: restored exactly
    // there. Another file under that name (replaced by another program, a new file where a photo went
    // to the trash) or a backup that does not know its file gets it only when the user says so.
    if (info->Owner && info->Owner == BackupOwnerOf(path))
        return true;
    const QString date = info->Stored ? QLocale().toString(info->Stored->toLocalTime(), QLocale::ShortFormat)
                                      : LangTextOr("mess_restore_unknown_date", "an unknown date");
    const QString text =
        LangTextOr("mess_restore_other_file",
                   "%1 is no longer the file whose metadata was backed up on %2: it was "
                   "replaced, or it is a new file of the same name. Restore that backup into "
                   "it all the same?")
            .arg(path, date);
    return ShowMsgDlg(text, MsgKindWarning, MsgBtnYes | MsgBtnNo) == MsgResultYes;
}

void TfmMain::ActRefreshExecute()
{
    // Restored and template values live in the panels (and the record they show) only: the file is
    // read again so that they go.
    state_.TemplateApplied = false;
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

TMetaEdit TfmMain::PanelEdit()
{
    TMetaEdit edit;
    edit.Formats = ExifPanel->Formats();
    edit.IptcCodePage = TfrIPTC::IsUtf8() ? 1 : 0;
    edit.FromTemplate = state_.TemplateApplied;
    ExifPanel->AddEdits(edit);
    IptcPanel->AddEdits(edit);
    return edit;
}

bool TfmMain::SaveChanges(const QStringList& targets)
{
    // Never a save inside a batch (a question answered between its files): the edits stay marked.
    if (BatchRunning())
        return false;
    PauseFolderWatch();
    bool saved = true;
    try {
        const TMetaEdit edit = PanelEdit();
        if (targets.size() == 1)
            saved = SaveOneFile(targets.first(), edit);
        else if (targets.size() > 1)
            saved = SaveSelection(targets, edit);
    } catch (...) {
        ResumeFolderWatch();
        ResetStatusProgress();
        throw;
    }
    ResumeFolderWatch();
    ResetStatusProgress();
    ActSave->setEnabled(false);
    ActRefresh->setEnabled(false);
    state_.TemplateApplied = false;
    return saved;
}

bool TfmMain::SaveOneFile(const QString& path, const TMetaEdit& edit)
{
    if (path.isEmpty())
        return false;
    TSavePolicy policy;
    policy.BackupOnce = true;
    // A file the program cannot write says so.
    policy.UnsaveableAtEnd = false;
    // The edits were made on the record shown: they go only into the file it was read from, whatever
    // the name leads to by now.
    if (DM && QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == path) {
        policy.ShownPath = path;
        policy.Shown = DM->ImageMain.Identity;
    }
    // The panels show what the file now holds: the values written, or after a failure the values that
    // really are in it, not the edits that did not reach it. Read before the times go back: those
    // reads must not pass for an access.
    policy.AfterWrite = [this](const TSaveOutcome& outcome) {
        if (DM && QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == outcome.Path) {
            LoadFile(outcome.Path);
            RefreshFrames();
        }
        ClearModified();
    };
    TSaveJob job({path}, edit, std::move(policy), &Backups());
    const bool saved = job.Run(*this, QString()).Failed == 0;
    ShowCutTexts(job.Outcomes());
    return saved;
}

bool TfmMain::SaveSelection(const QStringList& files, const TMetaEdit& edit)
{
    TSavePolicy policy;
    policy.BackupOnce = true;
    TSaveJob job(files, edit, std::move(policy), &Backups());
    const TBatchRun run = job.Run(*this, QStringLiteral("mess_saving_data"));
    // The panels show what the files now hold, as for any multi-selection: the typed values reached
    // only some of them when a file failed, was gone or the batch was cancelled.
    state_.TemplateApplied = false;
    ClearModified();
    ShowMultiSelection();
    return run.Failed == 0 && run.Unchanged.isEmpty() && !run.Cancelled;
}

// ---- The folder watch ----

void TfmMain::PauseFolderWatch()
{
    if (state_.WatchPauses++ > 0 || !Browser || !Browser->Watch)
        return;
    state_.WatchWasEnabled = Browser->Watch->Enabled();
    // Stopping the watch also drops the notices it has queued but not yet handed over.
    Browser->SetWatchEnabled(false);
}

void TfmMain::ResumeFolderWatch()
{
    if (state_.WatchPauses == 0 || --state_.WatchPauses > 0 || !Browser)
        return;
    if (state_.WatchWasEnabled)
        Browser->SetWatchEnabled(true);
}

// ---- Backups ----

QStringList TfmMain::GetMetadataList() const
{
    QStringList lines;
    ExifPanel->GetStoredValues(lines);
    IptcPanel->GetValues(lines, true);
    return lines;
}

bool TfmMain::BackupMetadata(const QString& path)
{
    QString reason;
    return StoreBackup(path, GetMetadataList(), reason);
}

namespace {

// The catalogue's backups; one stored for the file selected offers Restore.
class TWindowBackups : public TCatalogBackups
{
public:
    explicit TWindowBackups(std::function<void(const QString&)> stored) : stored_(std::move(stored)) {}
    bool Store(const QString& path, const QStringList& lines, QString& reason) override
    {
        if (!TCatalogBackups::Store(path, lines, reason))
            return false;
        stored_(path);
        return true;
    }

private:
    std::function<void(const QString&)> stored_;
};

} // namespace

TBackupStore& TfmMain::Backups()
{
    if (!backups_) {
        backups_ = std::make_unique<TWindowBackups>([this](const QString& path) {
            // Restore offers itself only for the one file selected: a backup restored into a
            // multi-selection would be saved into every file of it.
            if (ActBackUp->isEnabled() && path == GetFocusedPath())
                ActRestore->setEnabled(true);
        });
    }
    return *backups_;
}

bool TfmMain::StoreBackup(const QString& path, const QStringList& lines, QString& reason)
{
    return Backups().Store(path, lines, reason);
}
