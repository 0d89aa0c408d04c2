// The numbered image formats: which number a file gets (its FILETYPE), which extensions belong to
// it, and which reader handles it. Built-in formats have the fixed numbers below; formats of
// plug-ins are numbered from 4096 on in the order they register.
//
//  number  format                          reader here
//   1      TIFF (.tif .tiff)               libtiff, metadata through the TIFF directory reader
//   2      GIF (.gif)                      Qt
//   3      JPEG (.jpg .jpeg .jpe .jif .jfif) libjpeg-turbo
//   4      PCX (.pcx)                      ImageMagick, header read here
//   5      Windows bitmap (.bmp .dib)      Qt
//   6      icon (.ico)                     Qt
//   7      cursor (.cur)                   Qt
//   8      PNG (.png)                      libpng
//   9, 10  WMF, EMF                        -
//  11      Targa (.tga .targa .vda .icb .vst) Qt
//  12      portable pixmap (.pxm .pbm .pgm .ppm .pnm) Qt
//  13      JPEG 2000 (.jp2)                OpenJPEG
//  14      JPEG 2000 code stream (.j2k .j2c .jpc) OpenJPEG
//  15      video                           -
//  16      wireless bitmap (.wbmp)         Qt
//  17, 18  PostScript, PDF                 -
//  19      multipage PCX (.dcx)            ImageMagick, header read here
//  20      camera raw, built-in            - (raw files go through the plug-in below)
//  21      raw bitmap                      - (a file without a header: nothing tells its layout)
//  22, 23  video, layers                   -
//  24      Photoshop (.psd)                ImageMagick (the merged image), header read here
//  25..27  -
//  28      DICOM (.dcm .dicom .dic)        ImageMagick, tags read here
//  4096+   plug-ins: the camera-raw plug-in (LibRaw) registers two formats, first the raw files
//          that are not TIFF-structured, then the TIFF-structured ones (4097 when it is the first
//          plug-in), whose metadata the panels patch in place.
//
// The registry knows the formats, not the codecs: it is filled with the built-in formats when first
// used, and the codecs give it their readers and plug-in libraries at start-up (imaging/Codecs.h).
// It is changed only at start-up (the main window drops some formats and registers its plug-ins);
// afterwards every thread reads it.
#pragma once

#include "imaging/FormatDetect.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class TImageIO;
class TImageSource;
class TLoadProgress;

struct TReadRequest
{
    bool ParamsOnly = false;
    // Thumbnails: the codec may decode at a reduced size no smaller than this (0 = full size).
    int TargetWidth = 0;
    int TargetHeight = 0;
    // Where a decoding codec reports how far it has come; none for parameters-only reads.
    TLoadProgress* Progress = nullptr;
};

// Reads one file of the format into io (record and, unless ParamsOnly, the image). false sets the
// abort flag: the caller reports FILETYPE 0.
using TFormatReader = bool (*)(TImageIO& io, TImageSource& source, const TReadRequest& request);

class TFormatRegistry;
// Registers the formats of one plug-in library.
using TPluginLibraryLoad = void (*)(TFormatRegistry& registry);

struct TFormatInfo
{
    int Number = FormatUnknown;
    QString Name;           // display name, e.g. "JPEG Bitmap"
    QString DefaultExt;     // lower case, without "."
    QStringList Extensions; // lower case, without "."
    bool Plugin = false;
    bool TiffStructured = false; // a plug-in format whose files are TIFF directories from byte 0
    TFormatReader Reader = nullptr;
};

class TFormatRegistry
{
public:
    static TFormatRegistry& Instance();

    std::optional<TFormatInfo> Find(int number) const;
    std::vector<TFormatInfo> All() const;

    // The format registered for an extension (with or without ".", any case), plug-ins before
    // built-in formats; nullopt when none.
    std::optional<TFormatInfo> ForExtension(const QString& ext) const;
    bool CanReadExtension(const QString& ext) const { return ForExtension(ext).has_value(); }

    // The content format of head when that format is registered, else FormatUnknown.
    int DetectContent(std::span<const uint8_t> head) const;

    // Removes a format; false when the number is not registered.
    bool Unregister(int number);
    // Gives a plug-in format the next free number from 4096 on and returns it.
    int RegisterPlugin(TFormatInfo info);

    // The codecs' side: the reader of a built-in format (ignored for other numbers), and a
    // plug-in library known by its file name (any case, with or without ".dll"). Both stay
    // through ResetToBuiltIns.
    void SetReader(int number, TFormatReader reader);
    void AddPluginLibrary(const QString& fileName, TPluginLibraryLoad load);
    // Registers the formats of a known plug-in library; false when the library is not known.
    bool LoadPluginLibrary(const QString& fileName);

    // Back to the built-in formats only (tests).
    void ResetToBuiltIns();

private:
    TFormatRegistry();
    ~TFormatRegistry();
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The optional plug-in libraries of the design, by file name: LoadPluginLibrary on the one
// registry. "dcrawlib.dll" registers the camera-raw plug-in once the codecs are registered; a
// library this layer does not have adds nothing and gives false.
bool RegisterPluginLibrary(const QString& fileName);
