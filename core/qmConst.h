// The table of image-file kinds and the camera-raw families. Constant data, shared with Turnkit.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

struct TExtStruct
{
    const char* Name;
    // Comma-separated items, each an extension with its "." and optionally ":" and a description.
    const char* Extensions;
    bool Raw;
};

inline constexpr std::array<TExtStruct, 21> FileKinds{{
    {"Jpeg", ".jpg:Jpeg bitmap, .jp2:Jpeg2000, .j2k:Jpeg2000", false},
    {"Tiff", ".tiff:TIFF Bitmap, .tif:TIFF Bitmap", false},
    {"Windows Bitmap", ".bmp", false},
    {"Graphics Interchange Format", ".gif", false},
    {"Portable Network Graphics", ".png", false},
    {"Windows Metafile", ".wmf", false},
    {"Enhanced Windows Metafile", ".emf", false},
    {"Targa Bitmap", ".tga", false},
    {"Portable Pixmap, GreyMap, BitMap", ".pxm", false},
    {"Multipage PCX", ".dcx", false},
    {"Adobe Photoshop", ".psd", false},
    {"Canon Raw", ".crw:Canon CRW, .cr2:Canon CR2", true},
    {"Nikon Raw", ".nef:Nikon NEF", true},
    {"Olympus Raw", ".orf:Olympus ORF", true},
    {"Kodak Raw", ".dcr:Kodak DCR, .kdc:Kodak KDC", true},
    {"Minolta Raw", ".mrw:Minolta MRV", true},
    {"Sony RAW", ".srf:Sony SRF, .sr2:Sony SR2, .arw:Sony ARW, .pmp:Sony PMP", true},
    {"FujiFilm RAW", ".raf:FujiFilm RAF", true},
    {"Pentax RAW", ".pef:Pentax PEF", true},
    {"Foveon RAW", ".x3f:Foveon X3F", true},
    {"Adobe RAW", ".dng:Adobe DNG", true},
}};

struct TRawFamily
{
    const char* Name;
    std::array<std::string_view, 4> Extensions; // lower case with "."; unused places empty
};

// Tried in this order by RawKindOfExt.
inline constexpr std::array<TRawFamily, 12> RawFamilies{{
    {"Adobe_Raw", {".dng"}},
    {"Canon_Raw", {".crw", ".cr2"}},
    {"Epson_Raw", {".erf"}},
    {"Foveon_Raw", {".x3f"}},
    {"Fuji_Raw", {".raf"}},
    {"Kodak_Raw", {".dcr", ".kdc", ".kpdc"}},
    {"Minolta_Raw", {".mrw"}},
    {"Nikon_Raw", {".nef"}},
    {"Olympus_Raw", {".orf"}},
    {"Pentax_Raw", {".pef"}},
    {"Sony_Raw", {".srf", ".sr2", ".arw", ".pmp"}},
    {"Tif_Raw", {".tif", ".tiff"}},
}};

inline constexpr const char* UnknownRawKind = "Camera RAW";

// The extension of a file name: the text from the last "." of its last path component, empty
// when that component has no ".".
QString FileExtension(const QString& fileName);

// True for the extensions whose metadata the program writes (JPEG, JPEG 2000, TIFF).
bool IsJpegOrTiffFile(const QString& fileName);
bool CanWriteMetadata(const QString& fileName);

// Family name of the first raw family listing ext exactly (callers pass it lower-cased with
// its "."), else "Camera RAW".
QString RawKindOfExt(const QString& ext);

bool StrInArray(const QStringList& items, const QString& value);

// The extension list without descriptions: ".jpg:Jpeg bitmap, .jp2:Jpeg2000" gives ".jpg, .jp2".
QString StripExtDescriptions(const QString& list);

// One item of an extension list: ".jpg:Jpeg bitmap" gives {".jpg", "Jpeg bitmap"}, ".bmp" gives
// {".bmp", ""}; both parts trimmed.
struct TExtEntry
{
    QString Extension;
    QString Description;
};
QList<TExtEntry> ParseExtList(const QString& list);

// The extensions of FileKinds[index], one per item, trimmed; empty for an index out of range.
QStringList ExtensionsOfKind(int index);
