/*
 * Holds the one process-wide table of numbered formats, filled from the built-in table on first
 * use and changed by unregistering, plug-in registration and reader assignment. Lookups take the
 * shared lock, changes the exclusive one, and every lookup returns copies, so no caller keeps a
 * pointer into the table. Readers and plug-in libraries from the codecs sit in maps that Fill does
 * not clear, so ResetToBuiltIns restores the built-ins with their readers.
 */
#include "imaging/FormatRegistry.h"

#include <QHash>
#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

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
    // Example: " .PNG" becomes "png"; a lone "." becomes empty, which ForExtension rejects.
    ext = ext.trimmed().toLower();
    if (ext.startsWith('.'))
        ext.remove(0, 1);
    return ext;
}

} // namespace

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
        for (const TBuiltInFormat& b : BuiltInFormats()) {
            TFormatInfo info;
            info.Number = b.Number;
            info.Name = QString::fromLatin1(b.Name);
            info.Extensions = QString::fromLatin1(b.Extensions).split(' ', Qt::SkipEmptyParts);
            info.DefaultExt = info.Extensions.front();
            // A reader given earlier through SetReader is put back here; formats without one get
            // nullptr.
            info.Reader = readers.value(b.Number);
            formats.push_back(info);
        }
        // Plug-in numbering starts again at 4096, since Fill has dropped every plug-in format.
        nextPlugin = FirstPluginFormat;
    }
};

TFormatRegistry& TFormatRegistry::Instance()
{
    // A function-local static, so the first call builds and fills it exactly once, even when
    // threads race.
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
    // A plug-in claiming the extension wins even when it comes after a built-in with the same
    // extension; among built-ins the first in table order wins.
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
    // A built-in format that was unregistered reads as FormatUnknown even though its signature
    // matched.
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
    // nextPlugin is not lowered, so a removed plug-in's number is not handed out again before
    // ResetToBuiltIns.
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
    const auto builtIns = BuiltInFormats();
    const bool builtIn = std::any_of(builtIns.begin(), builtIns.end(),
                                     [&](const TBuiltInFormat& b) { return b.Number == number; });
    if (!builtIn)
        return;
    // Stored in readers even while the format is unregistered, so a later Fill gives the format
    // its reader back.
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
        // Looked up under the normalized name, so "DCRawLib" finds what was added as
        // "dcrawlib.dll".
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
