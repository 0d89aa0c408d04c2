// The settings store: one typed read and write per user setting, for Quillon and Turnkit alike. Every setting
// lives in the settings file (platform/SettingsStore.h) below "Settings/"; a read that finds its key missing
// creates it with the default, except the language, which stays missing until a language is chosen.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The boolean and integer settings: name (the operations are Read<name> and Write<name>), key
// below "Settings/", and default; integers also carry the type their write operation takes.
#define QM_REGISTRY_SETTINGS(BOOL_SETTING, INT_SETTING)                                                      \
    BOOL_SETTING(AutoShowEditor, "AutoShowEditor", false)                                                    \
    INT_SETTING(ColorScheme, "ColorScheme", int8_t, 2)                                                       \
    BOOL_SETTING(ExportExif, "ExportExif", true)                                                             \
    BOOL_SETTING(ExportIPTC, "ExportIPTC", true)                                                             \
    BOOL_SETTING(ExportMain, "ExportMain", true)                                                             \
    BOOL_SETTING(HistCollapsed, "HistCollapsed", false)                                                      \
    BOOL_SETTING(HistShowBar, "HistShowBar", true)                                                           \
    BOOL_SETTING(HistShowLabels, "HistShowLabels", false)                                                    \
    INT_SETTING(HistStyle, "HistStyle", int32_t, 0)                                                          \
    INT_SETTING(InfoTreeSize, "InfoTreeSize", int32_t, 400)                                                  \
    INT_SETTING(IptcCodePage, "IptcCodePage", uint8_t, 0)                                                    \
    INT_SETTING(TrFrom, "TrFrom", int32_t, 0)                                                                \
    INT_SETTING(TrTo, "TrTo", int32_t, 1)                                                                    \
    INT_SETTING(TreeSize, "TreeSize", int32_t, 220)                                                          \
    BOOL_SETTING(UseBackUp, "UseBackUp", true)                                                               \
    BOOL_SETTING(UseTransitition, "UseTransitition", false)                                                  \
    BOOL_SETTING(VertExp, "VertExp", true)                                                                   \
    BOOL_SETTING(ViewBestFit, "ViewBestFit", true)                                                           \
    INT_SETTING(MainFormHeight, "MainForm/Height", int32_t, 600)                                             \
    INT_SETTING(MainFormLeft, "MainForm/Left", int32_t, 200)                                                 \
    BOOL_SETTING(MainFormMaximazed, "MainForm/Maximazed", true)                                              \
    INT_SETTING(MainFormTop, "MainForm/Top", int32_t, 200)                                                   \
    INT_SETTING(MainFormWidth, "MainForm/Width", int32_t, 800)                                               \
    BOOL_SETTING(MakerNotes, "MakerNotes", true)                                                             \
    BOOL_SETTING(MergeIPTCKeyWords, "MergeIPTCKeyWords", true)                                               \
    BOOL_SETTING(SingFileExp, "SingFileExp", false)                                                          \
    INT_SETTING(SlideDelay, "SlideDelay", int32_t, 2)

// Key paths of the settings file.
inline constexpr const char* SettingsKeyPrefix = "Settings/";
inline constexpr const char* LanguageKey = "Settings/Language";
inline constexpr const char* LastPathKey = "Settings/LastPath";
inline constexpr const char* ProgramPathKey = "Path"; // path of the Quillon program file

struct TSettingInfo
{
    const char* Key; // below "Settings/"
    bool IsBool;
    int32_t Default;
};

#define QM_SETTING_INFO_BOOL(name, key, def) TSettingInfo{key, true, def ? 1 : 0},
#define QM_SETTING_INFO_INT(name, key, type, def) TSettingInfo{key, false, def},
inline constexpr TSettingInfo RegistrySettings[] = {
    QM_REGISTRY_SETTINGS(QM_SETTING_INFO_BOOL, QM_SETTING_INFO_INT)};
#undef QM_SETTING_INFO_BOOL
#undef QM_SETTING_INFO_INT

class TRegestrySettings
{
public:
    // clang-format off
#define QM_SETTING_BOOL_OPS(name, key, def)                                                                  \
    bool Read##name() const { return ReadBool(key, def); }                                                   \
    void Write##name(bool value) const { WriteInt(key, value ? 1 : 0); }
#define QM_SETTING_INT_OPS(name, key, type, def)                                                             \
    int32_t Read##name() const { return ReadInt(key, def); }                                                 \
    void Write##name(type value) const { WriteInt(key, int32_t(value)); }
    // clang-format on
    QM_REGISTRY_SETTINGS(QM_SETTING_BOOL_OPS, QM_SETTING_INT_OPS)
#undef QM_SETTING_BOOL_OPS
#undef QM_SETTING_INT_OPS

    // The English name of the chosen language, NoLanguage when none was chosen (the key is then
    // not created); a native name is mapped to its English one.
    QString ReadLanguage() const;
    void WriteLanguage(const QString& name) const;
    // Stored as UTF-8, so any folder name comes back as written.
    QString ReadLastPath() const;
    void WriteLastPath(const QString& path) const;
    // "Path", the program file, through which Turnkit finds the language files beside it; the
    // read creates the key empty when it is missing.
    QString ReadProgramPath() const;
    void WriteProgramPath(const QString& path) const;

private:
    static bool ReadBool(const char* key, bool def);
    static int32_t ReadInt(const char* key, int32_t def);
    static void WriteInt(const char* key, int32_t value);
    // The text at key; a missing key is created with the empty text.
    static QString ReadTextCreated(const char* key);
};

// "Deutsch" -> "German" and the like, compared exactly; any other name is left as it is.
void MapNativeLanguageName(QString& name);

// The absolute path of the program that opens files of the extension (".kml"); empty when the
// extension has no default application.
QString GetShellOpenCommand(const QString& extension);
// The arguments that open file with that program, its own options included (the desktop file's
// Exec line with the file in place of its field code); empty when the extension has none.
QStringList GetShellOpenCommand(const QString& extension, const QString& file);
