#include "platform/SettingsStore.h"
#include "TestSupport.h"
#include "XdgFolders.h"
#include "core/qmIniRegistry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QVariant StoredValue(const QString& key)
{
    return QSettings(platform::SettingsFilePath(), QSettings::IniFormat).value(key);
}

struct SettingOps
{
    const char* Key;
    bool IsBool;
    int32_t Default;
    std::function<int32_t(const TRegestrySettings&)> Read;
    std::function<void(const TRegestrySettings&, int32_t)> Write;
};

#define TEST_BOOL_OPS(name, key, def)                                                                        \
    SettingOps{key, true, def ? 1 : 0, [](const TRegestrySettings& s) { return int32_t(s.Read##name()); },   \
               [](const TRegestrySettings& s, int32_t v) { s.Write##name(v != 0); }},
#define TEST_INT_OPS(name, key, type, def)                                                                   \
    SettingOps{key, false, def, [](const TRegestrySettings& s) { return s.Read##name(); },                   \
               [](const TRegestrySettings& s, int32_t v) { s.Write##name(type(v)); }},
const SettingOps AllSettings[] = {QM_REGISTRY_SETTINGS(TEST_BOOL_OPS, TEST_INT_OPS)};

} // namespace

TEST(RegistrySettings, ReadsOnAnEmptyTreeGiveDefaultsAndCreateTheKeys)
{
    XdgFolders xdg;
    ASSERT_EQ(std::size(AllSettings), 27u);
    for (const SettingOps& s : AllSettings) {
        const QString key = QString("Settings/") + s.Key;
        EXPECT_FALSE(StoredValue(key).isValid()) << s.Key;
        EXPECT_EQ(s.Read(TRegestrySettings()), s.Default) << s.Key;
        EXPECT_EQ(StoredValue(key).toString(), QString::number(s.Default)) << s.Key;
    }
    TRegestrySettings settings;
    EXPECT_EQ(settings.ReadLanguage(), "-1aZ");
    EXPECT_FALSE(StoredValue("Settings/Language").isValid());
    EXPECT_EQ(settings.ReadLastPath(), "");
    EXPECT_TRUE(StoredValue("Settings/LastPath").isValid());

    // The stored form keeps the registry's key path, which Turnkit reads too.
    QFile file(platform::SettingsFilePath());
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
        const int32_t value = s.IsBool ? !s.Default : s.Default + 7;
        s.Write(TRegestrySettings(), value);
        EXPECT_EQ(s.Read(TRegestrySettings()), value) << s.Key;
        EXPECT_EQ(StoredValue(QString("Settings/") + s.Key).toString(), QString::number(value)) << s.Key;
    }
    // The byte-sized writes keep their sign as the parameter type has it.
    TRegestrySettings().WriteColorScheme(-1);
    EXPECT_EQ(TRegestrySettings().ReadColorScheme(), -1);
    TRegestrySettings().WriteIptcCodePage(200);
    EXPECT_EQ(TRegestrySettings().ReadIptcCodePage(), 200);

    const QString path = QString::fromUtf8("/home/юзер/Фото, 2024/@неделя");
    TRegestrySettings().WriteLastPath(path);
    EXPECT_EQ(TRegestrySettings().ReadLastPath(), path);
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
    for (const auto& c : cases) {
        TRegestrySettings().WriteLanguage(c.stored);
        EXPECT_EQ(TRegestrySettings().ReadLanguage(), c.read) << c.stored.toStdString();
    }
}

TEST(RegistrySettings, AValueThatIsNoNumberReadsAsTheDefaultAndStays)
{
    XdgFolders xdg;
    {
        platform::TSettingsStore store;
        store.WriteText("Settings/HistStyle", "bars");
        store.WriteText("Settings/ViewBestFit", "");
        store.WriteInt("Settings/HistCollapsed", 5);
    }
    TRegestrySettings settings;
    EXPECT_EQ(settings.ReadHistStyle(), 0);
    EXPECT_TRUE(settings.ReadViewBestFit());
    EXPECT_TRUE(settings.ReadHistCollapsed()); // any non-zero number is true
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
    for (const auto& c : cases) {
        XdgFolders xdg;
        const QByteArray root = xdg.Path("").chopped(1).toUtf8();
        xdg.Write("bin/google earth", "#!/bin/sh\n", true);
        xdg.Write("bin/marble", "#!/bin/sh\n", true);
        qputenv("PATH", xdg.Path("bin").toUtf8());
        xdg.Write("config/mimeapps.list", c.mimeapps);
        if (!c.exec.isEmpty()) {
            QByteArray exec = c.exec;
            xdg.Write("data/applications/earth.desktop",
                      "[Desktop Entry]\nType=Application\nName=Earth\nExec=" + exec.replace("@", root) +
                          "\n");
        }
        const QString expected = c.expected.isEmpty() ? QString() : xdg.Path(c.expected);
        EXPECT_EQ(GetShellOpenCommand(".kml"), expected) << c.name;
    }
}
