/*
 * Backs the fixture declarations. TPrivateHome points HOME and the XDG config and data variables
 * at a temporary folder, restores them on destruction, and reads and writes its settings file
 * through QSettings in INI format. TServer loads libturnkit.so with dlopen, looks up its four
 * entry points, and on destruction checks that the library really unloaded. The rest makes test
 * JPEGs with TurboJPEG, reads their size, and writes a fake program and language files in several
 * encodings.
 */
#include "TurnkitFixture.h"

#include <QSettings>
#include <QString>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace turnkittest {

namespace {

// Same order as the values in the constructor: Home, ConfigHome, DataHome.
const char* const EnvironmentNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

QSettings Settings(const fs::path& file)
{
    // A fresh object on each call; QSettings writes pending changes when it is destroyed, so a
    // value set through it is on disk once the caller's temporary goes.
    return QSettings(QString::fromStdString(file.string()), QSettings::IniFormat);
}

} // namespace

fs::path BinFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so only the n bytes it returned are used; if it fails, the
    // fallback is "." relative to the working directory.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? fs::path(std::string(path, size_t(n))).parent_path() : fs::path(".");
}

TPrivateHome::TPrivateHome()
{
    // Only the home folder is created; the config and data folders appear when something writes
    // into them.
    fs::create_directories(Home());
    const std::string values[] = {Home().string(), ConfigHome().string(), DataHome().string()};
    for (size_t i = 0; i < 3; ++i) {
        const char* old = std::getenv(EnvironmentNames[i]);
        // A variable that was unset is saved as empty and restored as set but empty.
        Saved.emplace_back(EnvironmentNames[i], old ? old : "");
        setenv(EnvironmentNames[i], values[i].c_str(), 1);
    }
}

TPrivateHome::~TPrivateHome()
{
    for (const auto& [name, value] : Saved)
        setenv(name.c_str(), value.c_str(), 1);
}

void TPrivateHome::SetSetting(const std::string& key, const std::string& value) const
{
    auto settings = Settings(SettingsFile());
    settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

bool TPrivateHome::HasSetting(const std::string& key) const
{
    return Settings(SettingsFile()).contains(QString::fromStdString(key));
}

std::string TPrivateHome::Setting(const std::string& key) const
{
    return Settings(SettingsFile()).value(QString::fromStdString(key)).toString().toStdString();
}

void CopyServerWithoutMenuModule(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const char* name : {"turnkit", "libturnkit.so"})
        fs::copy_file(BinFolder() / name, folder / name);
}

TServer::TServer(const fs::path& folder) : Path(folder / "libturnkit.so")
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved one makes dlopen fail here.
    Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
        ADD_FAILURE() << dlerror();
        // After a failed load the entry points stay null and Loaded() is false.
        return;
    }
    GetClassObject = reinterpret_cast<DllGetClassObjectFunc>(dlsym(Library, "DllGetClassObject"));
    CanUnloadNow = reinterpret_cast<DllCanUnloadNowFunc>(dlsym(Library, "DllCanUnloadNow"));
    RegisterServer = reinterpret_cast<DllRegisterServerFunc>(dlsym(Library, "DllRegisterServer"));
    UnregisterServer = reinterpret_cast<DllUnregisterServerFunc>(dlsym(Library, "DllUnregisterServer"));
    EXPECT_TRUE(GetClassObject && CanUnloadNow && RegisterServer && UnregisterServer);
}

TServer::~TServer()
{
    if (!Library)
        return;
    dlclose(Library);
    // Each test needs a fresh server: the language is read once per load.
    void* still = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "libturnkit.so did not unload";
    if (still)
        dlclose(still);
}

std::vector<uint8_t> MakeJpeg(int width, int height)
{
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    // Each byte is i * 7 truncated to 8 bits (0, 7, 14, …), so pixels vary across the picture.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows are width * 3 bytes apart; 4:2:0 sampling at quality 85.
    EXPECT_EQ(tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_420, 85, 0),
              0);
    tjDestroy(handle);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    tjFree(buffer);
    return bytes;
}

std::pair<int, int> JpegSize(const fs::path& file)
{
    const auto bytes = testsupport::ReadFileBytes(file);
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    const int rc =
        tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsamp, &colorspace);
    tjDestroy(handle);
    return rc == 0 ? std::pair{width, height} : std::pair{0, 0};
}

fs::path MakeProgram(const fs::path& folder)
{
    fs::create_directories(folder / "Languages");
    const fs::path program = folder / "quillon";
    // The content is only "#!"; the test only needs the file to exist.
    testsupport::WriteFileBytes(program, {'#', '!'});
    return program;
}

void WriteLanguageFile(const fs::path& file, const std::vector<std::string>& lines, TEncoding encoding)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    std::vector<uint8_t> bytes;
    if (encoding == TEncoding::Utf16LeBom) {
        const std::u16string wide = QString::fromStdString(text).toStdU16String();
        // A little-endian BOM, then each UTF-16 unit with its low byte first.
        bytes = {0xFF, 0xFE};
        for (const char16_t c : wide) {
            bytes.push_back(uint8_t(c & 0xFF));
            bytes.push_back(uint8_t(c >> 8));
        }
    } else if (encoding == TEncoding::Latin1) {
        const QByteArray latin1 = QString::fromStdString(text).toLatin1();
        bytes.assign(latin1.begin(), latin1.end());
    } else {
        if (encoding == TEncoding::Utf8Bom)
            text = "\xEF\xBB\xBF" + text;
        bytes.assign(text.begin(), text.end());
    }
    testsupport::WriteFileBytes(file, bytes);
}

} // namespace turnkittest
