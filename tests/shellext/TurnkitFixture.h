// Shared pieces of the Turnkit tests: a private home with its own settings and data folders, the
// library loaded fresh for each test, and small JPEG and language files.
#pragma once

#include "TestSupport.h"
#include "shellext/TurnkitCom.h"

#include <filesystem>
#include <string>
#include <vector>

namespace turnkittest {

namespace fs = std::filesystem;

// The folder of the test executable, where the library and the turnkit command are built.
fs::path BinFolder();

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh folder for the object's lifetime.
class TPrivateHome
{
public:
    TPrivateHome();
    ~TPrivateHome();
    fs::path Home() const { return Dir.path() / "home"; }
    fs::path ConfigHome() const { return Home() / ".config"; }
    fs::path DataHome() const { return Home() / ".local/share"; }
    fs::path SettingsFile() const { return ConfigHome() / "Norvale/Quillmark.conf"; }

    // Writes a setting the way Quillon does (QSettings, INI).
    void SetSetting(const std::string& key, const std::string& value) const;
    bool HasSetting(const std::string& key) const;
    std::string Setting(const std::string& key) const;

private:
    testsupport::TempDir Dir;
    std::vector<std::pair<std::string, std::string>> Saved;
};

// Copies the turnkit command and libturnkit.so, but not the menu module, into folder.
void CopyServerWithoutMenuModule(const fs::path& folder);

// libturnkit.so of folder, loaded on construction and unloaded (really: the test checks) on
// destruction.
class TServer
{
public:
    explicit TServer(const fs::path& folder = BinFolder());
    ~TServer();
    bool Loaded() const { return Library != nullptr; }

    DllGetClassObjectFunc GetClassObject = nullptr;
    DllCanUnloadNowFunc CanUnloadNow = nullptr;
    DllRegisterServerFunc RegisterServer = nullptr;
    DllUnregisterServerFunc UnregisterServer = nullptr;

private:
    fs::path Path;
    void* Library = nullptr;
};

struct TMenuEntry
{
    int Parent;
    uint32_t CommandId;
    std::string Caption;
    int ImageIndex;
    bool Submenu;
};

// Records what a handler puts into the menu.
struct TRecordingMenu : IShellMenu
{
    std::vector<TMenuEntry> Entries;
    int AppendItem(int parent, uint32_t commandId, const char* caption, int imageIndex, bool submenu) override
    {
        Entries.push_back({parent, commandId, caption ? caption : "", imageIndex, submenu});
        return submenu ? int(Entries.size()) : 0;
    }
};

std::vector<uint8_t> MakeJpeg(int width, int height);
// Width and height from the frame header; {0, 0} when the data is no JPEG.
std::pair<int, int> JpegSize(const fs::path& file);

// A fake Quillon program file with a "Languages" folder beside it; returns the program's path.
fs::path MakeProgram(const fs::path& folder);
enum class TEncoding
{
    Utf8,
    Utf8Bom,
    Latin1,
    Utf16LeBom
};
void WriteLanguageFile(const fs::path& file, const std::vector<std::string>& lines,
                       TEncoding encoding = TEncoding::Utf8);

} // namespace turnkittest
