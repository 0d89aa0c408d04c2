#include "ui/ThumbLoader.h"

#include "core/qmConst.h"
#include "imaging/CodecJpeg.h"
#include "imaging/DecoderClient.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegSave.h"
#include "metadata/IOParams.h"
#include "platform/DirWalk.h"
#include "platform/FolderNames.h"
#include "platform/Leftovers.h"
#include "platform/LocalPath.h"
#include "widgets/ThumbListView.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

constexpr int ThumbQuality = 85;
constexpr int WorkerNiceSteps = 10;
// How long a thumbnail refused on a busy machine waits for it to be idle before its second try.
constexpr std::chrono::seconds IdleWait{60};

// Results the window thread has not taken yet, at most: when it falls behind, the workers wait
// rather than pile up pictures for it (a large folder's would fill the memory). About 20 MB; a
// quarter of it already slows the workers, who then wait for the window thread's next round.
constexpr int MaxPosted = 256;

// A box whose every side covers the thumbnail box in either orientation.
constexpr int DecodeSide = std::max(TThumbListView::ThumbBox.width(), TThumbListView::ThumbBox.height());

// The picture's size as shown: an Exif orientation of a quarter turn (5 to 8) swaps its sides.
QSize ShownSize(int width, int height, int orientation)
{
    return orientation >= 5 && orientation <= 8 ? QSize(height, width) : QSize(width, height);
}

// An Exif thumbnail (turned as the picture is) is used when it shows the picture's shape as shown
// (most cameras store 160 x 120 whatever the shape, with black bars on a 3:2 or 16:9 picture) and
// fills the box about as well as the picture would (older cameras store 100-pixel ones). One that
// lies the other way (a picture turned by a tool that left its thumbnail) is not the picture.
bool ServesAsThumbnail(const QImage& thumb, QSize shown)
{
    if (thumb.isNull() || shown.isEmpty())
        return false;
    const double picture = double(shown.width()) / double(shown.height());
    const double own = double(thumb.width()) / double(thumb.height());
    if (std::abs(own - picture) > 0.05 * picture)
        return false;
    const QSize wanted = shown.scaled(TThumbListView::ThumbBox, Qt::KeepAspectRatio);
    return thumb.width() * 10 >= wanted.width() * 9 && thumb.height() * 10 >= wanted.height() * 9;
}

QImage Fitted(const QImage& image)
{
    if (image.isNull())
        return image;
    const QSize box = TThumbListView::ThumbBox;
    QImage fitted = image;
    if (image.width() > box.width() || image.height() > box.height())
        fitted = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return fitted.hasAlphaChannel() ? fitted.convertToFormat(QImage::Format_ARGB32)
                                    : fitted.convertToFormat(QImage::Format_RGB32);
}

// JPEG for pictures, PNG for those with transparency.
QByteArray Encode(const QImage& image)
{
    if (image.hasAlphaChannel()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    TIOParamsVals record; // no markers of the source file go into the thumbnail
    std::vector<uint8_t> out;
    if (!WriteJpegStream(out, image, record, ThumbQuality))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

bool ByName(const TListEntry& a, const TListEntry& b)
{
    const int folded = a.Name.compare(b.Name, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.Name < b.Name;
}

} // namespace

bool HasThumbnailExtension(const QString& name)
{
    const QString ext = FileExtension(name);
    return !ext.isEmpty() && TFormatRegistry::Instance().CanReadExtension(ext);
}

bool IncludeInFolderList(const TListEntry& entry)
{
    if (entry.IsDir)
        return true;
    return entry.IsFile && HasThumbnailExtension(entry.Name);
}

std::vector<TListEntry> ListFolder(const QString& folder)
{
    std::vector<TListEntry> entries;
    const std::string local = platform::LocalPath(folder);
    std::vector<platform::TNamedEntry> names;
    if (!platform::ReadFolderNames(local, names))
        return entries;
    for (const platform::TNamedEntry& named : names) {
        // What a killed save, copy or replace of ours left goes when its folder is shown; only that.
        if (named.Name.starts_with('.') &&
            platform::RemoveLeftover(local, named.Name, platform::ProcessStartTime()))
            continue;
        TListEntry entry;
        entry.Name = QString::fromUtf8(named.Name);
        entry.IsDir = named.IsDir;
        entry.IsFile = named.IsFile;
        // Read by its bytes: decoded, "d\xff" would be "d\uFFFD", which is another name.
        if (!named.ValidUtf8)
            entry.RawName = QByteArray::fromStdString(named.Name);
        if (!IncludeInFolderList(entry))
            continue;
        if (entry.IsFile && named.ValidUtf8) {
            const QFileInfo info(folder.endsWith(u'/') ? folder + entry.Name : folder + u'/' + entry.Name);
            entry.Size = info.size();
            entry.Write = ReadFileTimes(info.filePath()).Write;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const TListEntry& a, const TListEntry& b) {
        if (a.IsDir != b.IsDir)
            return a.IsDir;
        if (!a.IsDir) {
            const int type = FileExtension(a.Name).compare(FileExtension(b.Name), Qt::CaseInsensitive);
            if (type != 0)
                return type < 0;
        }
        if (a.Name != b.Name)
            return ByName(a, b);
        return a.RawName < b.RawName;
    });
    return entries;
}

TThumbResult MakeThumbnail(const QString& path)
{
    TThumbResult result;
    result.Path = path;
    // Read before the file is: a change made while it is read shows as a newer time later.
    result.Write = ReadFileTimes(path).Write;
    TImageIO io;
    QImage image;
    if (io.ReadParamsFromFile(path)) {
        result.ImageWidth = io.Params.WIDTH;
        result.ImageHeight = io.Params.HEIGHT;
        const QImage exif = io.ExifThumbnail();
        if (ServesAsThumbnail(exif, ShownSize(io.Params.WIDTH, io.Params.HEIGHT, io.Params.TIFF_ORIENTATION)))
            image = exif;
        if (image.isNull() && io.Params.FILETYPE == FormatJpeg) {
            const auto source = TImageSource::OpenFile(platform::LocalPath(path));
            TJpegHeader header;
            if (source && JpegDecode(*source, 0, DecodeSide, DecodeSide, image, header))
                image = ApplyExifOrientation(image, io.Params.TIFF_ORIENTATION);
        }
    }
    if (image.isNull()) {
        if (io.LoadFromFile(path, DecodeSide, DecodeSide)) {
            result.ImageWidth = io.Params.WIDTH;
            result.ImageHeight = io.Params.HEIGHT;
            image = ApplyExifOrientation(io.Bitmap, io.Params.TIFF_ORIENTATION);
        } else {
            result.SharedLimit = io.SharedLimit;
            result.MachineBusy = io.MachineBusy;
            result.Reason = io.errorString();
        }
    }
    result.Image = Fitted(image);
    if (!result.Image.isNull())
        result.Stream = Encode(result.Image);
    return result;
}

QImage DecodeThumbnail(const QByteArray& stream)
{
    if (stream.startsWith("\xFF\xD8")) {
        const auto source = TImageSource::FromMemory(
            std::span(reinterpret_cast<const uint8_t*>(stream.constData()), size_t(stream.size())));
        QImage image;
        TJpegHeader header;
        return JpegDecode(*source, 0, 0, 0, image, header) ? image : QImage();
    }
    return QImage::fromData(stream);
}

// ---- TThumbLoader ----

TThumbLoader::TThumbLoader(QObject* owner) : QObject(owner), shared_(std::make_shared<TShared>())
{
    // Every core makes thumbnails; the workers run below the window thread's priority, so that it
    // still gets to its events at once to take the results and paint them.
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TThumbLoader::~TThumbLoader()
{
    {
        std::lock_guard lock(shared_->Lock);
        shared_->Stopping = true;
        shared_->Queue.clear();
    }
    shared_->Room.notify_all();
    pool_.waitForDone();
}

void TThumbLoader::Reset(uint64_t generation)
{
    std::lock_guard lock(shared_->Lock);
    shared_->Queue.clear();
    shared_->Generation = generation;
}

void TThumbLoader::Enqueue(TJob job)
{
    bool start = false;
    {
        std::lock_guard lock(shared_->Lock);
        shared_->Queue.push_back(std::move(job));
        start = shared_->Running < pool_.maxThreadCount();
        if (start)
            ++shared_->Running;
    }
    if (start)
        StartWorker();
}

void TThumbLoader::Prioritise(const QStringList& paths)
{
    std::lock_guard lock(shared_->Lock);
    std::deque<TJob>& queue = shared_->Queue;
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        const auto found =
            std::find_if(queue.begin(), queue.end(), [&](const TJob& job) { return job.Path == *path; });
        if (found == queue.end() || found == queue.begin())
            continue;
        TJob job = std::move(*found);
        queue.erase(found);
        queue.push_front(std::move(job));
    }
}

bool TThumbLoader::Idle() const
{
    std::lock_guard lock(shared_->Lock);
    return shared_->Queue.empty() && shared_->Running == 0;
}

void TThumbLoader::StartWorker()
{
    std::shared_ptr<TShared> shared = shared_;
    pool_.start([shared, this] { Work(shared, this); });
}

void TThumbLoader::Work(const std::shared_ptr<TShared>& shared, TThumbLoader* loader)
{
    // Far enough that the window thread, which shares the program's slice of the processors with
    // the workers, wins at once.
    platform::LowerPoolThreadPriority(WorkerNiceSteps);
    for (;;) {
        TJob job;
        uint64_t generation = 0;
        {
            std::unique_lock lock(shared->Lock);
            shared->Room.wait(lock, [&] { return shared->Stopping || shared->Posted < MaxPosted; });
            if (shared->Stopping || shared->Queue.empty()) {
                --shared->Running;
                return;
            }
            job = std::move(shared->Queue.front());
            shared->Queue.pop_front();
            generation = shared->Generation;
            ++shared->Posted;
        }
        TThumbResult result;
        if (job.Stream.isEmpty()) {
            result = MakeThumbnail(job.Path);
            if (result.Image.isNull() && result.SharedLimit) {
                // Once more with every decoder to itself (the other workers' decodes wait), and
                // after a deadline on a busy machine when it is idle. Still refused then, it is
                // refused for good.
                if (result.MachineBusy)
                    WaitForIdleMachine(IdleWait);
                const TDecodeAlone alone;
                result = MakeThumbnail(job.Path);
            }
        } else {
            result.Path = job.Path;
            result.Image = DecodeThumbnail(job.Stream);
            result.Decoded = true;
        }
        result.Generation = generation;
        // The loader waits for its workers before it goes, so it is alive here; a result still
        // queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            loader,
            [loader, shared, result = std::move(result)] {
                {
                    std::lock_guard lock(shared->Lock);
                    --shared->Posted;
                }
                shared->Room.notify_one();
                emit loader->Ready(result);
            },
            Qt::QueuedConnection);
    }
}
