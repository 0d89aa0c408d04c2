// Deleting the metadata of the selected files. The picture is never touched: a JPEG keeps its
// compressed image byte for byte (only the application segments are rebuilt), a TIFF its image data as
// stored, and both keep their orientation, times and mode bits.
#include "base/MultiLang.h"
#include "core/MesssagDlg.h"
#include "core/qmConst.h"
#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "mainwindow/qmMainForm.h"
#include "metadata/ExifFields.h"

#include <QAction>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <iterator>

namespace {

// Whether a TIFF holds Exif fields. Its first directory carries Artist, the description, the GPS
// directory and the like also without an Exif directory, which the Exif flag alone does not show.
// Orientation and resolution describe the pixels and stay in any case.
bool HasTiffExifFields(const TIOParamsVals& record)
{
    static constexpr uint16_t PixelTags[] = {274, 282, 283, 296};
    const TIOParamsVals empty;
    for (const TExifField& field : ExifFieldTable()) {
        if (field.Dir == TTiffDir::Ifd0 &&
            std::find(std::begin(PixelTags), std::end(PixelTags), field.Tag) != std::end(PixelTags))
            continue;
        if (ExifFieldValue(field, record) != ExifFieldValue(field, empty))
            return true;
    }
    return false;
}

} // namespace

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
    const TBatchRun run =
        RunBatch(files, QStringLiteral("mess_deleting_data"), [&](const QString& path, QString& error) {
            if (!QFileInfo(path).isFile() || !CanWriteMetadata(path))
                return TBatchResult::Skipped;
            RememberFileStamp(path);
            const bool stripped = StripMetadata(path, &error);
            // Times and mode go back also after a failed write: the file must not be left writable
            // or looking changed.
            RestoreFileStamp(path);
            if (stripped && files.size() == 1)
                ActDelete->setEnabled(false);
            if (stripped)
                return TBatchResult::Done;
            return error.isEmpty() ? TBatchResult::Skipped : TBatchResult::Failed;
        });
    if (run.Cancelled)
        ShowMultiSelection();
    if (files.size() < 2)
        RefreshFrames();
    if (!run.Cancelled)
        ClearModified();
}

bool TfmMain::StripMetadata(const QString& path, QString* error)
{
    if (!DM)
        return false;
    TImageIO& image = DM->ImageMain;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Only the metadata is read: with no decoded pixels the save can only copy the compressed image as
    // stored, never encode it again (a turned portrait photograph would also come back sideways).
    image.Bitmap = QImage();
    if (!image.ReadParamsFromFile(path))
        return fail(image.errorString());
    TIOParamsVals& record = image.Params;
    if (record.IPTC_INFO.Count() == 0 && !record.EXIF_HASEXIF &&
        !(record.FILETYPE == FormatTiff && HasTiffExifFields(record)))
        return false;
    const int32_t orientation = record.EXIF_ORIENTATION;
    record.ResetMetadata();
    // A TIFF keeps its orientation among its image tags; a JPEG only has the Exif block for it, so a
    // minimal one holds the orientation alone, else portrait photographs would show on their side.
    if (record.FILETYPE == FormatJpeg && orientation >= 2 && orientation <= 8) {
        record.EXIF_HASEXIF = true;
        record.SetExifOrientation(orientation);
    }
    if (!image.SaveToFile(path)) {
        const QString why = image.errorString();
        // The record must describe the file again, which is unchanged.
        image.ReadParamsFromFile(path);
        return fail(why);
    }
    // The panels show what the file now holds, read back as any other file.
    image.ReadParamsFromFile(path);
    return true;
}
