/*
 * Decodes viewer images on the pool's workers. Each Load becomes a numbered request that runs
 * Decode, which emits a reduced JPEG preview at screen size and then decodes the whole picture.
 * Results go through the pool with their request number, so only the newest request's signals are
 * emitted.
 */
#include "tools/ViewerLoader.h"

#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"

#include <functional>

TViewerLoader::TViewerLoader(QObject* parent) : QObject(parent), pool_(this) {}

TViewerLoader::~TViewerLoader() = default;

void TViewerLoader::Cancel()
{
    pool_.Cancel();
}

void TViewerLoader::Load(const QString& path, QSize screen)
{
    // The pool hands each task its request number. Decode checks against it to see whether a newer
    // Load has replaced it.
    pool_.Start([this, path, screen](quint64 request) { Decode(request, path, screen); });
}

void TViewerLoader::Decode(quint64 generation, const QString& path, QSize screen)
{
    // A request already replaced before its worker starts decodes nothing.
    if (!pool_.Current(generation))
        return;
    const auto deliver = [this, generation](std::function<void()> emitter) {
        pool_.Deliver(generation, std::move(emitter));
    };
    // The status bar shows how far a long decode has come, as for the current image.
    TImageIO image;
    if (DM)
        DM->FollowLoad(image.Progress);
    image.Params.JPEG_ENABLEADJUSTORIENTATION = true;
    // Only JPEG is decoded reduced, and only for a known screen size. Other files are decoded
    // whole at once and give just PreviewReady.
    const bool reducible = TImageIO::FileFormatOf(path) == FormatJpeg && !screen.isEmpty();
    if (!image.LoadFromFile(path, reducible ? screen.width() : 0, reducible ? screen.height() : 0)) {
        const QString reason = image.errorString();
        deliver([this, path, reason] { emit Failed(path, reason); });
        return;
    }
    const QImage preview = image.Bitmap;
    QSize full = preview.size();
    // A scale above 1 means the DCT reduced the picture, so a whole decode must follow.
    const bool reduced = reducible && image.Format.JPEG_SCALE > 1;
    if (reduced) {
        full = QSize(image.Format.JPEG_ORIGINALWIDTH, image.Format.JPEG_ORIGINALHEIGHT);
        // The Exif orientation may have turned the picture a quarter.
        if ((preview.width() > preview.height()) != (full.width() > full.height()))
            full.transpose();
    }
    deliver([this, path, preview, full] { emit PreviewReady(path, preview, full); });
    // The second decode is skipped when a newer request has come in meanwhile.
    if (!reduced || !pool_.Current(generation))
        return;
    TImageIO whole;
    if (DM)
        DM->FollowLoad(whole.Progress);
    whole.Params.JPEG_ENABLEADJUSTORIENTATION = true;
    if (!whole.LoadFromFile(path))
        return; // the preview stays; the reduced picture is all this file gives
    const QImage picture = whole.Bitmap;
    deliver([this, path, picture] { emit FullReady(path, picture); });
}
