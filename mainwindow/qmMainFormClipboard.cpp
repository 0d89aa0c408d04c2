// The clipboard commands: the selected files, copied or cut, pasted into the folder shown, and the
// image of a file as a picture.
#include "core/BusyCursor.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"

#include <QAction>
#include <QClipboard>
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
    const TBusyCursor busy;
    TImageIO image;
    if (DM)
        DM->FollowLoad(image.Progress);
    if (!image.LoadFromFile(path) || image.Bitmap.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(image.Bitmap);
    return true;
}
