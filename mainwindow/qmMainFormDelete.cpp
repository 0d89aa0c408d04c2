// Deleting the metadata of the selected files. The picture is never touched: a JPEG keeps its
// compressed image byte for byte (only the application segments are rebuilt), a TIFF its image data as
// stored, and both keep their orientation, times and mode bits.
#include "base/MultiLang.h"
#include "core/MesssagDlg.h"
#include "core/SaveService.h"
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
    if (ShowMsgDlg(LangObj->Translate(QStringLiteral("mess_delete_data")), MsgKindWarning,
                   MsgBtnOk | MsgBtnCancel) != MsgResultOk)
        return;
    // No backup is made: the question said that this cannot be undone.
    const QStringList files = GetSelectedFiles();
    TMetaEdit strip;
    strip.Strip = true;
    const TBatchRun run =
        RunBatch(files, QStringLiteral("mess_deleting_data"), [&](const QString& path, QString& error) {
            if (!CanSaveInto(path))
                return TBatchResult::Skipped;
            TPreparedSave save;
            if (!PrepareSave(path, strip, save, error))
                return TBatchResult::Failed;
            // A file without metadata is left as it is.
            if (!save.Changes)
                return TBatchResult::Skipped;
            const bool written = save.Write(error);
            // The panels show what the file now holds, read back as any other file before its times
            // go back.
            if (files.size() == 1)
                LoadFile(path);
            if (!written)
                return TBatchResult::Failed;
            if (files.size() == 1)
                ActDelete->setEnabled(false);
            return TBatchResult::Done;
        });
    if (run.Cancelled)
        ShowMultiSelection();
    if (files.size() < 2)
        RefreshFrames();
    if (!run.Cancelled)
        ClearModified();
}
