// Language texts: one set of language files (".lng" interface texts or ".dic" field names and
// descriptions) in the program's "Languages" folder, the selected language's texts and lookups by key.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The language name that says no language is selected; the language setting reads it while the
// user has chosen none.
inline constexpr const char* NoLanguage = "-1aZ";

struct TLocaleEntry
{
    const char* Language;
    const char* Locales; // Windows locale numbers as four lower-case hex digits, comma-separated
};

// Picks a language from the system locale; the first row is also the fallback.
inline constexpr std::array<TLocaleEntry, 8> LocaleLanguages{{
    {"English", "2809, 1009, 2409, 4009, 1809, 2009, 4409, 1409, 3409, 4809, 1c09, 2c09, 0809, 0409, 3009"},
    {"French", "080c, 0c0c, 040c, 140c, 180c, 100c"},
    {"German", "0c07, 0407, 1407, 1007, 0807"},
    {"Italian", "0410, 0810"},
    {"Spanish", "2c0a, 400a, 340a, 240a, 140a, 1c0a, 300a, 440a, 100a, 480a, 080a, 4c0a, 180a, 3c0a, 280a, "
                "500a, 0c0a, 040a, 540a, 380a, 200a"},
    {"Dutch", "0413, 0813"},
    {"Polish", "0415"},
    {"Russian", "0419"},
}};

// The Windows locale number of a POSIX locale name ("de_AT.UTF-8" gives 0x0c07, "de" 0x0407);
// 0 for a name it does not know ("C", "POSIX", most languages beyond the table above).
uint16_t LocaleIdOfPosixName(const QString& name);
// The locale number of this process's message locale: LC_ALL, else LC_MESSAGES, else LANG.
uint16_t SystemLocaleId();
// The language of LocaleLanguages that fits a locale number; "English" when none does.
QString LanguageOfLocaleId(uint16_t id);

class TMultiLangObj
{
public:
    // The name and value lines of the selected language, sorted without regard to letter case.
    QStringList Texts;
    // One entry per language file found: language name, "=", full path; in file-name order.
    QStringList Languages;
    QString FileName;
    QString Language;
    int LanguageIndex = 0;
    QString Extension = QStringLiteral(".lng");

    // "dic" and ".DIC" both give ".dic".
    void SetExtension(const QString& ext);
    void ScanFolder(const QString& folder);
    // Reads the head of one file into Texts and returns the index of its "language" line, or -1.
    int ReadLanguageName(const QString& path);
    void LoadCurrent();
    void SelectLanguage(const QString& name);
    void SelectLanguageByIndex(int index);
    void SelectSystemLanguage();
    // The text of a key, trimmed; the key itself when the selected file has no text for it.
    QString Translate(const QString& key) const;
    QString TranslateA(const QString& key) const { return Translate(key); }

private:
    void SetTexts(const QString& text);
    void BuildIndex();

    // Case-folded name -> value of the first line with that name in sorted order. A search over
    // the sorted whole lines would miss "Caption=" behind "Caption-Abstract=" ('-' sorts before '=').
    QHash<QString, QString> index_;
};

// The interface texts and the field names and descriptions; created by the main window.
extern TMultiLangObj* LangObj;
extern TMultiLangObj* DicObj;
