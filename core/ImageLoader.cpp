#include "core/ImageLoader.h"

#include "core/FileRecord.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"
#include "platform/DirWalk.h"

#include <QMetaObject>

namespace {

// Below the window thread, above the browser's thumbnail workers: the picture asked for comes first.
constexpr int WorkerNiceSteps = 5;

} // namespace

TImageLoader::TImageLoader(QObject* parent) : QObject(parent)
{
    // One load for the request in hand and one for the request that overtook it.
    pool_.setMaxThreadCount(2);
}

TImageLoader::~TImageLoader()
{
    Cancel();
    pool_.waitForDone();
}

void TImageLoader::Cancel()
{
    ++*generation_;
    busy_ = false;
}

void TImageLoader::Load(TKind kind, const QString& path, TDone done)
{
    const quint64 generation = ++*generation_;
    busy_ = true;
    // Made here, so that the image (and its progress object) is also freed here.
    auto image = std::make_shared<TImageIO>();
    if (DM)
        DM->FollowLoad(image->Progress);
    pool_.start([this, kind, path, generation, image, done = std::move(done)]() mutable {
        platform::LowerPoolThreadPriority(WorkerNiceSteps);
        const bool ok = generation == generation_->load() && Read(kind, path, *image);
        // The worker lets go of the image: the delivery, run on the window thread, frees it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, ok, image = std::move(image), done = std::move(done)] {
                if (generation != generation_->load())
                    return;
                busy_ = false;
                done(*image, ok);
            },
            Qt::QueuedConnection);
    });
}

bool TImageLoader::Read(TKind kind, const QString& path, TImageIO& image)
{
    if (kind == TKind::Record) {
        // A record that may be saved into keeps which file it read.
        image.KeepIdentity = true;
        return ReadFileRecord(path, image);
    }
    return image.LoadFromFile(path) && !image.Bitmap.isNull();
}
