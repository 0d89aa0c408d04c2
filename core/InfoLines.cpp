/*
 * Turns a read image into the "name=value" lines the information panels and exports show.
 * InfoLines writes eleven common lines (file name, folder, type text, size, times, bits and
 * samples, dpi). When asked, it then adds the lines of the file's format, picked from the Sections
 * table by the FILETYPE the reader set. Each format section starts with a header line whose value
 * is SectionMark. Enumerated values become text through index tables: plain tables are shown as
 * they stand, TWorded tables go through LangTextOr by key, with the English text beside it.
 * LineName and LineValue split such a line again at its first '='.
 */
#include "core/InfoLines.h"

#include "core/ParentForm.h"
#include "core/qmConst.h"
#include "core/qmUtils.h"
#include "imaging/CodecJpeg.h"
#include "imaging/ImageIO.h"

#include <QFileInfo>
#include <QLocale>
#include <span>

namespace {

// Texts of an enumeration by its value from 0; values beyond the table give the fallback.
QString EnumText(std::span<const char* const> texts, int value, const char* fallback = "")
{
    // value is checked to be non-negative before the size_t cast, so a negative value cannot wrap
    // into a huge index. Example: JpegColorSpaces has 5 entries, so value 5 or -1 gives the
    // fallback and 2 gives "YCbCr".
    return value >= 0 && size_t(value) < texts.size() ? QString::fromLatin1(texts[size_t(value)])
                                                      : QString::fromLatin1(fallback);
}

// A text the user reads in the interface's language: its key and its English text.
struct TWorded
{
    // The lookup key handed to LangTextOr.
    const char* Key;
    // The text handed to LangTextOr together with the key.
    const char* English;
};

QString Worded(const TWorded& text)
{
    return LangTextOr(text.Key, text.English);
}

// The worded texts of an enumeration by its value from 0; values beyond the table give the fallback.
QString EnumText(std::span<const TWorded> texts, int value, const TWorded& fallback)
{
    // The fallback is a TWorded too, so an out-of-range value is shown in the interface's language
    // like the table's own texts.
    return Worded(value >= 0 && size_t(value) < texts.size() ? texts[size_t(value)] : fallback);
}

// Each qualifier starts with a space because TypeQualifier's result is appended straight after
// "(EXT)" in FileTypeText. They are indexed by TIFF_COMPRESSION in the same order as
// TiffCompressions. This table stops at 10, so value 11 gets no qualifier while the TIFF section
// still reads "Unknown compression".
constexpr const char* TiffTypeQualifiers[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                              " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                              " PackBits RLE", " ZIP",     " Deflate"};
// Indexed like JpegColorSpaces: entry 0 (RGB) is empty, so an RGB JPEG's type text gets no
// qualifier, while colour space 1 gets " Gray level".
constexpr const char* JpegTypeQualifiers[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
constexpr const char* BmpTypeQualifiers[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
constexpr const char* Jp2TypeQualifiers[] = {" Gray level", " RGB", " YCbCr"};

constexpr TWorded TiffCompressions[] = {
    {"cap_tiff_uncompressed", "Uncompressed"},
    {"cap_tiff_huffman", "Bilevel Huffman compression"},
    {"cap_tiff_g3_1d", "Bilevel Group 3 CCITT compression, monodimensional"},
    {"cap_tiff_g3_2d", "Bilevel Group 3 CCITT compression, bidimensional"},
    {"cap_tiff_g4", "Bilevel Group 4 CCITT compression, bidimensional"},
    {"cap_tiff_lzw", "LZW compression"},
    {"cap_tiff_old_jpeg", "Ver.6.0 jpeg compression (unsupported)"},
    {"cap_tiff_jpeg", "Jpeg compression"},
    {"cap_tiff_rle", "RLE compression"},
    {"cap_tiff_zip", "ZIP compression"},
    {"cap_tiff_deflate", "Deflate compression"},
    {"cap_tiff_unknown", "Unknown compression"}};
// Copies the table's last entry, so a compression value past the table reads the same as the
// table's own unknown entry.
constexpr TWorded UnknownCompression = TiffCompressions[11];
// Used where an out-of-range value should read "Unknown" rather than EnumText's empty default.
constexpr TWorded Unknown{"cap_unknown", "Unknown"};
// Indexed by TIFF_PHOTOMETINTERPRET from 0 to 7; shown untranslated.
constexpr const char* TiffPhotometrics[] = {"WHITEISZERO", "BLACKISZERO", "RGB",   "RGBPALETTE",
                                            "TRANSPMASK",  "CMYK",        "YCBCR", "CIELAB"};
constexpr const char* JpegColorSpaces[] = {"RGB", "GRAYLEV", "YCbCr", "CMYK", "YCbCrK"};
constexpr TWorded JpegDctMethods[] = {
    {"cap_dct_slow", "Slow"}, {"cap_dct_faster", "Faster"}, {"cap_dct_float", "Floating-point"}};
constexpr TWorded JpegScales[] = {{"cap_scale_auto", "Auto calculates"},
                                  {"cap_scale_full", "Full size"},
                                  {"cap_scale_half", "1/2 of the full size"},
                                  {"cap_scale_quarter", "1/4 of the full size"},
                                  {"cap_scale_eighth", "1/8 of the full size"}};
constexpr TWorded OptimalHuffman{"cap_huffman_optimal", "Optimal Huffman table"};
constexpr TWorded StandardHuffman{"cap_huffman_standard", "Standard table"};
constexpr TWorded Pixels{"cap_pixels", "pixels"};
constexpr TWorded Percent{"cap_percent", "percent"};
// These plain tables are shown as they stand, not translated.
constexpr const char* BmpCompressions[] = {"UNCOMPRESSED", "RLE"};
constexpr const char* BmpVersions[] = {"BM", "BM3", "BMOS2V1", "BMOS2V2"};
constexpr const char* PngFilters[] = {"NONE", "SUB", "PAETH"};
constexpr const char* PcxCompressions[] = {"UNCOMPRESSED", "RLE"};

// Icon directories are shown as 16 places, unused ones as 0.
constexpr int IconPlaces = 16;

// Both answers are translated by key.
QString YesNo(bool value)
{
    return value ? LangTextOr("cap_yes", "Yes") : LangTextOr("cap_no", "No");
}

// Example: 640 gives "640 pixels" in English.
QString PixelsText(int value)
{
    return QString::number(value) + u' ' + Worded(Pixels);
}

// Example: pure red gives "(255,0,0)-RGB".
QString ColorText(const QColor& c)
{
    return QStringLiteral("(%1,%2,%3)-RGB").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Each item passes through CsvQuote with "," as its separator before the items are joined with a
// bare comma (no space).
QString CommaText(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted << CsvQuote(item, QStringLiteral(","));
    return quoted.join(u',');
}

QString RealText(double value)
{
    // Uses the default locale, so the decimal separator follows it, with up to 15 significant
    // digits.
    return QLocale().toString(value, 'g', 15);
}

// Appends to the caller's list through a reference, so that list must outlive the TLines object.
class TLines
{
public:
    explicit TLines(QStringList& lines) : lines_(lines) {}
    // The value may itself contain '=', because LineName and LineValue split at the first one
    // only.
    void Add(const char* name, const QString& value) { lines_ << QString::fromLatin1(name) + u'=' + value; }
    void Add(const char* name, int value) { Add(name, QString::number(value)); }
    // Values that are empty or only whitespace add no line at all, unlike Add, which always adds
    // one. The text is converted from std::string as UTF-8.
    void AddIfNotBlank(const char* name, const std::string& value)
    {
        const QString text = QString::fromStdString(value);
        if (!text.trimmed().isEmpty())
            Add(name, text);
    }
    // A header line is named after the section and carries SectionMark as its value.
    void Section(const char* name) { Add(name, QString::fromLatin1(SectionMark)); }

private:
    QStringList& lines_;
};

// Values come from two places: Params (read options and file values) and Format (what the decoder
// reported).
void TiffSection(const TImageIO& io, TLines& l)
{
    const TIOParamsVals& p = io.Params;
    const TImageFormatParams& f = io.Format;
    l.Section("TIFF_Info");
    l.Add("TIFF_Compression", EnumText(TiffCompressions, f.TIFF_COMPRESSION, UnknownCompression));
    l.AddIfNotBlank("TIFF_DocumentName", p.TIFF_DOCUMENTNAME);
    l.Add("TIFF_EnableAdjustOrientation", YesNo(p.TIFF_ENABLEADJUSTORIENTATION));
    l.AddIfNotBlank("TIFF_ImageDescription", p.TIFF_IMAGEDESCRIPTION);
    l.Add("TIFF_ImageIndex", p.TIFF_IMAGEINDEX);
    l.Add("TIFF_ImageCount", p.TIFF_IMAGECOUNT);
    l.Add("TIFF_PageCount", f.TIFF_PAGECOUNT);
    l.AddIfNotBlank("TIFF_PageName", p.TIFF_PAGENAME);
    l.Add("TIFF_PageNumber", f.TIFF_PAGENUMBER);
    // The bound is checked here so that an out-of-range value reads the worded "Unknown", not
    // EnumText's empty default.
    l.Add("TIFF_PhotometInterpret",
          f.TIFF_PHOTOMETINTERPRET >= 0 && size_t(f.TIFF_PHOTOMETINTERPRET) < std::size(TiffPhotometrics)
              ? EnumText(TiffPhotometrics, f.TIFF_PHOTOMETINTERPRET)
              : Worded(Unknown));
    l.Add("TIFF_PlanarConf", f.TIFF_PLANARCONF);
    l.Add("TIFF_XPos", f.TIFF_XPOS);
    l.Add("TIFF_YPos", f.TIFF_YPOS);
    l.Add("TIFF_Orientation", p.TIFF_ORIENTATION);
    l.Add("TIFF_JPEGQuality", f.TIFF_JPEGQUALITY);
}

void GifSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("GIF_Info");
    l.Add("GIF_Background", ColorText(f.Background));
    // Every comment line, the last one included, is followed by CR LF, so the single GIF_Comments
    // line can hold line breaks.
    QString comments;
    for (const QString& line : f.GIF_COMMENTS)
        comments += line + QStringLiteral("\r\n");
    l.Add("GIF_Comments", comments);
    // Delay in hundredths of a second: 10 gives "10/100s".
    l.Add("GIF_DelayTime", QString::number(f.GIF_DELAYTIME) + QStringLiteral("/100s"));
    l.Add("GIF_FlagTranspColor", YesNo(f.GIF_FLAGTRANSPCOLOR));
    l.Add("GIF_ImageIndex", io.Params.IMAGEINDEX);
    l.Add("GIF_ImageCount", f.GIF_IMAGECOUNT);
    l.Add("GIF_Interlaced", YesNo(f.GIF_INTERLACED));
    // The stored ratio is shown as (value + 15)/64: GIF_RATIO 49 gives "64/64".
    l.Add("GIF_Ratio", QString::number(f.GIF_RATIO + 15) + QStringLiteral("/64"));
    l.Add("GIF_TranspColor", ColorText(f.GIF_TRANSPCOLOR));
    l.Add("GIF_Version", f.GIF_VERSION);
    l.Add("GIF_WinHeight", f.GIF_WINHEIGHT);
    l.Add("GIF_WinWidth", f.GIF_WINWIDTH);
    l.Add("GIF_XPos", f.GIF_XPOS);
    l.Add("GIF_YPos", f.GIF_YPOS);
}

void JpegSection(const TImageIO& io, TLines& l)
{
    const TIOParamsVals& p = io.Params;
    const TImageFormatParams& f = io.Format;
    l.Section("JPEG_Info");
    l.Add("JPEG_ColorSpace", EnumText(JpegColorSpaces, f.JPEG_COLORSPACE));
    l.Add("JPEG_DCTMethod", EnumText(JpegDctMethods, f.JPEG_DCTMETHOD, {"", ""}));
    l.Add("JPEG_OptimalHuffman", Worded(f.JPEG_OPTIMALHUFFMAN ? OptimalHuffman : StandardHuffman));
    l.Add("JPEG_Progressive", YesNo(f.JPEG_PROGRESSIVE));
    l.Add("JPEG_Quality", QString::number(f.JPEG_QUALITY) + u' ' + Worded(Percent));
    l.Add("JPEG_Scale", EnumText(JpegScales, f.JPEG_SCALE, {"", ""}));
    l.Add("JPEG_WarningTot", p.JPEG_WARNINGTOT);
    // Code 0 is also what a file without warnings keeps; it names a warning only when there was one.
    const char* warning = p.JPEG_WARNINGTOT > 0 ? JpegWarningName(p.JPEG_WARNINGCODE) : nullptr;
    l.Add("JPEG_WarningCode", warning ? QString::fromLatin1(warning) : QString());
    l.Add("JPEG_OriginalWidth", PixelsText(f.JPEG_ORIGINALWIDTH));
    l.Add("JPEG_OriginalHeight", PixelsText(f.JPEG_ORIGINALHEIGHT));
    l.Add("JPEG_Smooth", f.JPEG_SMOOTH);
    // Each marker payload is read as Latin-1 up to its first zero byte, or whole when it has none.
    // The lines are named "Marker 0", "Marker 1" and so on, in list order.
    const TMarkerList& markers = p.JPEG_MARKERLIST;
    for (int i = 0; i < markers.Count(); ++i) {
        const auto payload = markers.GetPayload(i);
        const auto nul = std::find(payload.begin(), payload.end(), uint8_t(0));
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(payload.data()),
                                                 qsizetype(nul - payload.begin()));
        l.Add(("Marker " + std::to_string(i)).c_str(), text);
    }
}

void BmpSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("BMP_Info");
    l.Add("BMP_Compression", EnumText(BmpCompressions, f.BMP_COMPRESSION));
    l.Add("BMP_HandleTransparency", YesNo(f.BMP_HANDLETRANSPARENCY));
    l.Add("BMP_Version", EnumText(BmpVersions, f.BMP_VERSION));
}

void IcoSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("ICO_Info");
    l.Add("ICO_Background", ColorText(f.Background));
    QStringList bits, sizes;
    // Always writes 16 numbered places from 1. Example: an icon with 16x16 and 32x32 images gives
    // "1=16x16, 2=32x32, 3=0x0, …". A bit count is 0 where ICO_BITCOUNT is shorter than ICO_SIZES.
    for (int i = 0; i < IconPlaces; ++i) {
        const bool used = size_t(i) < f.ICO_SIZES.size();
        const QSize size = used ? f.ICO_SIZES[size_t(i)] : QSize(0, 0);
        const int count = used && size_t(i) < f.ICO_BITCOUNT.size() ? f.ICO_BITCOUNT[size_t(i)] : 0;
        bits << QStringLiteral("%1=%2").arg(i + 1).arg(count);
        sizes << QStringLiteral("%1=%2x%3").arg(i + 1).arg(size.width()).arg(size.height());
    }
    l.Add("ICO_BitCount", bits.join(QStringLiteral(", ")));
    l.Add("ICO_ImageIndex", io.Params.IMAGEINDEX);
    l.Add("ICO_Sizes", sizes.join(QStringLiteral(", ")));
}

void CurSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("CUR_Info");
    l.Add("CUR_Background", ColorText(f.Background));
    l.Add("CUR_ImageIndex", io.Params.IMAGEINDEX);
    l.Add("CUR_XHotSpot", f.CUR_XHOTSPOT);
    l.Add("CUR_YHotSpot", f.CUR_YHOTSPOT);
}

void PngSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("PNG_Info");
    l.Add("PNG_Background", ColorText(f.Background));
    l.Add("PNG_Compression", f.PNG_COMPRESSION);
    l.Add("PNG_Interlaced", YesNo(f.PNG_INTERLACED));
    l.Add("PNG_Filter", EnumText(PngFilters, f.PNG_FILTER));
    l.Add("PNG_TextKeys", CommaText(f.PNG_TEXTKEYS));
    l.Add("PNG_TextValues", CommaText(f.PNG_TEXTVALUES));
}

void TgaSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("TGA_Info");
    // Aspect ratio and gamma go through RealText, so they follow the locale's number format.
    l.Add("TGA_AspectRatio", RealText(f.TGA_ASPECTRATIO));
    l.Add("TGA_Author", f.TGA_AUTHOR);
    l.Add("TGA_Compressed", YesNo(f.TGA_COMPRESSED));
    l.Add("TGA_Background", ColorText(f.Background));
    l.Add("TGA_Descriptor", f.TGA_DESCRIPTOR);
    // An invalid date gives an empty value; the line itself is still written.
    l.Add("TGA_Date",
          f.TGA_DATE.isValid() ? QLocale().toString(f.TGA_DATE, QLocale::ShortFormat) : QString());
    l.Add("TGA_ImageName", f.TGA_IMAGENAME);
    l.Add("TGA_Gamma", RealText(f.TGA_GAMMA));
    l.Add("TGA_GrayLevel", YesNo(f.TGA_GRAYLEVEL));
    l.Add("TGA_XPos", f.TGA_XPOS);
    l.Add("TGA_YPos", f.TGA_YPOS);
}

void PxmSection(const TImageIO& io, TLines& l)
{
    l.Section("PXM_Info");
    l.Add("PXM_Comments", CommaText(io.Format.PXM_COMMENTS));
}

void PcxSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("PCX_Info");
    l.Add("PCX_Compression", EnumText(PcxCompressions, f.PCX_COMPRESSION));
    l.Add("PCX_Version", f.PCX_VERSION);
}

void DcxSection(const TImageIO& io, TLines& l)
{
    l.Section("DCX_Info");
    l.Add("DCX_ImageIndex", io.Params.IMAGEINDEX);
}

void PsdSection(const TImageIO& io, TLines& l)
{
    const TImageFormatParams& f = io.Format;
    l.Section("PSD_Info");
    l.Add("PSD_LoadLayers", YesNo(f.PSD_LOADLAYERS));
    l.Add("PSD_ReplaceLayers", YesNo(f.PSD_REPLACELAYERS));
}

void DicomSection(const TImageIO& io, TLines& l)
{
    l.Section("DICOM_Info");
    l.Add("DICOM_Tags", io.Format.DICOM_TAGS.join(QStringLiteral(", ")));
}

// Pairs a FILETYPE value with the function that writes its section.
struct TSection
{
    int Format;
    void (*Build)(const TImageIO&, TLines&);
};

// Raw bitmaps have no reader here (nothing in such a file tells its layout), so no section.
constexpr TSection Sections[] = {
    {FormatTiff, TiffSection},   {FormatGif, GifSection}, {FormatJpeg, JpegSection}, {FormatPcx, PcxSection},
    {FormatBmp, BmpSection},     {FormatIco, IcoSection}, {FormatCur, CurSection},   {FormatPng, PngSection},
    {FormatTga, TgaSection},     {FormatPxm, PxmSection}, {FormatDcx, DcxSection},   {FormatPsd, PsdSection},
    {FormatDicom, DicomSection},
};

// Builds the suffix FileTypeText appends after "(EXT)". It reuses the section tables' indexes, and
// JP2 and J2K share one table. Formats not listed in the switch get an empty suffix.
QString TypeQualifier(const TImageIO& io)
{
    const TImageFormatParams& f = io.Format;
    switch (io.Params.FILETYPE) {
    case FormatTiff:
        return EnumText(TiffTypeQualifiers, f.TIFF_COMPRESSION);
    case FormatGif:
        return f.GIF_INTERLACED ? QStringLiteral(" Interlaced") : QString();
    case FormatPng:
        return f.PNG_INTERLACED ? QStringLiteral(" Interlaced") : QString();
    case FormatJpeg:
        return EnumText(JpegTypeQualifiers, f.JPEG_COLORSPACE);
    case FormatPcx:
        // Only compression 0 is qualified; other values add nothing.
        return f.PCX_COMPRESSION == 0 ? QStringLiteral(" Uncompressed") : QString();
    case FormatBmp:
        return EnumText(BmpTypeQualifiers, f.BMP_VERSION);
    case FormatTga:
        return f.TGA_COMPRESSED ? QStringLiteral(" Compressed") : QStringLiteral(" Uncompressed");
    case FormatJp2:
    case FormatJ2k:
        return EnumText(Jp2TypeQualifiers, f.J2000_COLORSPACE);
    default:
        return {};
    }
}

} // namespace

// Example: "Width=640 pixels" gives "Width". A line without '=' makes indexOf return -1, and
// left(-1) returns the whole line.
QString LineName(const QString& line)
{
    return line.left(line.indexOf(u'='));
}

QString LineValue(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    // Everything after the first '=': "a=b=c" gives "b=c", and a line without '=' gives an empty
    // value.
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Three cases. A FILETYPE unknown to the registry gives the raw-kind text of the file's extension.
// A plug-in format gives that raw kind through DicText. Any other format gives its name, its
// default extension in capitals and TypeQualifier, for example a name followed by " (JPG) Gray
// level" for a grey JPEG whose default extension is jpg.
QString FileTypeText(const TImageIO& io)
{
    const QString path = QString::fromStdU16String(io.Params.FILENAME);
    // The extension is lowercased before RawKindOfExt looks it up.
    const QString rawKind = RawKindOfExt(FileExtension(path).toLower());
    const std::optional<TFormatInfo> format = TFormatRegistry::Instance().Find(io.Params.FILETYPE);
    if (!format)
        return rawKind;
    // The camera-raw plug-in is the only plug-in: its files are named by their raw family.
    if (format->Plugin)
        return DicText(rawKind);
    return format->Name + QStringLiteral(" (") + format->DefaultExt.toUpper() + u')' + TypeQualifier(io);
}

QStringList InfoLines(const TImageIO& io, bool withFormat)
{
    QStringList lines;
    TLines l(lines);
    const TIOParamsVals& p = io.Params;
    const QString path = QString::fromStdU16String(p.FILENAME);
    const QFileInfo file(path);
    l.Add("Filename", file.fileName());
    l.Add("Filepath", file.path());
    l.Add("Filetype", FileTypeText(io));
    l.Add("Width", PixelsText(p.WIDTH));
    l.Add("Height", PixelsText(p.HEIGHT));
    l.Add("FileSize", FileSizeToText(path));
    TFileDateTimes times;
    GetFileTimes(path, false, times);
    l.Add("CreateTime", DateTimeText(times.Creation));
    l.Add("WriteTime", DateTimeText(times.Write));
    l.Add("Bitspersample", io.Format.BitsPerSample);
    l.Add("Samplesperpixel", io.Format.SamplesPerPixel);
    // Only the horizontal resolution is shown, and it is worded with the pixels text.
    l.Add("Dpi", PixelsText(p.DPIX));
    // Without format lines, the eleven common lines are the whole result.
    if (!withFormat)
        return lines;
    // The whole table is scanned. A format without an entry (JP2 and J2K among them) gets no
    // section, only the common lines.
    for (const TSection& section : Sections)
        if (section.Format == p.FILETYPE)
            section.Build(io, l);
    return lines;
}
