#include "tools/ViewerLoader.h"

#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "platform/DirWalk.h"

#include <QMetaObject>

namespace {

constexpr int WorkerNiceSteps = 5;

} // namespace

TViewerLoader::TViewerLoader(QObject* parent) : QObject(parent)
{
    // One decode for the image shown and one for the image stepped to while it is still decoding.
    pool_.setMaxThreadCount(2);
}

TViewerLoader::~TViewerLoader()
{
    Cancel();
    pool_.waitForDone();
}

void TViewerLoader::Cancel()
{
    ++*generation_;
}

void TViewerLoader::Load(const QString& path, QSize screen)
{
    const quint64 generation = ++*generation_;
    pool_.start([this, generation, path, screen] { Decode(generation, path, screen); });
}

void TViewerLoader::Decode(quint64 generation, const QString& path, QSize screen)
{
    // Below the window thread, which paints the first screen while the whole picture decodes, yet
    // above the browser's thumbnail workers: the picture looked at comes first.
    platform::LowerPoolThreadPriority(WorkerNiceSteps);
    if (!Current(generation))
        return;
    auto deliver = [this, generation](auto&& emitter) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, emitter] {
                if (Current(generation))
                    emitter();
            },
            Qt::QueuedConnection);
    };
    // The status bar shows how far a long decode has come, as for the current image.
    TImageIO image;
    if (DM)
        DM->FollowLoad(image.Progress);
    image.Params.JPEG_ENABLEADJUSTORIENTATION = true;
    const bool reducible = TImageIO::FileFormatOf(path) == FormatJpeg && !screen.isEmpty();
    if (!image.LoadFromFile(path, reducible ? screen.width() : 0, reducible ? screen.height() : 0)) {
        const QString reason = image.errorString();
        deliver([this, path, reason] { emit Failed(path, reason); });
        return;
    }
    const QImage preview = image.Bitmap;
    QSize full = preview.size();
    const bool reduced = reducible && image.Format.JPEG_SCALE > 1;
    if (reduced) {
        full = QSize(image.Format.JPEG_ORIGINALWIDTH, image.Format.JPEG_ORIGINALHEIGHT);
        // The Exif orientation may have turned the picture a quarter.
        if ((preview.width() > preview.height()) != (full.width() > full.height()))
            full.transpose();
    }
    deliver([this, path, preview, full] { emit PreviewReady(path, preview, full); });
    if (!reduced || !Current(generation))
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
