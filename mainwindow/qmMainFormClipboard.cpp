// The clipboard commands: the selected files, copied or cut, pasted into the folder shown, and the
// image of a file as a picture.
#include "core/ImageLoader.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

// zlib's fastest compressing level (Qt maps quality 80 to 89 to it): the bytes are made while the
// user waits for the clipboard.
constexpr int ClipboardPngQuality = 85;

// The picture as PNG bytes; empty when it cannot be encoded (no memory for it).
QByteArray PngBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", ClipboardPngQuality))
        return {};
    return bytes;
}

} // namespace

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
    // The clipboard gets the picture already encoded, on the loader's worker: a picture handed over
    // as an image would be encoded on the window thread at every other program's paste.
    auto png = std::make_shared<QByteArray>();
    pictureLoader_->Load(
        TImageLoader::TKind::Picture, path,
        [this, path, png](TImageIO& image, bool ok) {
            if (!ok)
                return ShowFileErrorBox(path, LoadFailure(image));
            if (png->isEmpty())
                return ShowFileErrorBox(path, LangTextOr("mess_picture_not_encoded",
                                                         "The picture cannot be put on the clipboard."));
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), *png);
            QGuiApplication::clipboard()->setMimeData(data);
        },
        [png](const TImageIO& image) { *png = PngBytes(image.Bitmap); });
    return true;
}
