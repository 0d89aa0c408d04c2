/*
 * Tests the settings store against a private config folder: ConfigFolder points XDG_CONFIG_HOME at
 * a fresh temporary folder and puts the old value back when the test ends. The tests check where
 * the settings file lies and that texts and numbers survive being written and read back. They also
 * check that a store picks up changes another writer made to the file, and that a flush merges
 * with those changes instead of replacing them.
 */
#include "platform/SettingsStore.h"

#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Points XDG_CONFIG_HOME at a fresh folder for one test.
class ConfigFolder
{
public:
    ConfigFolder() : old_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().c_str()); }
    ~ConfigFolder() { qputenv("XDG_CONFIG_HOME", old_); }
    QString Path() const { return QString::fromStdString(dir_.path().string()); }

private:
    // Declared before old_, so the folder exists before the variable points at it, and it is
    // removed only after the destructor body has reset the variable.
    testsupport::TempDir dir_;
    QByteArray old_;
};

} // namespace

TEST(SettingsStore, FileLiesBelowTheConfigFolder)
{
    ConfigFolder config;
    // The file path follows from the variable alone, so it can be checked before any store exists.
    EXPECT_EQ(platform::SettingsFilePath(), config.Path() + "/Norvale/Quillmark.conf");
    {
        platform::TSettingsStore store;
        store.WriteInt("Settings/MainForm/Width", 800);
        // The check below runs after the store has gone out of scope, so it sees what Flush and
        // destruction left on disk.
        ASSERT_TRUE(store.Flush());
    }
    EXPECT_TRUE(QFile::exists(config.Path() + "/Norvale/Quillmark.conf"));
}

TEST(SettingsStore, TextsAndNumbersRoundTrip)
{
    ConfigFolder config;
    // The cases cover an empty text, non-ASCII letters with a comma, a text shaped like a
    // serialized value, '=' and ';', and leading and trailing blanks.
    const QString texts[] = {"", "plain", "/home/юзер/Фото, 2024", "@Variant(x)", "a=b;c", " blanks "};
    {
        platform::TSettingsStore store;
        for (int i = 0; i < int(std::size(texts)); ++i)
            store.WriteText(QString("Settings/T%1").arg(i), texts[i]);
        store.WriteInt("Settings/N", -123456);
    }
    // A new store reads the values back only after the writing store has gone out of scope.
    platform::TSettingsStore store;
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(store.ReadText(QString("Settings/T%1").arg(i)), texts[i]) << i;
    EXPECT_EQ(store.ReadInt("Settings/N"), -123456);
    EXPECT_FALSE(store.ReadText("Settings/Missing").has_value());
    EXPECT_FALSE(store.ReadInt("Settings/Missing").has_value());
    EXPECT_FALSE(store.Exists("Settings/Missing"));
    // A stored text that does not parse as a number reads as no value, not as 0.
    EXPECT_FALSE(store.ReadInt("Settings/T1").has_value()); // "plain" is no number
}

TEST(SettingsStore, SeesWhatAnotherWriterPutInTheFile)
{
    ConfigFolder config;
    const std::string file = platform::SettingsFilePath().toStdString();
    // Rewrites the file behind the stores' backs and sets both access and modification time to
    // mtime seconds.
    auto write = [&](const std::string& text, int64_t mtime) {
        testsupport::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
        // Same size, so only the time tells the cached copy is old: give it a later one.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    {
        platform::TSettingsStore store;
        store.WriteInt("Settings/ColorScheme", 2);
    }
    write("[Settings]\nColorScheme=3\n", 1000000000);
    EXPECT_EQ(platform::TSettingsStore().ReadInt("Settings/ColorScheme"), 3);
    // Both texts have the same length, so only the mtime of 1000000001 against 1000000000 marks
    // the file as changed.
    write("[Settings]\nColorScheme=5\n", 1000000001);
    EXPECT_EQ(platform::TSettingsStore().ReadInt("Settings/ColorScheme"), 5);

    // A write merges with what the other writer added meanwhile instead of replacing it.
    platform::TSettingsStore mine;
    // The other writer adds a [General] group after mine was made, so mine's cached copy lacks it
    // when it writes.
    write("[General]\nPath=/opt/quillon/quillon\n[Settings]\nColorScheme=5\n", 1000000002);
    mine.WriteInt("Settings/TreeSize", 220);
    ASSERT_TRUE(mine.Flush());
    platform::TSettingsStore after;
    // A key with no group is read from the [General] section.
    EXPECT_EQ(after.ReadText("Path"), "/opt/quillon/quillon");
    EXPECT_EQ(after.ReadInt("Settings/TreeSize"), 220);
}
