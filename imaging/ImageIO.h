// TImageIO: one image and its metadata record. Loads a file whole (pixels and metadata) or reads its
// parameters only (metadata and format details, no pixels), choosing the reader from the numbered
// format registry. One object per thread: the window thread's current image, and each worker its own.
#pragma once

#include "imaging/BasicFormatParams.h"
#include "imaging/FormatRegistry.h"
#include "imaging/LoadProgress.h"
#include "metadata/IOParams.h"
#include "platform/FileIdentity.h"
#include "platform/ReadOnlyFile.h"

#include <QColor>
#include <QDate>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Format details that the codecs fill beside the record, for the information panel. Fields of formats
// other than the one read keep their defaults.
struct TImageFormatParams : TBasicFormatParams
{
    // The file's background colour (GIF's logical screen, PNG's bKGD chunk, Targa's key colour);
    // black for files that name none.
    QColor Background = QColor(0, 0, 0);

    // PNG.
    bool PNG_INTERLACED = false;
    int PNG_COMPRESSION = 0;
    int PNG_FILTER = 0;
    QStringList PNG_TEXTKEYS;
    QStringList PNG_TEXTVALUES;

    // GIF: the logical screen, and the graphic control and descriptor of the image read.
    bool GIF_INTERLACED = false;
    int GIF_IMAGECOUNT = 0;
    QString GIF_VERSION; // "GIF87a" or "GIF89a"
    int GIF_WINWIDTH = 0;
    int GIF_WINHEIGHT = 0;
    int GIF_RATIO = 0; // the stored aspect byte
    int GIF_XPOS = 0;
    int GIF_YPOS = 0;
    int GIF_DELAYTIME = 0; // hundredths of a second
    bool GIF_FLAGTRANSPCOLOR = false;
    QColor GIF_TRANSPCOLOR = QColor(0, 0, 0);
    QStringList GIF_COMMENTS;

    // Windows bitmap. Version: 0 BM, 1 BM3 (Windows 3 and later headers), 2 OS/2 1.x, 3 OS/2 2.x.
    int BMP_VERSION = 1;
    int BMP_COMPRESSION = 0;             // 0 none, 1 run-length
    bool BMP_HANDLETRANSPARENCY = false; // the pixels carry alpha

    // Icons and cursors: the directory's images, up to 16.
    std::vector<QSize> ICO_SIZES;
    std::vector<int> ICO_BITCOUNT;
    int CUR_XHOTSPOT = 0;
    int CUR_YHOTSPOT = 0;

    // Targa, with the fields of a version 2 extension area when there is one.
    double TGA_ASPECTRATIO = 1;
    QString TGA_AUTHOR;
    bool TGA_COMPRESSED = false;
    int TGA_DESCRIPTOR = 0;
    QDate TGA_DATE;
    QString TGA_IMAGENAME;
    double TGA_GAMMA = 2.2;
    bool TGA_GRAYLEVEL = false;
    int TGA_XPOS = 0;
    int TGA_YPOS = 0;

    // Portable pixmaps: the header's comment lines without "#".
    QStringList PXM_COMMENTS;

    // JPEG 2000. Colour space: 0 gray, 1 RGB, 2 YCbCr.
    int J2000_COLORSPACE = 1;

    // PCX (and each page of a DCX file): the header's version byte and encoding (0 none, 1 run-length).
    int PCX_VERSION = 0;
    int PCX_COMPRESSION = 1;

    // Photoshop: whether the file holds layers besides its merged image (which is what is shown),
    // and whether a save would replace them (never: Photoshop files are not written here).
    bool PSD_LOADLAYERS = false;
    bool PSD_REPLACELAYERS = false;

    // DICOM: each data element of the file as a text, in file order, up to the pixel data.
    QStringList DICOM_TAGS;

    // Camera raw (plug-in): "Make Model" as the raw decoder names the camera.
    QString RAW_CAMERA;

    // Multi-image formats other than TIFF (icons, GIF, DCX pages): images found; the record's IMAGEINDEX
    // picks one.
    int IMAGECOUNT = 1;
};

class TImageSource;

// Turns an image by an Exif orientation (1..8); other values give the image unchanged.
QImage ApplyExifOrientation(const QImage& image, int orientation);

class TImageIO : public TIOParamsOwner
{
public:
    TImageIO();
    ~TImageIO();
    TImageIO(const TImageIO&) = delete;
    TImageIO& operator=(const TImageIO&) = delete;

    TIOParamsVals Params;
    TImageFormatParams Format;
    QImage Bitmap;
    // How far a load (not a parameters-only read) has come; signals reach other threads queued.
    TLoadProgress Progress;
    // Set by a reader that failed; the caller turns it into FILETYPE 0.
    bool Aborting = false;
    // Set by a reader that failed with a reason of its own (the decoder child's limit, its time);
    // SharedLimit when a limit shared with other work refused it, so that one more try alone may do.
    std::string ReaderReason;
    // The reader's reason is a limit of its own (the decoder's size, memory or time, a work budget),
    // not damage found in the file.
    bool ReaderLimit = false;
    bool SharedLimit = false;
    // The shared limit was the machine's load (a deadline while it was busy): the try waits for it.
    bool MachineBusy = false;
    // Set before a read of a file that may be saved into: each read from a file then keeps in Identity
    // which file it found, so that a save replaces that file and no other.
    bool KeepIdentity = false;
    std::optional<platform::TFileIdentity> Identity;
    // Why the last read's file did not open (gone, no permission, a folder under the name); empty
    // when it opened. The window tells a file that is gone from one it cannot read by it.
    std::optional<platform::TOpenFailure> Unopened;

    // The format a file is read as: the format a plug-in registered for its extension; else the
    // content's format when the extension's format agrees (an icon or cursor takes the extension's
    // format). 0 for an empty path, a missing file, unknown content or a mismatch.
    static int FileFormatOf(const QString& path);
    // The format of a file's content alone, registered formats only (0 when none).
    static int ContentFormatOf(const QString& path);

    // Parameters only: metadata and format details, no pixels. FILETYPE is 0 after any failure and
    // FILENAME is the path in every case. Returns FILETYPE != 0.
    bool ReadParamsFromFile(const QString& path);
    bool ReadParamsFromFileFormat(const QString& path, int format);

    // The whole image into Bitmap, with the same metadata steps. With a target size a codec that can
    // decode at a reduced size does so (thumbnails); Bitmap then covers at least the target. Clears
    // Bitmap and returns false on failure (FILETYPE 0).
    bool LoadFromFile(const QString& path, int targetWidth = 0, int targetHeight = 0);
    bool LoadFromFileFormat(const QString& path, int format, int targetWidth = 0, int targetHeight = 0);

    // Takes what a read of another image object left (record, format details, pixels, identity and
    // why it failed): a load made on a worker becomes this image's. Progress stays this image's.
    void TakeLoaded(TImageIO&& source);

    // The record's Exif thumbnail decoded and turned by the record's orientation; null when there is
    // none. The stored bytes stay as the file has them.
    QImage ExifThumbnail() const;

    // Metadata into JPEG files (JpegRewrite.cpp): the segment rewrites of the panels and the whole save.
    bool ReplaceJpegIptc(const QString& path);
    bool ReplaceJpegExif(const QString& path);
    bool ReplaceJpegIptcAndExif(const QString& path);
    bool SaveJpegFile(const QString& path);

    // Bitmap with the record's metadata as a new file of the extension's format (JPEG or TIFF),
    // written complete or not at all; an existing file is replaced only when replace says so.
    bool SaveNewFile(const QString& path, bool replace);

    // Why the last read or write failed, empty after one that succeeded (as QImageReader::errorString()),
    // so a window can say more than that it failed.
    const QString& errorString() const { return error_; }

    void DpiChanged(int32_t dpiX, int32_t dpiY) override;

    // Codecs: the size, in both the record and the format details.
    void SetImageSize(int width, int height);

private:
    // With opened, the read uses that source instead of opening the file again.
    bool Read(const QString& path, int format, const TReadRequest& request, TImageSource* opened = nullptr);
    static int FileFormatOf(const QString& path, TImageSource& source);
    // Keeps the outcome of an operation: its result, and why it failed.
    bool Outcome(bool ok, const QString& why);

    QString error_;
};
