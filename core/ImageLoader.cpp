#include "core/ImageLoader.h"

#include "core/FileRecord.h"
#include "core/qmDm.h"
#include "imaging/ImageIO.h"

#include <memory>

TImageLoader::TImageLoader(TRead read, QObject* parent) : QObject(parent), read_(std::move(read)), pool_(this)
{
}

TImageLoader::~TImageLoader() = default;

void TImageLoader::Cancel()
{
    pool_.Cancel();
    busy_ = false;
}

void TImageLoader::Load(TKind kind, const QString& path, TDone done, TAfterRead after)
{
    busy_ = true;
    // Made here, so that the image (and its progress object) is also freed here.
    auto image = std::make_shared<TImageIO>();
    if (DM)
        DM->FollowLoad(image->Progress);
    pool_.Start(
        [this, kind, path, image, done = std::move(done), after = std::move(after)](quint64 request) mutable {
            const bool ok = pool_.Current(request) && read_(kind, path, *image);
            if (ok && after && pool_.Current(request))
                after(*image);
            // The worker lets go of the image: the delivery, run on the window thread, frees it.
            pool_.Deliver(request, [this, ok, image = std::move(image), done = std::move(done)] {
                busy_ = false;
                done(*image, ok);
            });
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
