/*
 * Tests how XDG folders are resolved from environment variables and from the user-dirs.dirs file.
 * EnvScope sets or unsets one variable and restores its earlier state when destroyed. Each case
 * loop makes a new scope per iteration, so every case sees only its own value. The home and
 * search-folder tests cover defaults, trailing slashes and relative entries. The documents test
 * redirects HOME and XDG_CONFIG_HOME to a temporary folder and checks which folder results and
 * that it exists.
 */
#include "platform/XdgFolders.h"

#include "TestSupport.h"

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets (or with nullopt unsets) one variable for the life of the object.
class EnvScope
{
public:
    // name_ keeps the pointer rather than a copy, so name must outlive the scope; the callers pass
    // string literals.
    EnvScope(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        // A variable that was unset before is unset again, not set to an empty string.
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

} // namespace

TEST(XdgFolders, HomeFolderFromVariableOrDefault)
{
    using platform::TXdgHome;
    const QString home = QDir::homePath();
    const struct
    {
        TXdgHome which;
        const char* variable;
        std::optional<std::string> value;
        QString expected;
    } cases[] = {
        {TXdgHome::Config, "XDG_CONFIG_HOME", "/srv/cfg", "/srv/cfg"},
        {TXdgHome::Config, "XDG_CONFIG_HOME", "/srv/cfg/", "/srv/cfg"},
        {TXdgHome::Config, "XDG_CONFIG_HOME", std::nullopt, home + "/.config"},
        {TXdgHome::Config, "XDG_CONFIG_HOME", "", home + "/.config"},
        {TXdgHome::Config, "XDG_CONFIG_HOME", "relative/cfg", home + "/.config"},
        {TXdgHome::Data, "XDG_DATA_HOME", "/srv/a:b", "/srv/a:b"},
        {TXdgHome::Data, "XDG_DATA_HOME", std::nullopt, home + "/.local/share"},
        {TXdgHome::Data, "XDG_DATA_HOME", "./data", home + "/.local/share"},
        {TXdgHome::Runtime, "XDG_RUNTIME_DIR", "/run/user/1000", "/run/user/1000"},
        {TXdgHome::Runtime, "XDG_RUNTIME_DIR", std::nullopt, ""},
        {TXdgHome::Runtime, "XDG_RUNTIME_DIR", "run", ""},
    };
    for (const auto& c : cases) {
        EnvScope scope(c.variable, c.value);
        EXPECT_EQ(platform::XdgHome(c.which), c.expected) << c.variable << "=" << c.value.value_or("(unset)");
    }
}

TEST(XdgFolders, SearchFoldersDropRelativeEntries)
{
    using platform::TXdgSearch;
    const struct
    {
        TXdgSearch which;
        const char* variable;
        std::optional<std::string> value;
        QStringList expected;
    } cases[] = {
        {TXdgSearch::Data, "XDG_DATA_DIRS", "/opt/share:/usr/share/", {"/opt/share", "/usr/share"}},
        {TXdgSearch::Data, "XDG_DATA_DIRS", "rel:/opt/share::", {"/opt/share"}},
        {TXdgSearch::Data, "XDG_DATA_DIRS", std::nullopt, {"/usr/local/share", "/usr/share"}},
        {TXdgSearch::Data, "XDG_DATA_DIRS", "rel:other", {"/usr/local/share", "/usr/share"}},
        {TXdgSearch::Config, "XDG_CONFIG_DIRS", "/etc/a:/etc/b", {"/etc/a", "/etc/b"}},
        {TXdgSearch::Config, "XDG_CONFIG_DIRS", "", {"/etc/xdg"}},
    };
    for (const auto& c : cases) {
        EnvScope scope(c.variable, c.value);
        EXPECT_EQ(platform::XdgSearchFolders(c.which), c.expected)
            << c.variable << "=" << c.value.value_or("(unset)");
    }
}

TEST(XdgFolders, DocumentsFolderNamedByUserDirsIsMadeElseHome)
{
    testsupport::TempDir dir;
    const std::string home = (dir / "home").string();
    const std::string config = (dir / "config").string();
    std::filesystem::create_directories(dir / "config");
    // The expected results are built from this HOME, so the test does not depend on the real home
    // folder.
    EnvScope homeScope("HOME", home);
    EnvScope configScope("XDG_CONFIG_HOME", config);
    const QString qhome = QString::fromStdString(home);
    const QString elsewhere = QString::fromStdString((dir / "elsewhere" / "Papers").string());
    const struct
    {
        const char* name;
        std::optional<std::string> userDirs; // the file's text; nullopt: no file
        QString expected;
    } cases[] = {
        {"NoFile", std::nullopt, qhome},
        {"BelowHome", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
         qhome + "/Docs"},
        {"Absolute", "XDG_DOCUMENTS_DIR=\"" + elsewhere.toStdString() + "\"\n", elsewhere},
        {"SwitchedOffAsHome", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", qhome},
        {"CommentedOut", "# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", qhome},
        {"Relative", "XDG_DOCUMENTS_DIR=\"Docs\"\n", qhome},
        {"CannotBeMade", "XDG_DOCUMENTS_DIR=\"/proc/no-such/Docs\"\n", qhome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty home, no elsewhere folder and no user-dirs file, so a
        // folder made by an earlier case cannot make the exists check pass.
        std::filesystem::remove_all(dir / "home");
        std::filesystem::remove_all(dir / "elsewhere");
        std::filesystem::create_directories(dir / "home");
        std::filesystem::remove(dir / "config" / "user-dirs.dirs");
        if (c.userDirs)
            testsupport::WriteFileBytes(dir / "config" / "user-dirs.dirs",
                                        std::vector<uint8_t>(c.userDirs->begin(), c.userDirs->end()));
        const QString folder = platform::ExistingDocumentsFolder();
        EXPECT_EQ(folder, c.expected);
        EXPECT_TRUE(QDir(folder).exists());
    }
}
