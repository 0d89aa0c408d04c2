#include "imaging/JpegRewrite.h"

#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/ImageIOSource.h"
#include "imaging/JpegMetaReader.h"
#include "imaging/JpegSave.h"
#include "metadata/ExifSegments.h"
#include "metadata/JpegSegments.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"

#include <QFileInfo>
#include <vector>

namespace {

constexpr uint8_t App1 = 0xE1;

bool Fail(QString& reason, const std::string& why)
{
    reason = QString::fromStdString(why);
    return false;
}

// An existing file is replaced through the safe-write helper; a new one is written under a temporary
// name and takes the name only when complete, never over a file that appeared meanwhile.
bool WriteFile(const QString& path, const std::vector<uint8_t>& bytes, std::string& why)
{
    const std::string local = platform::LocalPath(path);
    if (QFileInfo::exists(path))
        return platform::ReplaceFileContents(local, bytes, &why);
    return platform::WriteNewFile(local, bytes, false, &why);
}

// The buffers a rewrite builds the new file in, kept from one rewrite to the next on the same thread:
// a batch over many photographs would otherwise pay for fresh pages of a whole file at every step.
// Buffers grown past a size worth keeping are given back.
struct TRewriteBuffers
{
    static constexpr size_t KeptCapacity = size_t(64) << 20;

    std::vector<uint8_t> Target;
    std::vector<uint8_t> Between;

    void Trim()
    {
        for (std::vector<uint8_t>* buffer : {&Target, &Between}) {
            if (buffer->capacity() > KeptCapacity)
                std::vector<uint8_t>().swap(*buffer);
        }
    }
};

thread_local TRewriteBuffers RewriteBuffers;

// The file at path read whole (nullptr when it cannot be), and in identity which file it is: unset,
// with the reason, when the name no longer leads where earlier (when given) found it.
std::unique_ptr<TImageSource> ReadWholeFile(const QString& path, const platform::TFileIdentity* earlier,
                                            std::optional<platform::TFileIdentity>& identity, QString& reason)
{
    platform::TOpenFailure failure;
    auto file = TImageSource::OpenFile(platform::LocalPath(path), nullptr, &failure);
    if (!file) {
        // Gone since the read: said in the words every read uses.
        Fail(reason, platform::UnreachableReason(failure));
        return nullptr;
    }
    if (file->All().size() != file->Size()) {
        Fail(reason, "cannot read the file");
        return nullptr;
    }
    std::string why;
    identity = file->Identity(earlier, why);
    if (!identity)
        Fail(reason, why);
    return file;
}

template <class Rewrite>
bool RewriteFile(const QString& path, const platform::TFileIdentity* earlier, QString& reason,
                 Rewrite rewrite)
{
    // The rewrite works on the reader's own buffer: one copy of a large file fewer.
    std::optional<platform::TFileIdentity> read;
    const auto file = ReadWholeFile(path, earlier, read, reason);
    if (!file || !read)
        return false;
    std::vector<uint8_t>& target = RewriteBuffers.Target;
    TJpegRewriteRec rec;
    const bool rewritten = rewrite(file->All(), target, rec);
    std::string why;
    const bool written = rewritten && platform::ReplaceFileContents(*read, target, &why);
    RewriteBuffers.Trim();
    if (!rewritten)
        return Fail(reason, rec.Error);
    // The safe write's reasons name the file and what became of it.
    if (!written)
        return Fail(reason, why);
    return true;
}

// Steps 1 to 3 of the whole save: the IPTC, Exif and XMP segments of the marker list from the record.
bool RefreshMarkers(TIOParamsVals& rec, QString& reason)
{
    TMarkerList& markers = rec.JPEG_MARKERLIST;
    const TIPTCInfoList& iptc = rec.IPTC_INFO;
    if (iptc.UserChanged() || (iptc.Count() > 0 && markers.Count() == 0)) {
        TJpegRewriteRec r;
        if (!ReplaceIptcMarkers(markers, iptc, r))
            return Fail(reason, r.Error);
    }
    if (rec.EXIF_HASEXIF) {
        std::vector<uint8_t> payload = SaveExifToApp1(rec, true);
        if (payload.size() > TMarkerList::MaxPayload)
            payload = SaveExifToApp1(rec, false);
        if (payload.size() > TMarkerList::MaxPayload)
            return Fail(reason, "Exif block does not fit a JPEG segment");
        for (int i = 0; i < markers.Count(); ++i) {
            if (markers.GetType(i) == App1 && IsExifApp1(markers.GetData(i), size_t(markers.GetLength(i)))) {
                // The segments that continued the old block go with it.
                for (int n = ExifContinuationCount(markers, i); n >= 0; --n)
                    markers.Delete(i);
                break;
            }
        }
        markers.Add(App1, payload);
    }
    if (!rec.XMP_INFO.empty()) {
        const std::vector<uint8_t> payload = SaveXmpToApp1(rec);
        if (payload.size() > TMarkerList::MaxPayload)
            return Fail(reason, "XMP packet does not fit a JPEG segment");
        for (int i = 0; i < markers.Count(); ++i) {
            if (markers.GetType(i) == App1 && FindXmpPacket(markers.GetPayload(i))) {
                markers.Delete(i);
                break;
            }
        }
        markers.Add(App1, payload);
    }
    return true;
}

// Whether the compressed image of the JPEG that io was read from can stand for io's image.
bool HasLosslessSource(const TImageIO& io)
{
    const TIOParamsVals& rec = io.Params;
    if (rec.FILETYPE != FormatJpeg || rec.FILENAME.empty())
        return false;
    // A decoded image of another size was turned or scaled since the read.
    return io.Bitmap.isNull() || (io.Bitmap.width() == rec.WIDTH && io.Bitmap.height() == rec.HEIGHT);
}

// EncodeJpegFile; read tells which file the compressed image was taken from, if any.
bool EncodeJpeg(TImageIO& io, std::vector<uint8_t>& out, std::optional<platform::TFileIdentity>& read,
                QString& reason)
{
    TIOParamsVals& rec = io.Params;
    const TMarkerList before = rec.JPEG_MARKERLIST;
    if (!RefreshMarkers(rec, reason)) {
        rec.JPEG_MARKERLIST.Assign(&before);
        return false;
    }
    bool encoded = false;
    TJpegRewriteRec r;
    if (HasLosslessSource(io)) {
        QString why;
        const auto file = ReadWholeFile(QString::fromStdU16String(rec.FILENAME),
                                        io.Identity ? &*io.Identity : nullptr, read, why);
        // A name that now leads to another file than the one read, or a file gone with no image
        // read to encode in its place: nothing is written.
        if ((file && !read) || (!file && io.Bitmap.isNull())) {
            reason = why;
            return false;
        }
        encoded = file && RebuildJpegSegments(file->All(), out, rec.JPEG_MARKERLIST, r);
    }
    if (!encoded) {
        read.reset();
        std::string why;
        if (!WriteJpegStream(out, io.Bitmap, rec, io.Format.JPEG_QUALITY, &why))
            return Fail(reason, io.Bitmap.isNull() && !r.Error.empty() ? r.Error : why);
    }
    return true;
}

} // namespace

TJpegSegmentEdit JpegSegmentEdit(const TIOParamsVals& record, bool iptc, bool exif)
{
    TJpegSegmentEdit edit;
    if (iptc)
        edit.Iptc = record.IPTC_INFO;
    if (exif)
        edit.Exif = ExifApp1Parts(record);
    return edit;
}

bool RewriteJpegSegments(const QString& path, const TJpegSegmentEdit& edit,
                         const platform::TFileIdentity* read, QString& reason)
{
    if (!edit.Iptc && !edit.Exif)
        return true;
    return RewriteFile(path, read, reason, [&edit](const auto& source, auto& target, TJpegRewriteRec& rec) {
        if (!edit.Exif)
            return ReplaceJpegApp13(source, target, *edit.Iptc, rec);
        if (!edit.Iptc)
            return ReplaceJpegExifApp1(source, target, *edit.Exif, rec);
        // The Exif segment's offsets count from its own header, so it is found and merged the same
        // in the bytes with the new IPTC segment.
        std::vector<uint8_t>& withIptc = RewriteBuffers.Between;
        return ReplaceJpegApp13(source, withIptc, *edit.Iptc, rec) &&
               ReplaceJpegExifApp1(withIptc, target, *edit.Exif, rec);
    });
}

bool EncodeJpegFile(TImageIO& io, std::vector<uint8_t>& out, QString& reason)
{
    std::optional<platform::TFileIdentity> read;
    return EncodeJpeg(io, out, read, reason);
}

bool SaveJpegFile(TImageIO& io, const QString& path, QString& reason)
{
    TIOParamsVals& rec = io.Params;
    std::vector<uint8_t> out;
    std::optional<platform::TFileIdentity> read;
    if (!EncodeJpeg(io, out, read, reason))
        return false;
    // Saved over the file its picture was taken from, the save replaces that very file.
    const bool over = read && QString::fromStdU16String(rec.FILENAME) == path;
    std::string why;
    if (!(over ? platform::ReplaceFileContents(*read, out, &why) : WriteFile(path, out, why)))
        return Fail(reason, why);
    rec.FILENAME = path.toStdU16String();
    rec.FILETYPE = FormatJpeg;
    return true;
}

bool TImageIO::ReplaceJpegIptc(const QString& path)
{
    QString why;
    return Outcome(RewriteJpegSegments(path, JpegSegmentEdit(Params, true, false), nullptr, why), why);
}

bool TImageIO::ReplaceJpegExif(const QString& path)
{
    QString why;
    return Outcome(RewriteJpegSegments(path, JpegSegmentEdit(Params, false, true), nullptr, why), why);
}

bool TImageIO::ReplaceJpegIptcAndExif(const QString& path)
{
    QString why;
    return Outcome(RewriteJpegSegments(path, JpegSegmentEdit(Params, true, true), nullptr, why), why);
}

bool TImageIO::SaveJpegFile(const QString& path)
{
    QString why;
    return Outcome(::SaveJpegFile(*this, path, why), why);
}
