/*
 * Checks the store that keeps the program's preferences in an INI file. It covers defaults on a
 * first read, values written and then read by a fresh store, the mapping of language names, stored
 * text that is not a number, and how the default opener for a file extension is found through
 * mimeapps.list and desktop files. Each test first points the XDG variables at a fresh temporary
 * folder, so the store starts from an empty tree. StoredValue reads the file back with its own
 * QSettings to see what actually reached it. The AllSettings table drives the first two tests
 * through per-setting read and write callbacks.
 */
#include "platform/SettingsStore.h"
#include "TestSupport.h"
#include "XdgFolders.h"
#include "base/qmIniRegistry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A new QSettings is opened on the store's file at every call, so the result is what the file
// holds at that moment. A key that is absent gives an invalid QVariant, which the tests use to
// tell "never written" apart from a stored value.
QVariant StoredValue(const QString& key)
{
    return QSettings(platform::SettingsFilePath(), QSettings::IniFormat).value(key);
}

// One row per setting: its key below the Settings group, whether it is a bool, its default as an
// int32_t, and two callbacks bound to that setting's own Read and Write methods. With these, every
// loop can treat settings of different types alike.
struct SettingOps
{
    const char* Key;
    bool IsBool;
    // Bool settings keep their default here as 0 or 1, because that is the text the INI file holds
    // for them.
    int32_t Default;
    std::function<int32_t(const TRegestrySettings&)> Read;
    std::function<void(const TRegestrySettings&, int32_t)> Write;
};

// The settings with their keys and defaults as the stored form has them, written out here rather
// than taken from the store's own table, so a misspelt key or a wrong default shows.
#define BOOL_ROW(name, key, def)                                                                             \
    SettingOps{key, true, def ? 1 : 0, [](const TRegestrySettings& s) { return int32_t(s.Read##name()); },   \
               [](const TRegestrySettings& s, int32_t v) { s.Write##name(v != 0); }}
// INT_ROW casts the int32_t to the setter's own parameter type, so a byte-sized setter gets a
// value of its own width. BOOL_ROW hands any non-zero value on as true.
#define INT_ROW(name, key, type, def)                                                                        \
    SettingOps{key, false, def, [](const TRegestrySettings& s) { return s.Read##name(); },                   \
               [](const TRegestrySettings& s, int32_t v) { s.Write##name(type(v)); }}
// Keys with a slash, such as "MainForm/Height", form a subgroup below Settings. The first test
// checks that the file shows them with a backslash.
const SettingOps AllSettings[] = {
    BOOL_ROW(AutoShowEditor, "AutoShowEditor", false),
    INT_ROW(ColorScheme, "ColorScheme", int8_t, 2),
    BOOL_ROW(ExportExif, "ExportExif", true),
    BOOL_ROW(ExportIPTC, "ExportIPTC", true),
    BOOL_ROW(ExportMain, "ExportMain", true),
    BOOL_ROW(HistCollapsed, "HistCollapsed", false),
    BOOL_ROW(HistShowBar, "HistShowBar", true),
    BOOL_ROW(HistShowLabels, "HistShowLabels", false),
    INT_ROW(HistStyle, "HistStyle", int32_t, 0),
    INT_ROW(InfoTreeSize, "InfoTreeSize", int32_t, 400),
    INT_ROW(IptcCodePage, "IptcCodePage", uint8_t, 0),
    INT_ROW(TrFrom, "TrFrom", int32_t, 0),
    INT_ROW(TrTo, "TrTo", int32_t, 1),
    INT_ROW(TreeSize, "TreeSize", int32_t, 220),
    BOOL_ROW(UseBackUp, "UseBackUp", true),
    BOOL_ROW(UseTransitition, "UseTransitition", false),
    BOOL_ROW(VertExp, "VertExp", true),
    BOOL_ROW(ViewBestFit, "ViewBestFit", true),
    INT_ROW(MainFormHeight, "MainForm/Height", int32_t, 600),
    INT_ROW(MainFormLeft, "MainForm/Left", int32_t, 200),
    BOOL_ROW(MainFormMaximazed, "MainForm/Maximazed", true),
    INT_ROW(MainFormTop, "MainForm/Top", int32_t, 200),
    INT_ROW(MainFormWidth, "MainForm/Width", int32_t, 800),
    BOOL_ROW(MakerNotes, "MakerNotes", true),
    BOOL_ROW(MergeIPTCKeyWords, "MergeIPTCKeyWords", true),
    BOOL_ROW(SingFileExp, "SingFileExp", false),
    INT_ROW(SlideDelay, "SlideDelay", int32_t, 2),
};
#undef BOOL_ROW
#undef INT_ROW

} // namespace

// Coverage is checked in one direction only: every entry of the store's RegistrySettings table
// must have a row here. The number of rows is not compared.
TEST(RegistrySettings, ReadsOnAnEmptyTreeGiveDefaultsAndCreateTheKeys)
{
    // The object lives for the whole test; its destructor puts back the environment it changed.
    XdgFolders xdg;
    // No setting of the store is missing from the list above.
    for (const TSettingInfo& info : RegistrySettings) {
        EXPECT_TRUE(std::any_of(std::begin(AllSettings), std::end(AllSettings),
                                [&](const SettingOps& s) { return QLatin1String(s.Key) == info.Key; }))
            << info.Key;
    }
    for (const SettingOps& s : AllSettings) {
        const QString key = QString("Settings/") + s.Key;
        // For each setting the key is absent before the read, the read returns the default, and
        // afterwards the default is in the file, so a read creates the key. For example,
        // InfoTreeSize reads as 400 and leaves "400" stored.
        EXPECT_FALSE(StoredValue(key).isValid()) << s.Key;
        // A temporary store is used for each read, so no in-memory state carries over from one
        // setting to the next.
        EXPECT_EQ(s.Read(TRegestrySettings()), s.Default) << s.Key;
        EXPECT_EQ(StoredValue(key).toString(), QString::number(s.Default)) << s.Key;
    }
    TRegestrySettings settings;
    // Language reads its default without storing it, unlike the numeric settings. LastPath and
    // ProgramPath read as empty but do create their keys, and ProgramPath sits at the top level as
    // "Path" rather than below Settings.
    EXPECT_EQ(settings.ReadLanguage(), "-1aZ");
    EXPECT_FALSE(StoredValue("Settings/Language").isValid());
    EXPECT_EQ(settings.ReadLastPath(), "");
    EXPECT_TRUE(StoredValue("Settings/LastPath").isValid());
    EXPECT_EQ(settings.ReadProgramPath(), "");
    EXPECT_TRUE(StoredValue("Path").isValid());

    // The stored form keeps the registry's key path, which Turnkit reads too.
    QFile file(platform::SettingsFilePath());
    // The raw bytes are read here, rather than going through QSettings, to check the INI layout
    // itself: the group header, the subkey written with a backslash, and a bool stored as 0.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[Settings]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nMainForm\\Width=800\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nAutoShowEditor=0\n")) << text.constData();
}

TEST(RegistrySettings, WritesReadBackThroughAFreshStore)
{
    XdgFolders xdg;
    for (const SettingOps& s : AllSettings) {
        // Bool rows flip their default (1 becomes 0) and number rows add 7, so the written value
        // always differs from the default and a read that fell back to the default would fail. For
        // example, TreeSize writes 227.
        const int32_t value = s.IsBool ? !s.Default : s.Default + 7;
        // The write and both reads each use their own temporary store, so the value has to survive
        // in the file between objects.
        s.Write(TRegestrySettings(), value);
        EXPECT_EQ(s.Read(TRegestrySettings()), value) << s.Key;
        EXPECT_EQ(StoredValue(QString("Settings/") + s.Key).toString(), QString::number(value)) << s.Key;
    }
    // The byte-sized writes keep their sign as the parameter type has it.
    TRegestrySettings().WriteColorScheme(-1);
    EXPECT_EQ(TRegestrySettings().ReadColorScheme(), -1);
    TRegestrySettings().WriteIptcCodePage(200);
    EXPECT_EQ(TRegestrySettings().ReadIptcCodePage(), 200);

    // The path has non-Latin letters, spaces, a comma and an at sign, all of which the stored form
    // has to carry through unchanged.
    const QString path = QString::fromUtf8("/home/юзер/Фото, 2024/@неделя");
    TRegestrySettings().WriteLastPath(path);
    EXPECT_EQ(TRegestrySettings().ReadLastPath(), path);
    TRegestrySettings().WriteProgramPath(path + "/quillon");
    EXPECT_EQ(TRegestrySettings().ReadProgramPath(), path + "/quillon");
}

TEST(RegistrySettings, LanguageNamesAreMappedExactly)
{
    XdgFolders xdg;
    const struct
    {
        QString stored;
        QString read;
    } cases[] = {
        {"Deutsch", "German"},   {"deutsch", "deutsch"}, {"Francais", "French"},
        {"Italiano", "Italian"}, {"Espanol", "Spanish"}, {"Русский", "Russian"},
        {"English", "English"},  {"Klingon", "Klingon"}, {"", ""},
    };
    // Only the exact native spellings map to English names; "deutsch" in lower case, an unknown
    // name and the empty string come back exactly as written.
    for (const auto& c : cases) {
        TRegestrySettings().WriteLanguage(c.stored);
        EXPECT_EQ(TRegestrySettings().ReadLanguage(), c.read) << c.stored.toStdString();
    }
}

TEST(RegistrySettings, AValueThatIsNoNumberReadsAsTheDefaultAndStays)
{
    XdgFolders xdg;
    {
        // The block closes this raw store before TRegestrySettings opens the same keys.
        platform::TSettingsStore store;
        store.WriteText("Settings/HistStyle", "bars");
        store.WriteText("Settings/ViewBestFit", "");
        store.WriteInt("Settings/HistCollapsed", 5);
    }
    TRegestrySettings settings;
    // "bars" reads as HistStyle's default of 0, and the empty ViewBestFit reads as its default of
    // true.
    EXPECT_EQ(settings.ReadHistStyle(), 0);
    EXPECT_TRUE(settings.ReadViewBestFit());
    EXPECT_TRUE(settings.ReadHistCollapsed()); // any non-zero number is true
    // Falling back to the default does not overwrite the bad text. This differs from a missing
    // key, which a read does create.
    EXPECT_EQ(StoredValue("Settings/HistStyle").toString(), "bars");
}

TEST(RegistrySettings, ShellOpenCommandFromTheDefaultApplication)
{
    const QByteArray kml = "application/vnd.google-earth.kml+xml";
    const struct
    {
        const char* name;
        QByteArray mimeapps; // $XDG_CONFIG_HOME/mimeapps.list
        QByteArray exec;     // Exec line of earth.desktop; empty: no desktop file
        QString expected;    // below the test folder; empty: no program
    } cases[] = {
        {"quoted with argument", "[Default Applications]\n" + kml + "=earth.desktop\n",
         "\"@/bin/google earth\" %f", "bin/google earth"},
        {"unquoted", "[Default Applications]\n" + kml + "=earth.desktop;\n", "@/bin/marble --kml %u",
         "bin/marble"},
        {"program found in PATH",
         "[Added Associations]\nx=y\n[Default Applications]\n" + kml + "=earth.desktop\n", "marble %f",
         "bin/marble"},
        {"first installed entry counts", "[Default Applications]\n" + kml + "=gone.desktop;earth.desktop\n",
         "marble %f", "bin/marble"},
        {"not registered", "[Default Applications]\ntext/plain=earth.desktop\n", "marble %f", ""},
        {"no desktop file", "[Default Applications]\n" + kml + "=earth.desktop\n", "", ""},
        {"program missing", "[Default Applications]\n" + kml + "=earth.desktop\n", "@/bin/nothing %f", ""},
        {"id leading out of the folder", "[Default Applications]\n" + kml + "=../earth.desktop\n",
         "marble %f", ""},
    };
    // Each case builds its own XDG tree and PATH, so one case's mimeapps.list or desktop file
    // cannot leak into the next.
    for (const auto& c : cases) {
        XdgFolders xdg;
        // Path("") ends with "/", which chopped(1) removes. Each "@" in an Exec line is then
        // replaced by this root to give an absolute path, for example "@/bin/marble" becomes
        // "<root>/bin/marble".
        const QByteArray root = xdg.Path("").chopped(1).toUtf8();
        // A program whose name has a space tests that a quoted Exec path is kept whole up to its
        // closing quote.
        xdg.Write("bin/google earth", "#!/bin/sh\n", true);
        xdg.Write("bin/marble", "#!/bin/sh\n", true);
        // PATH holds only the test's bin folder, so a bare program name such as "marble" can
        // resolve nowhere else. XdgFolders saved PATH and restores it.
        qputenv("PATH", xdg.Path("bin").toUtf8());
        xdg.Write("config/mimeapps.list", c.mimeapps);
        if (!c.exec.isEmpty()) {
            // A copy is needed because QByteArray::replace changes its object in place and the
            // case row is const.
            QByteArray exec = c.exec;
            xdg.Write("data/applications/earth.desktop",
                      "[Desktop Entry]\nType=Application\nName=Earth\nExec=" + exec.replace("@", root) +
                          "\n");
        }
        // An empty expected value stays a null QString, which stands for "no program found".
        const QString expected = c.expected.isEmpty() ? QString() : xdg.Path(c.expected);
        // A program is found from a quoted Exec path, an unquoted one with an argument, or a bare
        // name looked up in PATH. When a default entry lists several ids, the first one that is
        // installed counts. No result is given for an unregistered type, a missing desktop file, a
        // missing program, or an id that leads out of the applications folder.
        EXPECT_EQ(GetShellOpenCommand(".kml"), expected) << c.name;
    }
}
