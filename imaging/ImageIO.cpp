/*
 * Drives the reading of one file into a TImageIO: it works out the format from extension and
 * content, opens the file, calls the registered reader and turns the result into FILETYPE and an
 * error string. The reading entries all end in Read. Read clears the previous outcome, wraps full
 * loads in progress reporting and catches any exception. A failed read therefore leaves FILETYPE
 * at FormatUnknown with a reason from Outcome.
 */
#include "imaging/ImageIO.h"

#include "imaging/CodecJpeg.h"
#include "imaging/ImageIOSource.h"
#include "imaging/ParamsRead.h"
#include "platform/LocalPath.h"

#include <QFileInfo>
#include <QTransform>
#include <new>

namespace {

std::unique_ptr<TImageSource> OpenSource(const QString& path, platform::TOpenFailure* failure = nullptr)
{
    // The path passes through platform::LocalPath first; failure, when given, receives why the
    // open failed.
    return TImageSource::OpenFile(platform::LocalPath(path), nullptr, failure);
}

} // namespace

QImage ApplyExifOrientation(const QImage& image, int orientation)
{
    if (image.isNull())
        return image;
    // Orientation 1, and any value outside 2 to 8, leaves the image as it is. Values 2 to 4 mirror
    // it, 6 and 8 rotate it by 90 and 270 degrees, and 5 and 7 rotate it by 90 degrees and then
    // mirror it.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5: // transpose
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transverse
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

TImageIO::TImageIO() : Params(this) {}

TImageIO::~TImageIO() = default;

// Moves the outcome of a read done on another object over field by field, Params through its own
// TakeAll.
void TImageIO::TakeLoaded(TImageIO&& source)
{
    Params.TakeAll(std::move(source.Params));
    Format = std::move(source.Format);
    Bitmap = std::move(source.Bitmap);
    Aborting = source.Aborting;
    ReaderReason = std::move(source.ReaderReason);
    ReaderLimit = source.ReaderLimit;
    SharedLimit = source.SharedLimit;
    KeepIdentity = source.KeepIdentity;
    Identity = std::move(source.Identity);
    Unopened = std::move(source.Unopened);
    error_ = std::move(source.error_);
}

void TImageIO::DpiChanged(int32_t, int32_t)
{
    // No view is attached to an image object in this layer; views read DPIX/DPIY when they show it.
}

void TImageIO::SetImageSize(int width, int height)
{
    Params.WIDTH = width;
    Params.HEIGHT = height;
}

int TImageIO::ContentFormatOf(const QString& path)
{
    const auto source = OpenSource(path);
    if (!source)
        return FormatUnknown;
    const std::vector<uint8_t> head = source->Read(0, ContentProbeSize);
    return TFormatRegistry::Instance().DetectContent(head);
}

int TImageIO::FileFormatOf(const QString& path)
{
    const auto source = OpenSource(path);
    return source ? FileFormatOf(path, *source) : FormatUnknown;
}

int TImageIO::FileFormatOf(const QString& path, TImageSource& source)
{
    const TFormatRegistry& registry = TFormatRegistry::Instance();
    const std::optional<TFormatInfo> byExt = registry.ForExtension(QFileInfo(path).suffix());
    const bool byPlugin = byExt && byExt->Plugin;
    int content = FormatUnknown;
    // When a plug-in owns the extension the content is never read, since ChooseFileFormat ignores
    // it then.
    if (!byPlugin) {
        uint8_t head[ContentProbeSize];
        // got falls below ContentProbeSize for a short file; only the bytes actually read are
        // passed on.
        const size_t got = source.ReadAt(0, head, sizeof head);
        content = registry.DetectContent(std::span<const uint8_t>(head, got));
    }
    return ChooseFileFormat(byExt ? byExt->Number : FormatUnknown, byPlugin, content);
}

bool TImageIO::ReadParamsFromFile(const QString& path)
{
    // One open for the format and the read: the browser and the search call this for every file.
    std::unique_ptr<TImageSource> source;
    int format = FormatUnknown;
    // An exception while opening or probing leaves the format unknown. Read still runs, and when
    // source is null it opens the file itself, so Unopened records why the open failed.
    try {
        source = path.isEmpty() ? nullptr : OpenSource(path);
        format = source ? FileFormatOf(path, *source) : FormatUnknown;
    } catch (...) {
        format = FormatUnknown;
    }
    TReadRequest request;
    request.ParamsOnly = true;
    return Read(path, format, request, source.get());
}

bool TImageIO::ReadParamsFromFileFormat(const QString& path, int format)
{
    TReadRequest request;
    request.ParamsOnly = true;
    return Read(path, format, request);
}

bool TImageIO::LoadFromFile(const QString& path, int targetWidth, int targetHeight)
{
    int format = FormatUnknown;
    try {
        format = path.isEmpty() ? FormatUnknown : FileFormatOf(path);
    } catch (...) {
        format = FormatUnknown;
    }
    return LoadFromFileFormat(path, format, targetWidth, targetHeight);
}

bool TImageIO::LoadFromFileFormat(const QString& path, int format, int targetWidth, int targetHeight)
{
    TReadRequest request;
    request.TargetWidth = targetWidth;
    request.TargetHeight = targetHeight;
    // Cleared first, so a reader that fills only the record leaves Bitmap null and the load fails
    // with "cannot be decoded".
    Bitmap = QImage();
    const bool read = Read(path, format, request);
    // When Read itself failed, its error string is kept as the reason.
    const bool ok = Outcome(read && !Bitmap.isNull(),
                            read ? QStringLiteral("the image cannot be decoded") : errorString());
    if (!ok) {
        Params.FILETYPE = FormatUnknown;
        Bitmap = QImage();
    }
    return ok;
}

bool TImageIO::Read(const QString& path, int format, const TReadRequest& request, TImageSource* opened)
{
    // FILETYPE takes the requested format up front and drops to FormatUnknown only when the read
    // aborts. A known format without a registered reader therefore succeeds with just the reset
    // metadata.
    Params.FILETYPE = format;
    Aborting = false;
    ReaderReason.clear();
    ReaderLimit = false;
    SharedLimit = false;
    MachineBusy = false;
    Identity.reset();
    Unopened.reset();
    TReadRequest withProgress = request;
    if (!request.ParamsOnly) {
        withProgress.Progress = &Progress;
        Progress.Begin();
    }
    try {
        Params.ResetMetadata();
        Format = TImageFormatParams();
        // Opened also for a format taken as unknown: a file that did not open to be looked at is
        // gone or out of reach, and says so, not that it is no image.
        std::unique_ptr<TImageSource> own;
        platform::TOpenFailure failure;
        if (!opened && !(own = OpenSource(path, &failure)))
            Unopened = failure;
        if (format != FormatUnknown) {
            TImageSource* source = opened ? opened : own.get();
            // A file that cannot say which it is is not read; the outcome below says it was not.
            std::string unread;
            // With KeepIdentity set, a file whose identity cannot be taken aborts the read before
            // any reader runs.
            if (source && KeepIdentity)
                Identity = source->Identity(nullptr, unread);
            if (!source || (KeepIdentity && !Identity)) {
                Aborting = true;
            } else if (const auto info = TFormatRegistry::Instance().Find(format); info && info->Reader) {
                if (!info->Reader(*this, *source, withProgress))
                    Aborting = true;
            }
        }
    } catch (...) {
        // Any failure inside a reader (allocation, a codec's own exception): the file reads as unknown.
        Aborting = true;
    }
    if (!request.ParamsOnly) {
        // Monitors report before each step, not after the last one.
        if (!Aborting)
            Progress.Report(100);
        Progress.End();
    }
    // Aborting covers a missing source, a missing identity, a reader's false return and any
    // exception.
    if (Aborting)
        Params.FILETYPE = FormatUnknown;
    // Set even on failure, so the record always names the file that was asked for.
    Params.FILENAME = path.toStdU16String();
    // A reader's own reason comes first. Otherwise ReadFailureReason builds one from the requested
    // format, the resulting FILETYPE and the open failure when there was one.
    return Outcome(Params.FILETYPE != FormatUnknown,
                   QString::fromStdString(
                       !ReaderReason.empty()
                           ? ReaderReason
                           : ReadFailureReason(format, Params.FILETYPE, Unopened ? &*Unopened : nullptr)));
}

bool TImageIO::Outcome(bool ok, const QString& why)
{
    // An empty reason on failure becomes "unknown failure", so a failed read never has an empty
    // error string.
    error_ = ok ? QString() : why.isEmpty() ? QStringLiteral("unknown failure") : why;
    return ok;
}

QImage TImageIO::ExifThumbnail() const
{
    const std::vector<uint8_t>& bytes = Params.EXIF_BITMAP.Data;
    if (bytes.empty())
        return QImage();
    auto source = TImageSource::FromMemory(bytes);
    QImage image;
    TJpegHeader header;
    if (!JpegDecode(*source, 0, 0, 0, image, header))
        return QImage();
    // The embedded thumbnail is turned by the main image's TIFF_ORIENTATION, just as the image
    // itself would be.
    return ApplyExifOrientation(image, Params.TIFF_ORIENTATION);
}
