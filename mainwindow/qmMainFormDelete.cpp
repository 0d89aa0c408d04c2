// Deleting the metadata of the selected files. The picture is never touched: a JPEG keeps its
// compressed image byte for byte (only the application segments are rebuilt), a TIFF its image data as
// stored, and both keep their orientation, times and mode bits.
#include "base/MultiLang.h"
#include "core/MesssagDlg.h"
#include "core/SaveJob.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"

#include <QAction>
#include <QScopeGuard>

void TfmMain::ConnectDeletion()
{
    connect(ActDelete, &QAction::triggered, this, &TfmMain::ActDeleteExecute);
}

void TfmMain::ActDeleteExecute()
{
    PauseFolderWatch();
    const auto resume = qScopeGuard([this] { ResumeFolderWatch(); });
    DeleteMetadata();
}

void TfmMain::DeleteMetadata()
{
    // Never a batch inside another.
    if (BatchRunning())
        return;
    if (ShowMsgDlg(LangObj->Translate(QStringLiteral("mess_delete_data")), MsgKindWarning,
                   MsgBtnOk | MsgBtnCancel) != MsgResultOk)
        return;
    // No backup is made: the question said that this cannot be undone.
    const QStringList files = GetSelectedFiles();
    TMetaEdit strip;
    strip.Strip = true;
    TSavePolicy policy;
    // The panels show what the file now holds, read back as any other file before its times go back.
    if (files.size() == 1)
        policy.AfterWrite = [this](const TSaveOutcome& outcome) {
            if (outcome.Rewritten)
                LoadFile(outcome.Path);
        };
    // The backups of the files stay theirs after the rewrite (none is made here).
    TSaveJob job(files, strip, std::move(policy), &Backups());
    const TBatchRun run = job.Run(*this, QStringLiteral("mess_deleting_data"));
    // A file without metadata was left as it is.
    if (files.size() == 1 && job.Outcomes().front().State == TSaveState::Done &&
        job.Outcomes().front().Rewritten)
        ActDelete->setEnabled(false);
    if (run.Cancelled)
        ShowMultiSelection();
    if (files.size() < 2)
        RefreshFrames();
    if (!run.Cancelled)
        ClearModified();
}
