#include "imaging/FormatRegistry.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> sig)
{
    return head.size() >= sig.size() && std::equal(sig.begin(), sig.end(), head.begin());
}

uint16_t Le16(std::span<const uint8_t> b, size_t off)
{
    return uint16_t(b[off] | b[off + 1] << 8);
}

// Targa has no signature: accept a header whose fields all hold values the format allows.
bool LooksLikeTga(std::span<const uint8_t> h)
{
    if (h.size() < 18)
        return false;
    const uint8_t mapType = h[1], type = h[2], depth = h[16];
    if (mapType > 1)
        return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    if ((type == 1 || type == 9) != (mapType == 1))
        return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return false;
    if (mapType == 0 && (h[3] | h[4] | h[5] | h[6] | h[7]) != 0)
        return false;
    return Le16(h, 12) > 0 && Le16(h, 14) > 0 && (h[17] & 0xC0) == 0;
}

// Type 0 wireless bitmap: type byte 0, fixed header 0, then width and height as multi-byte
// numbers (7 bits a byte, high bit = more follows).
bool LooksLikeWbmp(std::span<const uint8_t> h)
{
    if (h.size() < 4 || h[0] != 0 || h[1] != 0)
        return false;
    size_t pos = 2;
    for (int field = 0; field < 2; ++field) {
        uint32_t value = 0;
        int bytes = 0;
        for (;;) {
            if (pos >= h.size() || ++bytes > 4)
                return false;
            const uint8_t b = h[pos++];
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        if (value == 0 || value > 65535)
            return false;
    }
    return true;
}

bool IsPnmSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#';
}

struct TBuiltIn
{
    int Number;
    const char* Name;
    const char* Extensions; // first one is the default
};

const TBuiltIn BuiltIns[] = {
    {FormatTiff, "TIFF Bitmap", "tif tiff"},
    {FormatGif, "CompuServe Bitmap", "gif"},
    {FormatJpeg, "JPEG Bitmap", "jpg jpeg jpe jif jfif"},
    {FormatBmp, "Windows Bitmap", "bmp dib"},
    {FormatIco, "Windows Icon", "ico"},
    {FormatCur, "Windows Cursor", "cur"},
    {FormatPng, "Portable Network Graphics", "png"},
    {FormatTga, "Targa Bitmap", "tga targa vda icb vst"},
    {FormatPxm, "Portable Pixmap, GreyMap, BitMap", "pxm pbm pgm ppm pnm"},
    {FormatJp2, "JPEG2000", "jp2"},
    {FormatJ2k, "JPEG2000 Code Stream", "j2k j2c jpc"},
    {FormatWbmp, "Wireless Bitmap", "wbmp"},
};

// "dcrawlib.dll", "DCRawLib" and "dcrawlib" name the same library.
QString PluginLibraryName(const QString& fileName)
{
    QString name = fileName.trimmed().toLower();
    if (name.endsWith(".dll"))
        name.chop(4);
    return name;
}

QString NormalExt(QString ext)
{
    ext = ext.trimmed().toLower();
    if (ext.startsWith('.'))
        ext.remove(0, 1);
    return ext;
}

} // namespace

int DetectFormatFromContent(std::span<const uint8_t> h)
{
    if (StartsWith(h, {'I', 'I', 42, 0}) || StartsWith(h, {'M', 'M', 0, 42}))
        return FormatTiff;
    if (StartsWith(h, {0xFF, 0xD8, 0xFF}))
        return FormatJpeg;
    if (StartsWith(h, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return FormatPng;
    if (StartsWith(h, {'G', 'I', 'F', '8', '7', 'a'}) || StartsWith(h, {'G', 'I', 'F', '8', '9', 'a'}))
        return FormatGif;
    if (StartsWith(h, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return FormatJp2;
    if (StartsWith(h, {0xFF, 0x4F, 0xFF, 0x51}))
        return FormatJ2k;
    if (StartsWith(h, {'B', 'M'}) && h.size() >= 18) {
        const uint32_t headerSize = uint32_t(h[14] | h[15] << 8 | h[16] << 16 | uint32_t(h[17]) << 24);
        if (headerSize == 12 || headerSize == 16 || headerSize == 40 || headerSize == 52 ||
            headerSize == 56 || headerSize == 64 || headerSize == 108 || headerSize == 124)
            return FormatBmp;
    }
    if (h.size() >= 6 && h[0] == 0 && h[1] == 0 && h[3] == 0 && Le16(h, 4) > 0) {
        if (h[2] == 1)
            return FormatIco;
        if (h[2] == 2)
            return FormatCur;
    }
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && IsPnmSpace(h[2]))
        return FormatPxm;
    if (LooksLikeTga(h))
        return FormatTga;
    if (LooksLikeWbmp(h))
        return FormatWbmp;
    return FormatUnknown;
}

struct TFormatRegistry::TImpl
{
    mutable std::shared_mutex lock;
    std::vector<TFormatInfo> formats; // built-ins by number, then plug-ins in registration order
    int nextPlugin = FirstPluginFormat;
    // What the codecs registered; kept through ResetToBuiltIns.
    QHash<int, TFormatReader> readers;                  // of built-in formats, by number
    QHash<QString, TPluginLibraryLoad> pluginLibraries; // by PluginLibraryName

    void Fill()
    {
        formats.clear();
        for (const TBuiltIn& b : BuiltIns) {
            TFormatInfo info;
            info.Number = b.Number;
            info.Name = QString::fromLatin1(b.Name);
            info.Extensions = QString::fromLatin1(b.Extensions).split(' ', Qt::SkipEmptyParts);
            info.DefaultExt = info.Extensions.front();
            info.Reader = readers.value(b.Number);
            formats.push_back(info);
        }
        nextPlugin = FirstPluginFormat;
    }
};

TFormatRegistry& TFormatRegistry::Instance()
{
    static TFormatRegistry registry;
    return registry;
}

TFormatRegistry::TFormatRegistry() : impl_(std::make_unique<TImpl>())
{
    impl_->Fill();
}

TFormatRegistry::~TFormatRegistry() = default;

std::optional<TFormatInfo> TFormatRegistry::Find(int number) const
{
    std::shared_lock guard(impl_->lock);
    for (const TFormatInfo& f : impl_->formats)
        if (f.Number == number)
            return f;
    return std::nullopt;
}

std::vector<TFormatInfo> TFormatRegistry::All() const
{
    std::shared_lock guard(impl_->lock);
    return impl_->formats;
}

std::optional<TFormatInfo> TFormatRegistry::ForExtension(const QString& ext) const
{
    const QString e = NormalExt(ext);
    if (e.isEmpty())
        return std::nullopt;
    std::shared_lock guard(impl_->lock);
    const TFormatInfo* builtIn = nullptr;
    for (const TFormatInfo& f : impl_->formats) {
        if (!f.Extensions.contains(e))
            continue;
        if (f.Plugin)
            return f;
        if (!builtIn)
            builtIn = &f;
    }
    return builtIn ? std::optional<TFormatInfo>(*builtIn) : std::nullopt;
}

int TFormatRegistry::DetectContent(std::span<const uint8_t> head) const
{
    const int format = DetectFormatFromContent(head);
    return format != FormatUnknown && Find(format) ? format : FormatUnknown;
}

bool TFormatRegistry::Unregister(int number)
{
    std::unique_lock guard(impl_->lock);
    auto& f = impl_->formats;
    const auto it =
        std::find_if(f.begin(), f.end(), [&](const TFormatInfo& i) { return i.Number == number; });
    if (it == f.end())
        return false;
    f.erase(it);
    return true;
}

int TFormatRegistry::RegisterPlugin(TFormatInfo info)
{
    std::unique_lock guard(impl_->lock);
    info.Number = impl_->nextPlugin++;
    info.Plugin = true;
    for (QString& e : info.Extensions)
        e = NormalExt(e);
    if (info.DefaultExt.isEmpty() && !info.Extensions.isEmpty())
        info.DefaultExt = info.Extensions.front();
    impl_->formats.push_back(info);
    return info.Number;
}

void TFormatRegistry::SetReader(int number, TFormatReader reader)
{
    std::unique_lock guard(impl_->lock);
    const bool builtIn = std::any_of(std::begin(BuiltIns), std::end(BuiltIns),
                                     [&](const TBuiltIn& b) { return b.Number == number; });
    if (!builtIn)
        return;
    impl_->readers.insert(number, reader);
    for (TFormatInfo& f : impl_->formats)
        if (f.Number == number)
            f.Reader = reader;
}

void TFormatRegistry::AddPluginLibrary(const QString& fileName, TPluginLibraryLoad load)
{
    std::unique_lock guard(impl_->lock);
    impl_->pluginLibraries.insert(PluginLibraryName(fileName), load);
}

bool TFormatRegistry::LoadPluginLibrary(const QString& fileName)
{
    TPluginLibraryLoad load = nullptr;
    {
        std::shared_lock guard(impl_->lock);
        load = impl_->pluginLibraries.value(PluginLibraryName(fileName));
    }
    if (!load)
        return false;
    // Outside the lock: the library registers its formats through RegisterPlugin.
    load(*this);
    return true;
}

void TFormatRegistry::ResetToBuiltIns()
{
    std::unique_lock guard(impl_->lock);
    impl_->Fill();
}

bool RegisterPluginLibrary(const QString& fileName)
{
    return TFormatRegistry::Instance().LoadPluginLibrary(fileName);
}
