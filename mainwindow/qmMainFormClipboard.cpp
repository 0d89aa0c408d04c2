// The clipboard commands: the selected files, copied or cut, pasted into the folder shown, and the
// image of a file as a picture.
#include "core/ImageLoader.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

void TfmMain::ActCopyExecute()
{
    Browser->CopySelection(false);
}

void TfmMain::ActCutExecute()
{
    // The list the user sees: in search-result mode the found files, not the folder list's.
    Browser->CopySelection(true);
}

void TfmMain::ActPasteExecute()
{
    Browser->PasteFiles();
}

void TfmMain::ClipboardChanged()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const bool files = data && data->hasUrls() && std::ranges::any_of(data->urls(), &QUrl::isLocalFile);
    ActPaste->setEnabled(files);
}

void TfmMain::ActCopyImageToClipboardExecute()
{
    CopyImageToClipboard(Browser->FirstSelectedPath());
}

bool TfmMain::CopyImageToClipboard(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        ShowFileErrorBox(path, LangTextOr("mess_file_no_longer_exists", "This file no longer exists."));
        return false;
    }
    pictureLoader_->Load(TImageLoader::TKind::Picture, path, [this, path](TImageIO& image, bool ok) {
        if (!ok)
            return ShowFileErrorBox(path, LoadFailure(image));
        QGuiApplication::clipboard()->setImage(image.Bitmap);
    });
    return true;
}
