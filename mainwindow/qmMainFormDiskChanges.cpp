// What other programs change on the disk while the window shows it: nothing of it is followed inside
// a batch, and the file shown alone is read again once another program has written it.
#include "base/MultiLang.h"
#include "core/MesssagDlg.h"
#include "core/ViewerIntf.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"
#include "platform/FileIdentity.h"
#include "platform/LocalPath.h"
#include "ui/qmFrBrowser.h"

#include <QAction>
#include <QDir>

namespace {

// Whether the file at path is no longer the one image's record was read from.
bool AnotherFileThere(const TImageIO& image, const QString& path)
{
    const auto now = platform::IdentityOf(platform::LocalPath(path));
    return !image.Identity || !now || !now->SameFile(*image.Identity);
}

} // namespace

void TfmMain::ConnectDiskChanges()
{
    connect(Browser, &TFrBrowser::FilesRewritten, this, [this](const QStringList& paths) {
        AfterBatch(this, [this, paths] { ShownFileRewritten(paths); });
    });
}

void TfmMain::ShownFileRewritten(const QStringList& paths)
{
    // A multi-selection shows no one file's values.
    const QString path = state_.Current.Path();
    if (!DM || path.isEmpty() || !paths.contains(path) || state_.Current.EditTarget() != QStringList{path})
        return;
    if (HasModifiedRows()) {
        // Edits of a file rewritten in place stay: a save applies them to what it holds then. Edits
        // typed for a file that another one replaced are asked about, saying so.
        if (!AnotherFileThere(DM->ImageMain, path)) {
            // The pixels held are no longer the file's; the viewer decodes what it holds now.
            DM->ImageMain.Bitmap = QImage();
            return ShowPictureAgain(path);
        }
        const int answer =
            ShowMsgDlg(LangTextOr("mess_file_replaced",
                                  "%s was replaced by another file. Save the changes into the file that is "
                                  "there now?")
                           .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)),
                       MsgKindConfirmation, MsgBtnYes | MsgBtnNo);
        if (answer == MsgResultYes)
            SaveChanges({path});
        ClearModified();
        ActSave->setEnabled(false);
        ActRefresh->setEnabled(false);
    }
    // The panels, the headline and the actions show the file there now, and so does the viewer.
    ShowFile(path, QString());
    ShowPictureAgain(path);
}

void TfmMain::ShowPictureAgain(const QString& path)
{
    // Decoded off the window thread as any picture (a TIFF's record brings its own pixels after).
    if (state_.View.ViewerMode && Viewer && Viewer->CurrentFile() == path)
        Viewer->ShowCurrentImage(true);
}
